// The frame step: everything the window does, once per frame, on the UI thread.
#pragma once

#include <functional>
#include <string>

#include "desktop/frame_input.hpp"
#include "lib/app_state.hpp"

namespace tuckfold {

// What the window reaches outside itself through, so that tests can stand
// in for the desktop.
struct Services {
  OpensWithLookup opens_with;
  Launcher launcher;
  // Starts the file dialog of `kind` on a worker; nothing when one is pending.
  std::function<void(AppState&, DialogKind)> start_dialog;
  // The folder of a container chosen in the open dialog.
  std::function<void(const std::string& path)> remember_folder;
  // UI thread only: asks for another frame right after this one.
  std::function<void()> request_frame;
};

// What the user asked for while the frame was laid out; carried out after.
enum class PanelAction : uint8_t { OpenWithDesktop = 0, Extract = 1, Replace = 2, UndoReplacement = 3, NoAction = 4 };

// The hover texts of the buttons that have shortcuts.
inline constexpr const char* kOpenHover = "Open a container (Ctrl+O)";
inline constexpr const char* kMakeHover = "Make a container of a file (Ctrl+N)";
inline constexpr const char* kSaveHover = "Save the changes (Ctrl+S)";

struct FrameRequests {
  bool open = false;
  bool make = false;
  bool save = false;
  PanelAction action = PanelAction::NoAction;
};

// Starts an extraction of the open document's payload.
void start_extraction(AppState& state, const Services& services, const JobRequest& request);

// Polls the workers, lays out the whole window from `state`, then applies
// what the layout recorded. Call between ImGui::NewFrame and ImGui::Render.
void update_frame(AppState& state, const Services& services, const FrameInput& input = {});

}  // namespace tuckfold
