#pragma once

#include <string>
#include <vector>

#include "desktop/frame_requests.hpp"
#include "lib/app_state.hpp"

namespace tuckfold {

// What the window shows before any container is open, with a button for
// each of the `recent` containers (paths, last used first).
void show_welcome_view(const AppState& state, const std::vector<std::string>& recent, FrameRequests& requests);

}  // namespace tuckfold
