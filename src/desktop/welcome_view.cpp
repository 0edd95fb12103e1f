#include "desktop/welcome_view.hpp"

#include <imgui_internal.h>

#include "desktop/access_actions.hpp"
#include "desktop/font_set.hpp"
#include "desktop/running_work_view.hpp"
#include "desktop/theme.hpp"
#include "desktop/widgets.hpp"
#include "tkfd/display_text.hpp"

namespace tuckfold {

namespace {

// Places the next item of `width` in the middle of the current column.
void centre_next(float width) {
  const float room = ImGui::GetContentRegionAvail().x;
  if (room > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (room - width) / 2);
}

float text_width(ImFont* font, std::string_view text) {
  if (font) ImGui::PushFont(font);
  const float width = ui::label_width(text);
  if (font) ImGui::PopFont();
  return width;
}

// A button for a recent container, lettered with its file name. The name is
// drawn over the button rather than given to ImGui as its label, which
// would read a "##" in it as the end of what is shown.
bool recent_button(const std::string& name, bool enabled) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float width = ui::label_width(name) + style.FramePadding.x * 2;
  centre_next(width);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button("##recent", ImVec2(width, ImGui::GetFrameHeight())) ||
                       ui::take_press(ImGui::GetItemID());
  ui::draw_label(ImGui::GetWindowDrawList(), ImVec2(at.x + style.FramePadding.x, at.y + style.FramePadding.y), name);
  ImGui::EndDisabled();
  ui::trace({.kind = ui::ItemKind::Button, .text = name, .enabled = enabled});
  return clicked && enabled;
}

}  // namespace

void show_welcome_view(const AppState& state, const std::vector<std::string>& recent, FrameRequests& requests) {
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
    centre_next(text_width(nullptr, state.status->text));
    ui::WrapAtEdge wrap;  // centred when it fits, else over several lines
    ui::live_label(state.status->text, state.status->is_error ? ui::error_colour() : ui::weak_text_colour());
  }
  if (!recent.empty()) {
    static constexpr const char* kRecent = "Recent";
    ImGui::Dummy(ImVec2(0, ui::pt(24)));
    ui::TraceGroup list(ui::GroupKind::None, "Recent containers");
    centre_next(text_width(nullptr, kRecent));
    ui::weak_label(kRecent);
    const bool enabled = can_start(state, Work::OpenContainer);
    for (std::size_t i = 0; i < recent.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      if (recent_button(document_name(recent[i]), enabled)) requests.open_recent = recent[i];
      ui::hint_for_last_item(tkfd::display_path(recent[i]));
      ImGui::PopID();
    }
  }
}

}  // namespace tuckfold
