// One frame of the window, from its prologue to its epilogue, and what the
// widgets of a frame share: the trace being recorded, what the
// accessibility bus asked of the controls, typed characters waiting for
// their field, and the look. The window shell, the test harness and the
// frame bench all run a frame as begin_frame(), the layout, end_frame(), so
// tests lay out exactly the frame the window does.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <unordered_map>

#include <imgui.h>

#include "desktop/widgets.hpp"
#include "lib/wide_characters.hpp"

namespace tuckfold::ui {

// What the bus asked of the controls for this frame, each taken by the one
// control whose identity it names (see access_actions.hpp).
struct BusActions {
  std::unordered_map<ImGuiID, bool> presses;
  std::unordered_map<ImGuiID, std::string> texts;
  std::unordered_map<ImGuiID, double> values;
  std::optional<ImGuiID> focus;
};

struct FrameContext {
  // Where the widgets record themselves; null when nobody reads the frame.
  FrameTrace* trace = nullptr;
  // Set while a label is drawn, or by a field for its own ID: what the next
  // record drew in place of its text.
  struct Shown {
    ImGuiID id = 0;
    std::string text;
  } shown;
  BusActions actions;
  // Typed text from the first character that needs a stand-in on, for the
  // field being edited to insert.
  std::string typed;
  // The one table of stand-ins, kept for the whole run so that a stand-in
  // always means the same character to the atlas and the fields.
  WideCharacters wide;
  float scale = 1.0f;  // logical points to pixels
  // A theme asked for from any thread, applied by the next prologue.
  static constexpr int kNoTheme = -1;
  std::atomic<int> requested_theme{kNoTheme};
  bool dark = true;  // ImGui starts with its dark style
  bool tabbed = false;  // the last frame resolved a Tab press
};

// The window's one frame context. Only the UI thread touches it, except
// `requested_theme`.
FrameContext& frame_context();

// The prologue: applies a requested theme, lets Enter activate the focused
// button, notes the characters typed for the atlas, starts ImGui's frame,
// and records the frame into `trace` when one is given. Call after the
// platform backend's NewFrame, when there is one.
void begin_frame(FrameTrace* trace = nullptr);
// The epilogue: stops recording, drops what the bus asked that no control
// took and typed text that no field took, and ends ImGui's frame
// (ImGui::Render), whose draw data the shell then renders.
void end_frame();

}  // namespace tuckfold::ui
