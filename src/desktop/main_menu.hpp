// The window's menu, opened from its button at the end of the top bar or
// with F10: the list of keyboard shortcuts and what the program is. Each
// opens a panel over the window, closed with its "Close" or Escape.
#pragma once

#include "desktop/frame_input.hpp"

namespace tuckfold::ui {

// The menu button, laid out where the caller's cursor is.
void menu_button();

// Lays out the menu and the panel it opened, over the rest of the window,
// after the window is laid out. F10 opens the menu and Ctrl+? the list of
// shortcuts, unless `blocked` (another question is being asked).
void show_main_menu(const FrameInput& input, bool blocked);

// The lines of the list of shortcuts: the keys, then what they do.
struct Shortcut {
  const char* keys;
  const char* does;
};
extern const Shortcut kShortcuts[];
extern const int kShortcutCount;

}  // namespace tuckfold::ui
