// The desktop's own file chooser for the three dialogs: the desktop portal
// where one runs, else zenity, else nothing chosen. Blocks its caller (a
// dialog worker) until the user answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/dialogs.hpp"

namespace tuckfold::platform {

// The chosen path, or none for a cancel or when no chooser could be shown.
std::optional<std::string> choose_file(const ChooserRequest& request);

// Each chooser on its own. The outer none means this chooser could not be
// used at all (no portal on the bus, no zenity on PATH), so the next one is
// tried; the inner value is the user's answer.
std::optional<std::optional<std::string>> portal_choose_file(const ChooserRequest& request);
std::optional<std::optional<std::string>> zenity_choose_file(const ChooserRequest& request);

// The local path of a file:// URI, percent escapes decoded; none for any
// other kind of URI or a malformed one.
std::optional<std::string> path_from_file_uri(std::string_view uri);

}  // namespace tuckfold::platform
