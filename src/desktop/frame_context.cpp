#include "desktop/frame_context.hpp"

#include "desktop/access_actions.hpp"
#include "desktop/drawn_text.hpp"
#include "desktop/glyphs.hpp"
#include "desktop/theme.hpp"

namespace tuckfold::ui {

FrameContext& frame_context() {
  // Never destroyed: a follower of the desktop may still ask for a theme
  // while the program's globals are torn down.
  static FrameContext* const context = new FrameContext;
  return *context;
}

void begin_frame(FrameTrace* trace) {
  apply_requested_theme();
  activate_with_enter();
  for (ImWchar c : ImGui::GetIO().InputQueueCharacters) note_character(c);
  ImGui::NewFrame();
  tab_from_focused_control();
  FrameContext& context = frame_context();
  context.shown = {};
  if (trace) trace->items.clear();
  context.trace = trace;
}

void end_frame() {
  FrameContext& context = frame_context();
  context.trace = nullptr;
  drop_untaken_actions();
  forget_typed_stand_ins();
  wrap_tabbing();
  ImGui::Render();
}

}  // namespace tuckfold::ui
