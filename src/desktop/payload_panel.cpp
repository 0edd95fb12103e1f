#include "desktop/payload_panel.hpp"

#include <algorithm>

#include "desktop/running_work_view.hpp"
#include "desktop/theme.hpp"
#include "desktop/widgets.hpp"
#include "lib/payload_lines.hpp"
#include "tkfd/display_text.hpp"

namespace tuckfold {

namespace {

// "Open" and "Extract…" share their enabled state and its explanation.
bool payload_button(const char* label, bool enabled, const PayloadPanelInput& input) {
  const bool clicked = ui::button(label, enabled);
  if (input.payload.unreadable_reason) ui::tooltip_for_last_item(*input.payload.unreadable_reason);
  return clicked;
}

void action_row(const PayloadPanelInput& input, bool& focus_open, PanelAction& action) {
  const bool payload_enabled = input.payload_actions;
  if (payload_button("Open", payload_enabled, input)) action = PanelAction::OpenWithDesktop;
  if (focus_open && payload_enabled) {
    ui::take_keyboard_focus();
    focus_open = false;
  }
  ImGui::SameLine();
  if (payload_button("Extract\u2026", payload_enabled, input)) action = PanelAction::Extract;
  ImGui::SameLine();
  if (ui::button("Replace\u2026", input.replace)) action = PanelAction::Replace;
}

void replacement_row(const std::string& replacement, bool enabled, PanelAction& action) {
  // The sentence wraps short of the panel's edge, leaving room for "Undo".
  const ImGuiStyle& style = ImGui::GetStyle();
  const float undo = ImGui::CalcTextSize("Undo").x + 2 * style.FramePadding.x + style.ItemSpacing.x;
  ImGui::PushTextWrapPos(std::max(ImGui::GetCursorPosX() + 1, ImGui::GetContentRegionMax().x - undo));
  ui::italic_label("Will be replaced by " + tkfd::display_path(replacement) + " when this is saved.");
  if (const auto note = stored_name_note(replacement)) ui::label(*note);
  ImGui::PopTextWrapPos();
  ImGui::SameLine();
  if (ui::button("Undo", enabled)) action = PanelAction::UndoReplacement;
}

// The colours of the lines' tones. The outcome line is live: each new
// outcome is news to the user.
void show_line(const PayloadLine& line, bool live = false) {
  std::optional<ImVec4> colour;
  switch (line.tone) {
    case Tone::Plain: break;
    case Tone::Warning: colour = ui::warning_colour(); break;
    case Tone::Error: colour = ui::error_colour(); break;
  }
  if (live) ui::live_label(line.text, colour);
  else if (colour) ui::coloured_label(line.text, *colour);
  else ui::label(line.text);
}

}  // namespace

void show_payload_panel(const PayloadPanelInput& input, bool& focus_open, PanelAction& action) {
  const PayloadDescription& payload = input.payload;
  ui::TraceGroup group(ui::GroupKind::PayloadPanel, "Payload");
  // Failures and outcomes can be long sentences: they wrap inside the frame.
  ui::WrapAtEdge wrap;
  // Cut in the middle when too long, so that what the name ends with, the
  // part that decides what opens it, always shows.
  ui::strong_label_cut_to_fit(tkfd::escape_name_for_display(payload.name).view());
  for (const PayloadLine& line : payload_lines(payload, input.origin_marked)) show_line(line);

  if (const auto running = running_work(input.extraction)) {
    if (ui::show_running_work(*running, ui::RunningLayout::Stacked)) action = PanelAction::CancelJob;
  } else {
    action_row(input, focus_open, action);
  }
  if (input.replacement) replacement_row(*input.replacement, input.undo_replacement, action);
  if (auto outcome = outcome_line(input.extraction)) show_line(*outcome, /*live=*/true);
}

}  // namespace tuckfold
