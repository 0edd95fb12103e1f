// What the desktop delivered between two frames beyond ImGui's own input:
// the window's keyboard shortcuts and files dropped onto it.
#pragma once

#include <optional>
#include <string>

#include <SDL_events.h>

namespace tuckfold {

struct FrameInput {
  bool open_shortcut = false;  // Ctrl+O
  bool make_shortcut = false;  // Ctrl+N
  bool save_shortcut = false;  // Ctrl+S
  bool undo_shortcut = false;  // Ctrl+Z
  bool redo_shortcut = false;  // Ctrl+Shift+Z, Ctrl+Y
  bool close_shortcut = false;  // Ctrl+W, Ctrl+Q, the window's close button
  bool cancel_shortcut = false;  // Escape
  bool menu_key = false;        // F10
  bool shortcuts_key = false;   // Ctrl+?
  std::optional<std::string> dropped_file;
};

// Adds what `event` means to `input`; the caller still owns the event's
// memory (a dropped file's name is copied).
void collect_input(const SDL_Event& event, FrameInput& input);

}  // namespace tuckfold
