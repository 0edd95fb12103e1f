// Which desktop application opens a payload, asked of the desktop's own
// file-type tools, and handing an extracted payload to the desktop.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tuckfold {

// The display name of the default application for a file of this name.
std::optional<std::string> default_application_name(std::string_view payload_name);
// The MIME type the desktop gives the name alone, whatever the content.
std::optional<std::string> mime_type_for_name(std::string_view name);
// `xdg-mime a b c`: its trimmed answer, or none.
std::optional<std::string> run_xdg_mime(const std::string& a, const std::string& b, const std::string& c);
// The Name= of a desktop entry found under the XDG data directories.
std::optional<std::string> desktop_entry_name(std::string_view desktop_file_id);

// Hands `file` to the desktop's default application and waits for the
// launcher. None on success, else the launch error's text.
std::optional<std::string> open_with_desktop(const std::string& file);
// The job's failure text when the launch failed.
std::string launch_failure(const std::string& file, const std::string& why);

}  // namespace tuckfold
