#pragma once

#include "desktop/frame_requests.hpp"
#include "lib/app_state.hpp"

namespace tuckfold {

// What the window shows before any container is open.
void show_welcome_view(const AppState& state, FrameRequests& requests);

}  // namespace tuckfold
