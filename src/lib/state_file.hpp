// What the window keeps across runs, in one-line files under the user's
// state directory: the remembered folder (the folder of the last container
// chosen in the open dialog) and the window's size. Every failure here is
// silent; the dialogs then simply start wherever the file chooser starts by
// default, and the window opens at its first size.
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

// The window as it was when it last closed: its size in logical points
// (when maximised, the size it goes back to), and whether it was maximised.
struct WindowSize {
  int width = 0;
  int height = 0;
  bool maximised = false;
  bool operator==(const WindowSize&) const = default;
};
// Sizes outside this range were not written by the window.
inline constexpr int kLeastWindowSide = 100;
inline constexpr int kMostWindowSide = 100000;

// The remembered window, kept beside the remembered folder; none when it was
// never stored or the file is not one line of "WIDTH HEIGHT" with an
// optional " maximised".
std::optional<WindowSize> read_window_size();
// Stores `size`, replacing what was stored. A size out of range is not stored.
void remember_window_size(const WindowSize& size);

}  // namespace tuckfold
