#include "desktop/widgets.hpp"

#include <cmath>
#include <utility>

#include <imgui_internal.h>

#include "desktop/access_actions.hpp"
#include "desktop/drawn_text.hpp"
#include "desktop/glyphs.hpp"
#include "desktop/middle_cut.hpp"
#include "desktop/font_set.hpp"
#include "desktop/frame_context.hpp"
#include "desktop/shaped_text.hpp"
#include "desktop/theme.hpp"

namespace tuckfold::ui {

namespace {

FrameContext::Shown& shown_next() { return frame_context().shown; }
FrameTrace* current_trace() { return frame_context().trace; }

// Draws text in `font` (the current one when the font set has none).
void text_in(ImFont* font, std::string_view text) {
  if (font) ImGui::PushFont(font);
  // Shaped glyphs where the text needs them, wrapped as ImGui would wrap it.
  const ImGuiWindow* window = GImGui->CurrentWindow;
  const float wrap_at = window->DC.TextWrapPos;
  const float wrap_width = wrap_at < 0 ? 0 : ImGui::CalcWrapWidthForPos(window->DC.CursorPos, wrap_at);
  if (shaped_text_item(text, wrap_width)) {
    if (font) ImGui::PopFont();
    shown_next() = {};
    return;
  }
  std::string storage;
  const std::string_view shown = drawn_text(text, storage);
  note_text(shown);  // in the font it is drawn in
  ImGui::TextUnformatted(shown.data(), end_of(shown));
  if (font) ImGui::PopFont();
  shown_next() = {0, std::move(storage)};
}

// The item traced last when it is the control `id`, so that what is learnt
// about a control after it is drawn joins its record; null otherwise.
TracedItem* traced_last(ImGuiID id) {
  FrameTrace* trace = current_trace();
  if (!trace || trace->items.empty() || trace->items.back().id != id) return nullptr;
  return &trace->items.back();
}

void show_tooltip(std::string_view shown, std::string_view text) {
  note_text(shown);
  ImGui::BeginTooltip();
  if (!shaped_text_item(text)) ImGui::TextUnformatted(shown.data(), end_of(shown));
  ImGui::EndTooltip();
  trace({.kind = ItemKind::Tooltip, .text = std::string(text)});
}

// ImGui's own control, with its identity, navigation, states and frame,
// lettered by the caller: its letters are laid out but not drawn.
class UnletteredControl {
 public:
  explicit UnletteredControl(bool unlettered) : unlettered_(unlettered) {
    if (unlettered_) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 0));
  }
  ~UnletteredControl() { done(); }
  UnletteredControl(const UnletteredControl&) = delete;
  UnletteredControl& operator=(const UnletteredControl&) = delete;
  void done() {
    if (std::exchange(unlettered_, false)) ImGui::PopStyleColor();
  }

 private:
  bool unlettered_;
};

// The size of a control's letters in the current font: `shape` when given.
ImVec2 letters_size(const ShapedText* shape, std::string_view text) {
  if (shape) return {shape->width, ImGui::GetFontSize() * static_cast<float>(shape->lines.size())};
  std::string storage;
  const std::string_view shown = drawn_text(text, storage);
  note_text(shown);
  return ImGui::CalcTextSize(shown.data(), end_of(shown));
}

}  // namespace

float label_width(std::string_view text) { return letters_size(shaped(text), text).x; }

void draw_label(ImDrawList* list, ImVec2 at, std::string_view text, const ImVec4* clip) {
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  if (const ShapedText* shape = shaped(text)) {
    draw_shaped(list, at, *shape, colour, clip, shape->width);
    return;
  }
  std::string storage;
  const std::string_view shown = drawn_text(text, storage);
  note_text(shown);
  list->AddText(ImGui::GetFont(), ImGui::GetFontSize(), at, colour, shown.data(), end_of(shown), 0, clip);
}

bool tracing() { return current_trace() != nullptr; }

void trace(TracedItem item) {
  FrameTrace* trace = current_trace();
  if (!trace) return;
  ImGuiContext& g = *GImGui;
  item.min = g.LastItemData.Rect.Min;
  item.max = g.LastItemData.Rect.Max;
  if (item.id == 0) item.id = g.LastItemData.ID;
  if (g.LastItemData.InFlags & ImGuiItemFlags_Disabled) item.enabled = false;
  item.focused = item.id != 0 && g.NavId == item.id;
  const ImGuiID id = item.id;
  FrameContext::Shown& shown = shown_next();
  if (shown.id == item.id && item.shown.empty()) item.shown = std::move(shown.text);
  shown = {};
  trace->items.push_back(std::move(item));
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
    case GroupKind::Dialog: return "##dialog";
    case GroupKind::None: break;
  }
  return "##group";
}

}  // namespace

TraceGroup::TraceGroup(GroupKind kind, std::string_view name) : kind_(kind) {
  FrameTrace* trace = current_trace();
  if (!trace) return;
  start_ = ImGui::GetCursorScreenPos();
  id_ = ImGui::GetID(group_id_name(kind));
  TracedItem item{.kind = ItemKind::GroupStart, .text = std::string(name), .group = kind};
  item.min = item.max = start_;
  item.id = id_;
  trace->items.push_back(std::move(item));
}

