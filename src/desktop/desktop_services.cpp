/*
 * Fills the window's Services with platform and library functions, and passes the desktop's colour
 * scheme to the theme through apply_scheme, for the first reading and the follower's calls alike.
 */
#include "desktop/desktop_services.hpp"

#include "desktop/theme.hpp"
#include "lib/opens_with.hpp"
#include "lib/state_file.hpp"
#include "platform/colour_scheme.hpp"
#include "desktop/window_wake.hpp"
#include "platform/file_chooser.hpp"
#include "platform/recent_files.hpp"

namespace tuckfold {

namespace {

void apply_scheme(platform::SchemeChoice choice) {
  switch (choice) {
    case platform::SchemeChoice::Dark: ui::request_theme(ui::Theme::Dark); break;
    case platform::SchemeChoice::Light: ui::request_theme(ui::Theme::Light); break;
    case platform::SchemeChoice::Neither: break;  // the toolkit's default stays
  }
}

}  // namespace

Services desktop_services() {
  Services services;
  services.opens_with = default_application_name;
  services.launcher = open_with_desktop;
  services.choose_file = platform::choose_file;
  services.remember_folder = remember_folder;
  services.recent = std::make_shared<RecentContainers>(
      [] { return platform::recent_containers(); },
      [](const std::string& path) {
        // Added before the list is read again, so the list returned is the one after the addition.
        platform::add_recent_container(path);
        return platform::recent_containers();
      },
      ui::wake_window);
  // request_frame is still empty here; update_frame tests it before calling, so setting it is
  // optional.
  return services;
}

void start_desktop_followers() {
  apply_scheme(platform::read_colour_scheme());
  platform::start_colour_scheme_follower(apply_scheme);
}

}  // namespace tuckfold
