#include "desktop/window_handle.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>

#include "xdg-foreign-unstable-v2-client-protocol.h"

namespace tuckfold::ui {

namespace {

// The compositor's exporter, found among the globals it announces.
void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  if (std::strcmp(interface, zxdg_exporter_v2_interface.name) != 0) return;
  *static_cast<zxdg_exporter_v2**>(data) =
      static_cast<zxdg_exporter_v2*>(wl_registry_bind(registry, name, &zxdg_exporter_v2_interface, 1));
}
void on_global_remove(void*, wl_registry*, uint32_t) {}
constexpr wl_registry_listener kRegistry = {on_global, on_global_remove};

void on_handle(void* data, zxdg_exported_v2*, const char* handle) {
  *static_cast<std::string*>(data) = handle;
}
constexpr zxdg_exported_v2_listener kExported = {on_handle};

// "wayland:" and a handle the compositor gives out for the window's
// surface, which another client (the portal) may name as its parent. The
// handle is valid while its exported object lives: for the whole run. The
// exchange runs on a queue of its own, so SDL's events are left to SDL.
std::string wayland_handle(wl_display* display, wl_surface* surface) {
  wl_event_queue* queue = wl_display_create_queue(display);
  if (!queue) return {};
  auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
  wl_registry* registry = wl_display_get_registry(wrapped);
  wl_proxy_wrapper_destroy(wrapped);
  zxdg_exporter_v2* exporter = nullptr;
  std::string handle;
  if (registry) {
    wl_registry_add_listener(registry, &kRegistry, &exporter);
    wl_display_roundtrip_queue(display, queue);
  }
  if (exporter) {
    auto* surface_here = static_cast<wl_surface*>(wl_proxy_create_wrapper(surface));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(surface_here), queue);
    // Kept on purpose: dropping it would withdraw the handle.
    zxdg_exported_v2* exported = zxdg_exporter_v2_export_toplevel(exporter, surface_here);
    wl_proxy_wrapper_destroy(surface_here);
    if (exported) {
      zxdg_exported_v2_add_listener(exported, &kExported, &handle);
      wl_display_roundtrip_queue(display, queue);
    }
    zxdg_exporter_v2_destroy(exporter);
  }
  if (registry) wl_registry_destroy(registry);
  if (handle.empty()) return {};
  return "wayland:" + handle;
}

}  // namespace

std::string parent_window_handle(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return {};
  if (info.subsystem == SDL_SYSWM_WAYLAND) return wayland_handle(info.info.wl.display, info.info.wl.surface);
  if (info.subsystem != SDL_SYSWM_X11) return {};
  char handle[32];
  std::snprintf(handle, sizeof handle, "x11:%lx", static_cast<unsigned long>(info.info.x11.window));
  return handle;
}

}  // namespace tuckfold::ui
