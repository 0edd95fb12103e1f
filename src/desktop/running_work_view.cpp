/*
 * Draws whichever parts a job has, in a row or stacked, and leaves acting on the click to the
 * caller.
 */
#include "desktop/running_work_view.hpp"

#include <algorithm>

#include "desktop/widgets.hpp"

namespace tuckfold::ui {

bool show_running_work(const RunningWork& work, RunningLayout layout, float width) {
  const bool inline_layout = layout == RunningLayout::Inline;
  bool first = true;
  // The first part present stays at the caller's cursor.
  auto next = [&] {
    if (inline_layout && !first) ImGui::SameLine();
    first = false;
  };
  if (*work.label) {
    next();
    weak_label(work.label);
  }
  if (work.fraction) {
    next();
    float bar = width;
    if (inline_layout && work.cancellable && bar < 0) {
      // A bar filling the row would push "Cancel" past the window's edge.
      const ImGuiStyle& style = ImGui::GetStyle();
      const float cancel = ImGui::CalcTextSize("Cancel").x + 2 * style.FramePadding.x + style.ItemSpacing.x;
      // With 100 left and 70 for the button, frames 20 high keep the bar at 80, not 30.
      bar = std::max(ImGui::GetContentRegionAvail().x - cancel, ImGui::GetFrameHeight() * 4);
    }
    progress_bar(*work.fraction, bar);
  }
  // Returning before next() leaves no SameLine pending for the caller.
  if (!work.cancellable) return false;
  next();
  return button("Cancel");
}

}  // namespace tuckfold::ui
