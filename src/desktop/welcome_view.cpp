#include "desktop/welcome_view.hpp"

#include "desktop/font_set.hpp"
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
  const bool free = !state.dialog && !state.busy();
  if (ui::button(kOpen, free)) requests.open = true;
  ui::hint_for_last_item(kOpenHover);
  ImGui::SameLine();
  if (ui::button(kMake, free)) requests.make = true;
  ui::hint_for_last_item(kMakeHover);
  if (state.opening) {
    ImGui::Dummy(ImVec2(0, ui::pt(12)));
    centre_next(text_width(nullptr, "Opening\u2026"));
    ui::weak_label("Opening\u2026");
  } else if (state.make) {
    ImGui::Dummy(ImVec2(0, ui::pt(12)));
    const float width = ui::pt(320);
    centre_next(width);
    ImGui::BeginGroup();
    ui::weak_label("Making\u2026");
    ui::progress_bar(state.make->progress.fraction(), width);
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
