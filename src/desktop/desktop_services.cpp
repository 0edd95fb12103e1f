#include "desktop/desktop_services.hpp"

namespace tuckfold {

Services desktop_services() {
  Services services;
  return services;
}

void start_desktop_followers() {}

}  // namespace tuckfold
