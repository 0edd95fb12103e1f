#include "desktop/widgets.hpp"

#include <imgui_internal.h>

#include "desktop/drawn_text.hpp"
#include "desktop/glyphs.hpp"
#include "desktop/middle_cut.hpp"
#include "desktop/theme.hpp"

namespace tuckfold::ui {

namespace {

FrameTrace* g_trace = nullptr;
float g_scale = 1.0f;
// Set while a label is drawn, or by a field for its own ID.
struct Shown {
  ImGuiID id = 0;
  std::string text;
} g_shown;

void record(ItemKind kind, std::string_view text, bool enabled = true, std::optional<ImVec4> colour = {},
            bool italic = false, bool strong = false) {
  if (!g_trace) return;
  TracedItem item;
  item.kind = kind;
  item.text = std::string(text);
  item.enabled = enabled;
  item.colour = colour;
  item.italic = italic;
  item.strong = strong;
  trace_last_item(std::move(item));
}

// Draws text in `font` (the current one when the font set has none).
void text_in(ImFont* font, std::string_view text) {
  std::string storage;
  const std::string_view shown = drawn_text(text, storage);
  if (font) ImGui::PushFont(font);
  note_text(shown);  // in the font it is drawn in
  ImGui::TextUnformatted(shown.data(), end_of(shown));
  if (font) ImGui::PopFont();
  g_shown = {0, std::move(storage)};
}

}  // namespace

void set_trace(FrameTrace* trace) { g_trace = trace; }

void trace_last_item(TracedItem item) {
  if (!g_trace) return;
  ImGuiContext& g = *GImGui;
  item.min = g.LastItemData.Rect.Min;
  item.max = g.LastItemData.Rect.Max;
  if (item.id == 0) item.id = g.LastItemData.ID;
  item.focused = item.id != 0 && g.NavId == item.id;
  if (g_shown.id == item.id && item.shown.empty()) item.shown = std::move(g_shown.text);
  g_shown = {};
  g_trace->items.push_back(std::move(item));
}

void set_shown_for_last_item(std::string shown) { g_shown = {GImGui->LastItemData.ID, std::move(shown)}; }

void activate_with_enter() {
  ImGuiIO& io = ImGui::GetIO();
  const bool enter = ImGui::IsKeyDown(io.KeyMap[ImGuiKey_Enter]) || ImGui::IsKeyDown(io.KeyMap[ImGuiKey_KeyPadEnter]);
  if (enter && !io.WantTextInput) io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
}

float pt(float points) { return points * g_scale; }
void set_scale(float scale) { g_scale = scale > 0 ? scale : 1.0f; }

bool button(std::string_view label, bool enabled) {
  note_text(label);
  ImGui::BeginDisabled(!enabled);
  const std::string text(label);
  const bool clicked = ImGui::Button(text.c_str());
  ImGui::EndDisabled();
  record(ItemKind::Button, label, enabled);
  return clicked && enabled;
}

void take_keyboard_focus() {
  ImGuiContext& g = *GImGui;
  const ImGuiID id = g.LastItemData.ID;
  if (id == 0) return;
  // Flattened child regions navigate as part of their root window.
  ImGui::FocusWindow(g.CurrentWindow->RootWindowForNav);
  ImGui::SetFocusID(id, g.CurrentWindow);
  // A window that has just appeared asks for its first item to be focused;
  // this focus wins over that.
  g.NavInitRequest = false;
  g.NavInitResultId = 0;
  // SetFocusID hides the focus frame unless navigation is already in use;
  // without the frame, keyboard activation is off too.
  g.NavDisableHighlight = false;
  g.NavDisableMouseHover = true;
  if (g_trace && !g_trace->items.empty() && g_trace->items.back().id == id) g_trace->items.back().focused = true;
}

void tooltip_for_last_item(std::string_view text) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  std::string storage;
  const std::string_view shown = drawn_text(text, storage);
  note_text(shown);
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(shown.data(), end_of(shown));
  ImGui::EndTooltip();
  record(ItemKind::Tooltip, text);
}

void heading(std::string_view text) {
  text_in(fonts().heading, text);
  record(ItemKind::Heading, text);
}

void label(std::string_view text) {
  text_in(nullptr, text);
  record(ItemKind::Label, text);
}

void strong_label(std::string_view text) {
  text_in(fonts().strong, text);
  record(ItemKind::Label, text, true, {}, false, true);
}

void strong_label_cut_to_fit(std::string_view text) {
  // Measured before drawing: characters new to the atlas measure as the
  // fallback glyph for one frame, and the next frame measures them right.
  ImFont* font = fonts().strong;
  if (font) ImGui::PushFont(font);
  note_text(text);
  const float width = ImGui::GetContentRegionAvail().x;
  const std::string shown = cut_middle_to_fit(text, width, [](std::string_view part) {
    return ImGui::CalcTextSize(part.data(), end_of(part)).x;
  });
  if (font) ImGui::PopFont();
  strong_label(shown);
  if (shown != text) tooltip_for_last_item(text);
}

void weak_label(std::string_view text, bool italic) {
  ImGui::PushStyleColor(ImGuiCol_Text, weak_text_colour());
  text_in(italic ? fonts().italic : nullptr, text);
  ImGui::PopStyleColor();
  record(ItemKind::Label, text, true, weak_text_colour(), italic);
}

void coloured_label(std::string_view text, const ImVec4& colour, bool italic) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  text_in(italic ? fonts().italic : nullptr, text);
  ImGui::PopStyleColor();
  record(ItemKind::Label, text, true, colour, italic);
}

void italic_label(std::string_view text) {
  text_in(fonts().italic, text);
  record(ItemKind::Label, text, true, {}, true);
}

void separator() {
  ImGui::Separator();
  record(ItemKind::Separator, "");
}

void progress_bar(float fraction) {
  ImGui::ProgressBar(fraction, ImVec2(-FLT_MIN, 0));
  char overlay[32];
  std::snprintf(overlay, sizeof overlay, "%.0f%%", fraction * 100.0f + 0.01f);
  record(ItemKind::ProgressBar, overlay);
}

}  // namespace tuckfold::ui
