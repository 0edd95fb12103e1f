#include "desktop/payload_panel.hpp"

#include "desktop/theme.hpp"
#include "desktop/widgets.hpp"
#include "lib/format_size.hpp"
#include "tkfd/display_text.hpp"

namespace tuckfold {

namespace {

// "Open" and "Extract…" share their enabled state and its explanation.
bool payload_button(const char* label, const PayloadPanelInput& input) {
  const bool enabled = !input.dialog_pending && !input.payload.unreadable_reason;
  const bool clicked = ui::button(label, enabled);
  if (input.payload.unreadable_reason) ui::tooltip_for_last_item(*input.payload.unreadable_reason);
  return clicked;
}

void action_row(const PayloadPanelInput& input, bool& focus_open, PanelAction& action) {
  if (payload_button("Open", input)) action = PanelAction::OpenWithDesktop;
  const bool open_enabled = !input.dialog_pending && !input.payload.unreadable_reason;
  if (focus_open && open_enabled) {
    ui::take_keyboard_focus();
    focus_open = false;
  }
  ImGui::SameLine();
  if (payload_button("Extract\u2026", input)) action = PanelAction::Extract;
  ImGui::SameLine();
  if (ui::button("Replace\u2026", !input.dialog_pending)) action = PanelAction::Replace;
}

void replacement_row(const std::string& replacement, bool enabled, PanelAction& action) {
  ui::italic_label("Will be replaced by " + tkfd::display_path(replacement) + " when this is saved.");
  ImGui::SameLine();
  if (ui::button("Undo", enabled)) action = PanelAction::UndoReplacement;
}

void outcome_line(const ExtractionJob& extraction) {
  if (auto* done = std::get_if<job::Extracted>(&extraction.state)) {
    ui::live_label("Extracted to " + tkfd::escape_name_for_display(tkfd::display_path(done->destination)).str());
  } else if (std::holds_alternative<job::Stopped>(extraction.state)) {
    ui::live_label("Stopped. Nothing was left behind.");
  } else if (auto* failed = std::get_if<job::Failed>(&extraction.state)) {
    ui::live_label(failed->text, ui::error_colour());
  }
}

}  // namespace

void show_payload_panel(const PayloadPanelInput& input, bool& focus_open, PanelAction& action) {
  const PayloadDescription& payload = input.payload;
  ui::TraceGroup group(ui::GroupKind::PayloadPanel, "Payload");
  // Cut in the middle when too long, so that what the name ends with, the
  // part that decides what opens it, always shows.
  ui::strong_label_cut_to_fit(tkfd::escape_name_for_display(payload.name).view());
  ui::label(format_size(payload.size));
  if (payload.opens_with) ui::label("Opens with " + *payload.opens_with);
  if (payload.unreadable_reason) {
    ui::coloured_label("Cannot be opened here: " + *payload.unreadable_reason, ui::error_colour());
  }
  if (tkfd::has_hidden_characters(payload.name)) {
    ui::coloured_label(
        "The payload's name holds invisible or unusual spacing characters; its real name is shown escaped.",
        ui::warning_colour());
  }
  if (payload.executable) {
    ui::coloured_label("The payload is an executable file; the extracted copy will not be executable.",
                       ui::warning_colour());
  }
  if (input.origin_marked) {
    ui::coloured_label("This container arrived from elsewhere, and the payload will carry that.",
                       ui::warning_colour());
  }

  if (auto* running = std::get_if<job::Running>(&input.extraction.state)) {
    ui::progress_bar(job_progress(*running));
    if (ui::button("Cancel")) action = PanelAction::CancelJob;
  } else {
    action_row(input, focus_open, action);
  }
  if (input.replacement) replacement_row(*input.replacement, !input.saving, action);
  outcome_line(input.extraction);
}

}  // namespace tuckfold
