#include "desktop/welcome_view.hpp"

#include "desktop/theme.hpp"
#include "desktop/widgets.hpp"

namespace tuckfold {

namespace {

// Places the next item of `width` in the middle of the current column.
void centre_next(float width) {
  const float room = ImGui::GetContentRegionAvail().x;
  if (room > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (room - width) / 2);
}

float text_width(ImFont* font, const char* text) {
  if (font) ImGui::PushFont(font);
  const float width = ImGui::CalcTextSize(text).x;
  if (font) ImGui::PopFont();
  return width;
}

}  // namespace

void show_welcome_view(const AppState& state, FrameRequests& requests) {
  static constexpr const char* kTitle = "Tuckfold";
  static constexpr const char* kInvitation = "Open a tuckfold to see what is in it.";
  static constexpr const char* kOpen = "Open a tuckfold\u2026";

  ImGui::Dummy(ImVec2(0, ui::pt(72)));
  centre_next(text_width(ui::fonts().heading, kTitle));
  ui::heading(kTitle);
  centre_next(text_width(nullptr, kInvitation));
  ui::label(kInvitation);
  ImGui::Dummy(ImVec2(0, ui::pt(12)));
  centre_next(text_width(nullptr, kOpen) + 2 * ImGui::GetStyle().FramePadding.x);
  if (ui::button(kOpen, !state.dialog)) requests.open = true;
  ui::tooltip_for_last_item(kOpenHover);
}

}  // namespace tuckfold
