#include "desktop/widgets.hpp"

#include <imgui_internal.h>

#include "desktop/access_actions.hpp"
#include "desktop/drawn_text.hpp"
#include "desktop/glyphs.hpp"
#include "desktop/middle_cut.hpp"
#include "desktop/font_set.hpp"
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

// The item traced last when it is the control `id`, so that what is learnt
// about a control after it is drawn joins its record; null otherwise.
TracedItem* traced_last(ImGuiID id) {
  if (!g_trace || g_trace->items.empty() || g_trace->items.back().id != id) return nullptr;
  return &g_trace->items.back();
}

void show_tooltip(std::string_view shown, std::string_view text) {
  note_text(shown);
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(shown.data(), end_of(shown));
  ImGui::EndTooltip();
  trace({.kind = ItemKind::Tooltip, .text = std::string(text)});
}

}  // namespace

void set_trace(FrameTrace* trace) { g_trace = trace; }

bool tracing() { return g_trace != nullptr; }

void trace(TracedItem item) {
  if (!g_trace) return;
  ImGuiContext& g = *GImGui;
  item.min = g.LastItemData.Rect.Min;
  item.max = g.LastItemData.Rect.Max;
  if (item.id == 0) item.id = g.LastItemData.ID;
  if (g.LastItemData.InFlags & ImGuiItemFlags_Disabled) item.enabled = false;
  item.focused = item.id != 0 && g.NavId == item.id;
  const ImGuiID id = item.id;
  if (g_shown.id == item.id && item.shown.empty()) item.shown = std::move(g_shown.text);
  g_shown = {};
  g_trace->items.push_back(std::move(item));
  // Focus asked for from the accessibility bus lands on the control as the
  // keyboard would put it there.
  if (take_focus(id) && id == g.LastItemData.ID) take_keyboard_focus();
}

namespace {

const char* group_id_name(GroupKind kind) {
  switch (kind) {
    case GroupKind::TopBar: return "##top bar";
    case GroupKind::WelcomeView: return "##welcome";
    case GroupKind::DocumentView: return "##document";
    case GroupKind::PayloadPanel: return "##payload";
    case GroupKind::Editor: return "##editor";
    case GroupKind::Table: return "##table";
    case GroupKind::Row: return "##row";
    case GroupKind::AddRow: return "##add row";
    case GroupKind::None: break;
  }
  return "##group";
}

}  // namespace

TraceGroup::TraceGroup(GroupKind kind, std::string_view name) : kind_(kind) {
  if (!g_trace) return;
  start_ = ImGui::GetCursorScreenPos();
  id_ = ImGui::GetID(group_id_name(kind));
  TracedItem item{.kind = ItemKind::GroupStart, .text = std::string(name), .group = kind};
  item.min = item.max = start_;
  item.id = id_;
  g_trace->items.push_back(std::move(item));
}

TraceGroup::~TraceGroup() {
  if (!g_trace) return;
  TracedItem item{.kind = ItemKind::GroupEnd, .group = kind_};
  // The group spans from where it began to the end of what it laid out.
  ImGuiWindow* window = GImGui->CurrentWindow;
  item.min = start_;
  item.max = ImVec2(window->WorkRect.Max.x, std::max(start_.y, window->DC.CursorMaxPos.y));
  item.id = id_;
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
  const bool clicked = ImGui::Button(text.c_str()) || take_press(ImGui::GetItemID());
  ImGui::EndDisabled();
  trace({.kind = ItemKind::Button, .text = text, .enabled = enabled});
  return clicked && enabled;
}

bool icon_button(const char* id, std::string_view icon, std::string_view hover, IconPainter draw) {
  const float side = ImGui::GetFrameHeight();
  const bool clicked = ImGui::Button(id, ImVec2(side, side)) || take_press(ImGui::GetItemID());
  draw(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), ImGui::GetColorU32(ImGuiCol_Text));
  trace({.kind = ItemKind::IconButton, .text = std::string(icon)});
  tooltip_for_last_item(hover);
  return clicked;
}

bool combo(const char* id, std::span<const char* const> choices, int& current, float width) {
  if (choices.empty()) return false;
  if (current < 0 || current >= static_cast<int>(choices.size())) current = 0;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImGuiID own_id = ImGui::GetID(id);
  ImGui::SetNextItemWidth(width);
  const bool open = ImGui::BeginCombo(id, choices[current]);
  if (!open) {
    trace({.kind = ItemKind::ComboBox, .text = choices[current]});
    return false;
  }
  // The open list is the item ImGui submitted last; the box itself is
  // recorded with its own identity and rectangle.
  if (g_trace) {
    ImGuiContext& g = *GImGui;
    const ImGuiLastItemData list = g.LastItemData;
    g.LastItemData.ID = own_id;
    g.LastItemData.Rect = ImRect(at, ImVec2(at.x + width, at.y + ImGui::GetFrameHeight()));
    trace({.kind = ItemKind::ComboBox, .text = choices[current], .expanded = true});
    g.LastItemData = list;
  }
  bool chosen = false;
  for (int index = 0; index < static_cast<int>(choices.size()); ++index) {
    if (ImGui::Selectable(choices[index], index == current) && index != current) {
      current = index;
      chosen = true;
    }
    trace({.kind = ItemKind::Choice, .text = choices[index], .checked = index == current});
  }
  ImGui::EndCombo();
  return chosen;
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
  if (TracedItem* item = traced_last(id)) item->focused = true;
}

