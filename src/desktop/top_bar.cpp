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
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + style.WindowPadding.y);

  if (ui::button("Open a tuckfold\u2026", !state.dialog)) requests.open = true;
  ui::tooltip_for_last_item(kOpenHover);
  ImGui::SameLine();
  const bool dirty = state.dirty();
  if (ui::button("Save", dirty)) requests.save = true;
  ui::tooltip_for_last_item(kSaveHover);
  if (dirty) {
    ImGui::SameLine();
    ui::weak_label("edited", /*italic=*/true);
  }
  if (state.status) {
    ImGui::SameLine();
    if (state.status->is_error) ui::coloured_label(state.status->text, ui::error_colour());
    else ui::weak_label(state.status->text);
  }
  ImGui::EndChild();
  ImGui::Separator();
}

}  // namespace tuckfold
