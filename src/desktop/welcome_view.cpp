#include "desktop/welcome_view.hpp"

#include "desktop/font_set.hpp"
#include "desktop/running_work_view.hpp"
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
  static constexpr const char* kMake = "Make a tuckfold\u2026";

  ui::TraceGroup group(ui::GroupKind::WelcomeView);
  ImGui::Dummy(ImVec2(0, ui::pt(72)));
  centre_next(text_width(ui::fonts().heading, kTitle));
  ui::heading(kTitle);
  centre_next(text_width(nullptr, kInvitation));
  ui::label(kInvitation);
  ImGui::Dummy(ImVec2(0, ui::pt(12)));
  const ImGuiStyle& style = ImGui::GetStyle();
  centre_next(text_width(nullptr, kOpen) + text_width(nullptr, kMake) + 4 * style.FramePadding.x +
              style.ItemSpacing.x);
  if (ui::button(kOpen, can_start(state, Work::OpenContainer))) requests.open = true;
  ui::hint_for_last_item(kOpenHover);
  ImGui::SameLine();
  if (ui::button(kMake, can_start(state, Work::MakeContainer))) requests.make = true;
  ui::hint_for_last_item(kMakeHover);
  if (const auto running = running_work(state)) {
    ImGui::Dummy(ImVec2(0, ui::pt(12)));
    const float width = running->fraction ? ui::pt(320) : text_width(nullptr, running->label);
    centre_next(width);
    ImGui::BeginGroup();
    if (ui::show_running_work(*running, ui::RunningLayout::Stacked, width)) requests.cancel = true;
    ImGui::EndGroup();
  }
  // Without a document there is no top bar, so a container that could not
  // be made is reported here.
  if (state.status) {
    ImGui::Dummy(ImVec2(0, ui::pt(12)));
    centre_next(text_width(nullptr, state.status->text.c_str()));
    ui::WrapAtEdge wrap;  // centred when it fits, else over several lines
    ui::live_label(state.status->text, state.status->is_error ? ui::error_colour() : ui::weak_text_colour());
  }
}

}  // namespace tuckfold
