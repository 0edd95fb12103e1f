#include "desktop/top_bar.hpp"

#include <algorithm>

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

  const bool busy = state.busy();
  if (ui::button("Open a tuckfold\u2026", !state.dialog && !busy)) requests.open = true;
  ui::hint_for_last_item(kOpenHover);
  ImGui::SameLine();
  const bool dirty = state.dirty();
  if (ui::button("Save", dirty && !busy)) requests.save = true;
  ui::hint_for_last_item(kSaveHover);
  if (state.save || state.make) {
    ImGui::SameLine();
    ui::weak_label(state.save ? "Saving\u2026" : "Making\u2026");
    ImGui::SameLine();
    ui::progress_bar(state.save ? save_progress(*state.save) : state.make->progress.fraction());
  } else if (state.opening) {
    ImGui::SameLine();
    ui::weak_label("Opening\u2026");
  } else if (dirty) {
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
