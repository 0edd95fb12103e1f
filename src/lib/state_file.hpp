// The remembered folder: the folder of the last container chosen in the open
// dialog, kept across runs in a one-line file under the user's state
// directory. Every failure here is silent; the dialogs then simply start
// wherever the file chooser starts by default.
#pragma once

#include <optional>
#include <string>

namespace tuckfold {

// XDG_STATE_HOME when it is an absolute path, else HOME joined with
// ".local/state"; none without either.
std::optional<std::string> state_directory();

// The remembered folder, when the state file names a folder that exists.
std::optional<std::string> read_last_folder();

// Stores the folder that holds `chosen_path`, replacing what was stored.
void remember_folder(const std::string& chosen_path);

}  // namespace tuckfold
