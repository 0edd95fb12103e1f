#pragma once

#include "desktop/frame_requests.hpp"
#include "lib/app_state.hpp"

namespace tuckfold {

// The bar across the top while a document is open.
void show_top_bar(const AppState& state, FrameRequests& requests);

}  // namespace tuckfold
