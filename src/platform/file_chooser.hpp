// The desktop's own file chooser for the three dialogs: the desktop portal
// where one runs, else zenity, else nothing chosen. Blocks its caller (a
// dialog worker) until the user answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/chooser_request.hpp"

namespace tuckfold::platform {

// The portal's chooser, else zenity's; unavailable when neither can be shown.
ChooserAnswer choose_file(const ChooserRequest& request);

// Each chooser on its own; when one is unavailable the next is tried.
ChooserAnswer portal_choose_file(const ChooserRequest& request);
ChooserAnswer zenity_choose_file(const ChooserRequest& request);

// The local path of a file:// URI, percent escapes decoded; none for any
// other kind of URI or a malformed one.
std::optional<std::string> path_from_file_uri(std::string_view uri);

}  // namespace tuckfold::platform