TraceGroup::~TraceGroup() {
  FrameTrace* trace = current_trace();
  if (!trace) return;
  TracedItem item{.kind = ItemKind::GroupEnd, .group = kind_};
  // The group spans from where it began to the end of what it laid out.
  ImGuiWindow* window = GImGui->CurrentWindow;
  item.min = start_;
  item.max = ImVec2(window->WorkRect.Max.x, std::max(start_.y, window->DC.CursorMaxPos.y));
  item.id = id_;
  trace->items.push_back(std::move(item));
}

void set_shown_for_last_item(std::string shown) { shown_next() = {GImGui->LastItemData.ID, std::move(shown)}; }

void activate_with_enter() {
  ImGuiIO& io = ImGui::GetIO();
  const bool enter = ImGui::IsKeyDown(io.KeyMap[ImGuiKey_Enter]) || ImGui::IsKeyDown(io.KeyMap[ImGuiKey_KeyPadEnter]);
  if (enter && !io.WantTextInput) io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
}

TabStop::TabStop() { ImGui::PushItemFlag(ImGuiItemFlags_Inputable, true); }
TabStop::~TabStop() { ImGui::PopItemFlag(); }

namespace {

// Whether ImGui is resolving a Tab press in this frame.
bool resolving_tab() {
  const ImGuiContext& g = *GImGui;
  return g.NavMoveSubmitted && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) != 0;
}

}  // namespace

void tab_from_focused_control() {
  ImGuiContext& g = *GImGui;
  FrameContext& context = frame_context();
  // ImGui shows no focus on a control it tabbed to as one taking typed
  // input (every tab stop, here), and Enter and Space work no control whose
  // focus is hidden: a control reached by Tab is shown focused.
  if (std::exchange(context.tabbed, false) && g.NavId != 0) {
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
  }
  // ImGui tabs on from a control only while it is being typed in; from a
  // focused button it would start over at the first control. A control is
  // focused when its focus is shown or it was clicked; the one ImGui picks
  // unseen when the window appears is not.
  const bool focused = g.NavId != 0 && (!g.NavDisableHighlight || g.NavId == g.LastActiveId);
  if (resolving_tab() && g.NavTabbingDir == 0 && focused) g.NavTabbingDir = +1;
}

void wrap_tabbing() {
  ImGuiContext& g = *GImGui;
  // Forward from a control that was not laid out in this frame: ImGui
  // found no place to go on from, and the first control is next.
  if (resolving_tab() && g.NavTabbingDir == +1 && g.NavTabbingCounter < 0) g.NavTabbingCounter = 1;
  frame_context().tabbed = resolving_tab();
}

float pt(float points) { return points * frame_context().scale; }
void set_scale(float scale) { frame_context().scale = scale > 0 ? scale : 1.0f; }

namespace {

// Whether the control laid out next is in a disabled block, which may be
// wider than the control: a read-only view. A press from the bus does nothing then.
bool in_disabled_block() { return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0; }

}  // namespace

bool button(std::string_view label, bool enabled, std::string_view name) {
  enabled = enabled && !in_disabled_block();
  ImGui::BeginDisabled(!enabled);
  const std::string text(label);
  const ShapedText* shape = shaped(label);
  if (!shape) note_text(label);
  bool clicked = false;
  {
    const TabStop tab_stop;
    UnletteredControl unlettered(shape != nullptr);
    // Sized for the shaped letters; without them, as ImGui sizes it.
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const ImVec2 size = shape ? ImVec2(shape->width + 2 * padding.x, letters_size(shape, label).y + 2 * padding.y)
                              : ImVec2(0, 0);
    clicked = ImGui::Button(text.c_str(), size) || take_press(ImGui::GetItemID());
    unlettered.done();
    // A window that lays out nothing (collapsed) leaves the last item as it was.
    if (shape && !GImGui->CurrentWindow->SkipItems) {
      const ImRect rect = GImGui->LastItemData.Rect;
      const ImVec4 clip(rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
      draw_label(ImGui::GetWindowDrawList(), ImVec2(rect.Min.x + padding.x, rect.Min.y + padding.y), label, &clip);
    }
  }
  ImGui::EndDisabled();
  trace({.kind = ItemKind::Button, .text = text, .name = std::string(name), .enabled = enabled});
  return clicked && enabled;
}

bool icon_button(const char* id, std::string_view icon, std::string_view hover, IconPainter draw,
                 std::string_view name) {
  const float side = ImGui::GetFrameHeight();
  const bool off = in_disabled_block();
  bool clicked = false;
  {
    const TabStop tab_stop;
    clicked = (ImGui::Button(id, ImVec2(side, side)) || take_press(ImGui::GetItemID())) && !off;
  }
  draw(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), ImGui::GetColorU32(ImGuiCol_Text));
  trace({.kind = ItemKind::IconButton, .text = std::string(icon), .name = std::string(name)});
  tooltip_for_last_item(hover);
  return clicked;
}

