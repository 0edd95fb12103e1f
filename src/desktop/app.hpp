// The frame step: everything the window does, once per frame, on the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "desktop/frame_input.hpp"
#include "desktop/frame_requests.hpp"
#include "desktop/recent_containers.hpp"
#include "lib/app_state.hpp"

namespace tuckfold {

// What the window reaches outside itself through, so that tests can stand
// in for the desktop.
struct Services {
  OpensWithLookup opens_with;
  Launcher launcher;
  // Shows a file dialog and waits for the user; runs on a dialog's worker.
  FileChooser choose_file;
  // The folder of a container chosen in the open dialog.
  std::function<void(const std::string& path)> remember_folder;
  // UI thread only: asks for another frame right after this one.
  std::function<void()> request_frame;
  // The desktop's recently used containers: told of each one put in place,
  // and offered in the welcome view. None in tests that do not need it.
  std::shared_ptr<RecentContainers> recent;
};

// Polls the workers, lays out the whole window from `state`, then applies
// what the layout recorded. Call between ImGui::NewFrame and ImGui::Render.
void update_frame(AppState& state, const Services& services, const FrameInput& input = {});

}  // namespace tuckfold
