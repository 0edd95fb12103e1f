// The window as the desktop's file choosers name a parent, apart from the
// rest of the shell: the window system's headers define names (None,
// Status) that clash with the program's own.
#pragma once

#include <string>

struct SDL_Window;

namespace tuckfold::ui {

// "x11:" and the X window's number in hexadecimal, or on Wayland "wayland:"
// and a handle exported through the compositor's xdg-foreign, as the
// desktop portal takes a parent; empty where the window system offers none.
std::string parent_window_handle(SDL_Window* window);

}  // namespace tuckfold::ui
