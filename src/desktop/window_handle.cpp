#include "desktop/window_handle.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>

namespace tuckfold::ui {

std::string parent_window_handle(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return {};
  if (info.subsystem != SDL_SYSWM_X11) return {};
  char handle[32];
  std::snprintf(handle, sizeof handle, "x11:%lx", static_cast<unsigned long>(info.info.x11.window));
  return handle;
}

}  // namespace tuckfold::ui
