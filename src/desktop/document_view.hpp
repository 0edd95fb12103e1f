#pragma once

#include "desktop/frame_requests.hpp"
#include "lib/app_state.hpp"

namespace tuckfold {

// The open container: name, path, check line, payload panel and editor.
void show_document_view(AppState& state, FrameRequests& requests);

}  // namespace tuckfold
