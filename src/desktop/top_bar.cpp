#include "desktop/top_bar.hpp"

#include <algorithm>

#include "desktop/theme.hpp"
#include "desktop/widgets.hpp"

namespace tuckfold {

void show_top_bar(const AppState& state, FrameRequests& requests) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float height = std::max(ui::pt(20), ImGui::GetFrameHeight() + 2 * style.WindowPadding.y);
  constexpr ImGuiWindowFlags kBar =
      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NavFlattened;
  ImGui::BeginChild("bar", ImVec2(0, height), false, kBar);
  ui::TraceGroup group(ui::GroupKind::TopBar);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + style.WindowPadding.y);

  const bool saving = state.saving();
  if (ui::button("Open a tuckfold\u2026", !state.dialog && !saving)) requests.open = true;
  ui::tooltip_for_last_item(kOpenHover);
  ImGui::SameLine();
  const bool dirty = state.dirty();
  if (ui::button("Save", dirty && !saving)) requests.save = true;
  ui::tooltip_for_last_item(kSaveHover);
  if (state.save || state.make) {
    ImGui::SameLine();
    ui::weak_label(state.save ? "Saving\u2026" : "Making\u2026");
    ImGui::SameLine();
    ui::progress_bar(state.save ? save_progress(*state.save) : state.make->progress.fraction());
  } else if (dirty) {
    ImGui::SameLine();
    ui::weak_label("edited", /*italic=*/true);
  }
  if (state.status) {
    ImGui::SameLine();
    ui::live_label(state.status->text, state.status->is_error ? ui::error_colour() : ui::weak_text_colour());
  }
  ImGui::EndChild();
  ImGui::Separator();
}

}  // namespace tuckfold
