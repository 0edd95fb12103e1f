#include "desktop/running_work_view.hpp"

#include "desktop/widgets.hpp"

namespace tuckfold::ui {

bool show_running_work(const RunningWork& work, RunningLayout layout, float width) {
  const bool inline_layout = layout == RunningLayout::Inline;
  bool first = true;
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
    progress_bar(*work.fraction, width);
  }
  if (!work.cancellable) return false;
  next();
  return button("Cancel");
}

}  // namespace tuckfold::ui
