#include "desktop/top_bar.hpp"

#include <algorithm>

#include "desktop/running_work_view.hpp"
#include "desktop/theme.hpp"
#include "desktop/widgets.hpp"

namespace tuckfold {

namespace {

// Points the status needs beside the buttons; with less room it starts on a
// line of its own under them. Either way it wraps at the window's edge.
constexpr float kStatusLeastWidth = 240;

}  // namespace

void show_top_bar(const AppState& state, FrameRequests& requests) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // As high as what it holds, so that a status of several lines is read
  // whole; never lower than one row of buttons with its padding.
  const float least = std::max(ui::pt(20), ImGui::GetFrameHeight() + 2 * style.WindowPadding.y);
  const float top = ImGui::GetCursorPosY();
  ImGui::BeginGroup();
  ui::TraceGroup group(ui::GroupKind::TopBar);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + style.WindowPadding.y);

  if (ui::button("Open a tuckfold\u2026", can_start(state, Work::OpenContainer))) requests.open = true;
  ui::hint_for_last_item(kOpenHover);
  ImGui::SameLine();
  if (ui::button("Save", can_start(state, Work::Save))) requests.save = true;
  ui::hint_for_last_item(kSaveHover);
  if (const auto running = running_work(state)) {
    ImGui::SameLine();
    ui::show_running_work(*running, ui::RunningLayout::Inline);
  } else if (state.dirty()) {
    ImGui::SameLine();
    ui::weak_label("edited", /*italic=*/true);
  }
  if (state.status) {
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < ui::pt(kStatusLeastWidth)) ImGui::NewLine();
    ui::WrapAtEdge wrap;
    ui::live_label(state.status->text, state.status->is_error ? ui::error_colour() : ui::weak_text_colour());
  }
  // The padding under the last row, and the least height.
  const float end = ImGui::GetCursorPosY() - style.ItemSpacing.y;
  const float bottom = std::max(top + least, end + style.WindowPadding.y);
  ImGui::SetCursorPosY(end);
  ImGui::Dummy(ImVec2(0, bottom - end));
  ImGui::EndGroup();
  ImGui::Separator();
}

}  // namespace tuckfold