bool combo(const char* id, std::span<const char* const> choices, int& current, float width,
           std::string_view name) {
  if (choices.empty()) return false;
  if (current < 0 || current >= static_cast<int>(choices.size())) current = 0;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImGuiID own_id = ImGui::GetID(id);
  ImDrawList* box_list = ImGui::GetWindowDrawList();
  const bool laid_out = !GImGui->CurrentWindow->SkipItems;
  ImGui::SetNextItemWidth(width);
  const TabStop tab_stop;
  const bool shaped_preview = shaped(choices[current]) != nullptr;
  UnletteredControl unlettered(shaped_preview);
  const bool open = ImGui::BeginCombo(id, choices[current]);
  unlettered.done();
  if (shaped_preview && laid_out) {
    // Where ImGui puts the current choice: inside the padding, left of the arrow.
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const float height = ImGui::GetFrameHeight();
    const ImVec4 clip(at.x, at.y, std::max(at.x, at.x + width - height), at.y + height);
    draw_label(box_list, ImVec2(at.x + padding.x, at.y + padding.y), choices[current], &clip);
  }
  if (!open) {
    trace({.kind = ItemKind::ComboBox, .text = choices[current], .name = std::string(name)});
    return false;
  }
  // The open list inherits the box's flags; its entries are chosen with the
  // arrow keys, as in any list.
  ImGui::PushItemFlag(ImGuiItemFlags_Inputable, false);
  // The open list is the item ImGui submitted last; the box itself is
  // recorded with its own identity and rectangle.
  if (tracing()) {
    ImGuiContext& g = *GImGui;
    const ImGuiLastItemData list = g.LastItemData;
    g.LastItemData.ID = own_id;
    g.LastItemData.Rect = ImRect(at, ImVec2(at.x + width, at.y + ImGui::GetFrameHeight()));
    trace({.kind = ItemKind::ComboBox, .text = choices[current], .name = std::string(name), .expanded = true});
    g.LastItemData = list;
  }
  bool chosen = false;
  for (int index = 0; index < static_cast<int>(choices.size()); ++index) {
    const bool shaped_choice = shaped(choices[index]) != nullptr;
    ImVec2 letters = ImGui::GetCursorScreenPos();
    letters.y += GImGui->CurrentWindow->DC.CurrLineTextBaseOffset;
    UnletteredControl unlettered_choice(shaped_choice);
    if (ImGui::Selectable(choices[index], index == current) && index != current) {
      current = index;
      chosen = true;
    }
    unlettered_choice.done();
    if (shaped_choice) {
      const ImRect rect = GImGui->LastItemData.Rect;
      const ImVec4 clip(rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
      draw_label(ImGui::GetWindowDrawList(), letters, choices[index], &clip);
    }
    trace({.kind = ItemKind::Choice, .text = choices[index], .checked = index == current});
  }
  ImGui::PopItemFlag();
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
  std::string shown = cut_middle_to_fit(text, width, [](std::string_view part) { return label_width(part); });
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

void weak_label_cut_at_end(const std::string& text, float width) {
  width = std::max(0.0f, width);
  ImFont* italic = fonts().italic;
  if (italic) ImGui::PushFont(italic);
  const ImVec4 colour = weak_text_colour();
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  const char* begin = text.data();
  const char* end = begin + text.size();
  const bool fits = ImGui::CalcTextSize(begin, end, false).x <= width;
  std::string storage;
  if (fits && shaped_text_item(text)) {
    // Drawn shaped.
  } else if (fits) {
    const std::string_view shown = drawn_text(text, storage);
    note_text(shown);
    ImGui::TextUnformatted(shown.data(), end_of(shown));
  } else {
    static constexpr const char* kEllipsis = "\u2026";
    ImFont* font = ImGui::GetFont();
    const float room = width - ImGui::CalcTextSize(kEllipsis, nullptr, false).x;
    const char* cut = begin;
    if (room > 0) font->CalcTextSizeA(ImGui::GetFontSize(), room, 0, begin, end, &cut);
    std::string shown(begin, cut);
    shown += kEllipsis;
    if (!shaped_text_item(shown)) {
      if (drawn_text(shown, storage).data() == shown.data()) storage.swap(shown);
      note_text(storage);
      ImGui::TextUnformatted(storage.data(), end_of(storage));
    }
  }
  ImGui::PopStyleColor();
  if (italic) ImGui::PopFont();
  trace({.kind = ItemKind::Label, .text = text, .shown = std::move(storage), .italic = true, .colour = colour});
  if (!fits) tooltip_for_last_item(text);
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
  // Whole percents, as the bar's own overlay shows them.
  const double percent = std::round(static_cast<double>(fraction) * 100.0);
  char overlay[32];
  std::snprintf(overlay, sizeof overlay, "%.0f%%", percent);
  trace({.kind = ItemKind::ProgressBar, .text = overlay, .number = percent});
}

}  // namespace tuckfold::ui
