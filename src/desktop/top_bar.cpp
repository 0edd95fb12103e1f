#include "desktop/top_bar.hpp"

#include <algorithm>

#include "desktop/main_menu.hpp"
#include "desktop/running_work_view.hpp"
#include "desktop/theme.hpp"
#include "desktop/widgets.hpp"

namespace tuckfold {

namespace {

// Points the status needs beside the buttons; with less room it starts on a
// line of its own under them. Either way it wraps at the window's edge.
constexpr float kStatusLeastWidth = 240;

// A curved arrow bent back to the left (undo), or mirrored to the right
// (redo): the atlas holds no U+21B6 in every face.
void draw_turn(const ImVec2& min, const ImVec2& max, ImU32 colour, bool forward) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const float side = std::min(max.x - min.x, max.y - min.y) * 0.55f;
  const ImVec2 centre((min.x + max.x) / 2, (min.y + max.y) / 2 + side * 0.1f);
  const float stroke = std::max(1.0f, side / 9);
  const float flip = forward ? -1.0f : 1.0f;
  const float r = side / 2;
  // The bow: half a circle over the centre, open at the bottom.
  draw->PathArcTo(centre, r, 3.14159265f, 2 * 3.14159265f, 12);
  if (forward) {
    // Mirrored: the same bow, drawn from the right.
    draw->PathClear();
    draw->PathArcTo(centre, r, 2 * 3.14159265f, 3.14159265f, 12);
  }
  draw->PathStroke(colour, 0, stroke);
  // The head at the bow's left end (right for redo), pointing down.
  const ImVec2 tip(centre.x - flip * r, centre.y + r * 0.55f);
  draw->AddTriangleFilled(ImVec2(tip.x - r * 0.45f, centre.y - r * 0.05f), ImVec2(tip.x + r * 0.45f, centre.y - r * 0.05f),
                          tip, colour);
}
void draw_undo(const ImVec2& min, const ImVec2& max, ImU32 colour) { draw_turn(min, max, colour, false); }
void draw_redo(const ImVec2& min, const ImVec2& max, ImU32 colour) { draw_turn(min, max, colour, true); }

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
  const bool dirty = state.dirty();
  if (ui::button("Save", can_start(state, Work::Save, dirty))) requests.save = true;
  ui::hint_for_last_item(kSaveHover);
  ImGui::SameLine();
  const bool editable = !state.busy();
  ImGui::BeginDisabled(!editable || !state.history.can_undo());
  if (ui::icon_button("##undo", "\u21B6", kUndoHover, draw_undo)) requests.undo = true;
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::BeginDisabled(!editable || !state.history.can_redo());
  if (ui::icon_button("##redo", "\u21B7", kRedoHover, draw_redo)) requests.redo = true;
  ImGui::EndDisabled();
  ImGui::SameLine();
  ui::menu_button();
  if (const auto running = running_work(state)) {
    ImGui::SameLine();
    if (ui::show_running_work(*running, ui::RunningLayout::Inline)) requests.cancel = true;
  } else if (dirty) {
    ImGui::SameLine();
    ui::weak_label("edited", /*italic=*/true);
  }
  if (state.status) {
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < ui::pt(kStatusLeastWidth)) ImGui::NewLine();
    {
      ui::WrapAtEdge wrap;
      ui::live_label(state.status->text, state.status->is_error ? ui::error_colour() : ui::weak_text_colour());
    }
    if (state.status->offers_undo) {
      ImGui::SameLine();
      if (ui::button("Undo", !state.busy())) requests.undo = true;
    }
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
