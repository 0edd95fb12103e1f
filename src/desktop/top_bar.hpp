#pragma once

#include "desktop/app.hpp"

namespace tuckfold {

// The bar across the top while a document is open; returns its height.
float show_top_bar(const AppState& state, FrameRequests& requests);

}  // namespace tuckfold