void tooltip_for_last_item(std::string_view text) {
  // The hover text belongs to the control even while it is not shown.
  if (TracedItem* item = traced_last(GImGui->LastItemData.ID)) item->hover = std::string(text);
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  std::string storage;
  show_tooltip(drawn_text(text, storage), text);
}

void hint_for_last_item(std::string_view text) {
  ImGuiContext& g = *GImGui;
  // The control's description all the same, for a screen reader to say.
  if (TracedItem* item = traced_last(g.LastItemData.ID)) item->hover = std::string(text);
  // A control that cannot be used has nothing to offer by hovering it.
  if (g.LastItemData.InFlags & ImGuiItemFlags_Disabled) return;
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID clicked_key = ImHashStr("hint hidden", 0, g.LastItemData.ID);
  if (!ImGui::IsItemHovered()) {
    storage->SetBool(clicked_key, false);
    return;
  }
  if (ImGui::IsItemActive() || ImGui::IsItemDeactivated()) storage->SetBool(clicked_key, true);
  if (storage->GetBool(clicked_key)) return;
  show_tooltip(text, text);
}

void heading(std::string_view text) {
  text_in(fonts().heading, text);
  trace({.kind = ItemKind::Heading, .text = std::string(text)});
}

void label(std::string_view text) {
  text_in(nullptr, text);
  trace({.kind = ItemKind::Label, .text = std::string(text)});
}

void strong_label(std::string_view text) {
  text_in(fonts().strong, text);
  trace({.kind = ItemKind::Label, .text = std::string(text), .strong = true});
}

namespace {

// `text` cut in the middle to the rest of the line, as drawn in `font`.
std::string cut_to_line(std::string_view text, ImFont* font) {
  // Measured before drawing: characters new to the atlas measure as the
  // fallback glyph for one frame, and the next frame measures them right.
  if (font) ImGui::PushFont(font);
  note_text(text);
  const float width = ImGui::GetContentRegionAvail().x;
  std::string shown = cut_middle_to_fit(text, width, [](std::string_view part) {
    return ImGui::CalcTextSize(part.data(), end_of(part)).x;
  });
  if (font) ImGui::PopFont();
  return shown;
}

}  // namespace

void strong_label_cut_to_fit(std::string_view text) {
  const std::string shown = cut_to_line(text, fonts().strong);
  strong_label(shown);
  if (shown != text) tooltip_for_last_item(text);
}

void heading_cut_to_fit(std::string_view text) {
  const std::string shown = cut_to_line(text, fonts().heading);
  heading(shown);
  if (shown != text) tooltip_for_last_item(text);
}

void label_cut_to_fit(std::string_view text) {
  const std::string shown = cut_to_line(text, nullptr);
  label(shown);
  if (shown != text) tooltip_for_last_item(text);
}

void weak_label(std::string_view text, bool italic) {
  ImGui::PushStyleColor(ImGuiCol_Text, weak_text_colour());
  text_in(italic ? fonts().italic : nullptr, text);
  ImGui::PopStyleColor();
  trace({.kind = ItemKind::Label, .text = std::string(text), .italic = italic, .colour = weak_text_colour()});
}

void coloured_label(std::string_view text, const ImVec4& colour, bool italic) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  text_in(italic ? fonts().italic : nullptr, text);
  ImGui::PopStyleColor();
  trace({.kind = ItemKind::Label, .text = std::string(text), .italic = italic, .colour = colour});
}

void italic_label(std::string_view text) {
  text_in(fonts().italic, text);
  trace({.kind = ItemKind::Label, .text = std::string(text), .italic = true});
}

void message_with_excerpt(std::string_view text) {
  const std::size_t end = text.find('\n');
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(0.0f);
  text_in(nullptr, text.substr(0, end));
  ImGui::PopTextWrapPos();
  if (end != std::string_view::npos) {
    std::string_view excerpt = text.substr(end + 1);
    while (excerpt.ends_with('\n')) excerpt.remove_suffix(1);
    // Drawn as it is: visual reordering would move the caret off its column.
    ImFont* mono = fonts().mono;
    if (mono) ImGui::PushFont(mono);
    note_text(excerpt);
    ImGui::TextUnformatted(excerpt.data(), end_of(excerpt));
    if (mono) ImGui::PopFont();
  }
  ImGui::EndGroup();
  trace({.kind = ItemKind::Label, .text = std::string(text)});
}

void live_label(std::string_view text, std::optional<ImVec4> colour) {
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
  text_in(nullptr, text);
  if (colour) ImGui::PopStyleColor();
  trace({.kind = ItemKind::Label, .text = std::string(text), .live = true, .colour = colour});
}

void separator() {
  ImGui::Separator();
  trace({.kind = ItemKind::Separator});
}

void progress_bar(float fraction, float width) {
  ImGui::ProgressBar(fraction, ImVec2(width, 0));
  char overlay[32];
  std::snprintf(overlay, sizeof overlay, "%.0f%%", fraction * 100.0f + 0.01f);
  trace({.kind = ItemKind::ProgressBar, .text = overlay});
}

}  // namespace tuckfold::ui
