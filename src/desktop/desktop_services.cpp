#include "desktop/desktop_services.hpp"

#include "lib/opens_with.hpp"

namespace tuckfold {

Services desktop_services() {
  Services services;
  services.opens_with = default_application_name;
  services.launcher = open_with_desktop;
  return services;
}

void start_desktop_followers() {}

}  // namespace tuckfold
