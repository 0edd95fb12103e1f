#include "desktop/fields.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include <imgui_internal.h>

#include "desktop/access_actions.hpp"
#include "desktop/drawn_text.hpp"
#include "desktop/glyphs.hpp"
#include "desktop/shaped_text.hpp"
#include "desktop/visual_field.hpp"
#include "desktop/widgets.hpp"

namespace tuckfold::ui {

namespace {

constexpr float kIntegerSpeed = 0.25f;  // per point dragged
constexpr float kFloatSpeed = 0.1f;
constexpr float kNarrowestGlyph = 0.2f;  // of the font size: an i, an l, a thin space
// Enough digits for any double to read as written in the usual cases (0.1
// stays 0.1), and no rounding of the value to what is shown.
constexpr const char* kFloatFormat = "%.15g";

// Whether the control laid out next is inside a disabled block: it then
// neither takes input nor changes what it shows.
bool disabled() { return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0; }

int resize_string(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  // ImGui drops typed private-use characters, stand-ins among them: what
  // was typed from the first of them on arrives here, at the cursor.
  if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && !(data->Flags & ImGuiInputTextFlags_ReadOnly)) {
    const std::string typed = take_typed_stand_ins();
    if (!typed.empty()) {
      if (data->HasSelection()) {
        const int from = std::min(data->SelectionStart, data->SelectionEnd);
        data->DeleteChars(from, std::abs(data->SelectionEnd - data->SelectionStart));
        data->CursorPos = from;
      }
      data->InsertChars(data->CursorPos, typed.data(), typed.data() + typed.size());
    }
  }
  return 0;
}

// A drag moves a float in steps of the drag speed, but the speed reaches
// ImGui as a float: without this, 1.5 dragged by two steps would be written
// 1.7000000029802322.
double clean_step(double before, double after) {
  constexpr double kStep = 0.1;  // kFloatSpeed, exactly as a double
  const double steps = std::round((after - before) / kStep);
  const double moved = before + steps * kStep;
  char shown[64];
  std::snprintf(shown, sizeof shown, kFloatFormat, moved);
  return std::strtod(shown, nullptr);
}

// What the accessibility bus set for the control `id`, unless it is disabled.
template <class T>
std::optional<T> taken_unless(bool off, std::optional<T> taken) {
  if (off) return std::nullopt;
  return taken;
}

// ImGui holds characters in 16 bits: those above U+FFFF, and private-use
// ones, are edited as their stand-ins and mapped back after each edit. The
// buffer ImGui edits: `text` itself, or its stand-in form kept in `narrow`.
// Text that has no stand-ins to spare is shown, read-only.
std::string& field_buffer(std::string& text, std::optional<std::string>& narrow, bool& read_only) {
  if (!WideCharacters::needs_stand_ins(text)) return text;
  WideCharacters& wide = wide_characters();
  narrow = wide.narrow(text);
  if (!narrow) {
    narrow = wide.narrow_for_drawing(text);
    read_only = true;
  }
  return *narrow;
}

}  // namespace

bool text_field(const char* id, const char* hint, std::string& text, float width, bool read_only,
                std::string_view name) {
  const bool off = disabled();
  std::optional<std::string> narrow;
  std::string& buffer = field_buffer(text, narrow, read_only);
  // A field not being edited shows the start of its text: no more
  // characters than its width holds of the narrowest glyphs.
  const bool editing = ImGui::GetActiveID() == ImGui::GetID(id);
  const float narrowest = std::max(1.0f, ImGui::GetFontSize() * kNarrowestGlyph);
  note_text(buffer, editing ? buffer.size() : static_cast<std::size_t>(width / narrowest) + 1);
  bool changed = false;
  {
    // Draws the visual order over the field once it is laid out.
    const VisualField visual(id, buffer);
    ImGui::SetNextItemWidth(width);
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackAlways;
    if (read_only) flags |= ImGuiInputTextFlags_ReadOnly;
    changed = ImGui::InputTextWithHint(id, hint, buffer.data(), buffer.capacity() + 1, flags, resize_string, &buffer);
  }
  if (changed && narrow) text = wide_characters().widen(buffer);
  // Text set from the accessibility bus arrives whole, as if typed.
  if (auto set = taken_unless(off || read_only, take_text(ImGui::GetID(id)))) {
    // The same text again is no edit: a client repeating it leaves the
    // document, its undo and its title alone.
    changed = changed || *set != text;
    text = std::move(*set);
  }
  trace({.kind = ItemKind::TextField, .text = text, .name = std::string(name), .read_only = read_only});
  return changed && !off;
}

namespace {

// A caret asked for by type_in_at: placed once the field is active.
struct CaretRequest {
  ImGuiID id = 0;
  int characters = 0;
  bool focus_asked = false;
};
CaretRequest caret_request;

// The byte offset of character `characters` in `text`, clamped to it.
int byte_of_character(const char* text, int length, int characters) {
  int at = 0;
  for (int seen = 0; at < length; ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (seen++ == characters) break;
  }
  return at;
}

int multi_line_edit(ImGuiInputTextCallbackData* data) {
  resize_string(data);
  if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && caret_request.id == GImGui->ActiveId &&
      caret_request.focus_asked) {
    const int at = byte_of_character(data->Buf, data->BufTextLen, caret_request.characters);
    data->CursorPos = data->SelectionStart = data->SelectionEnd = at;
    caret_request = {};
  }
  return 0;
}

}  // namespace

bool multi_line_field(const char* id, std::string& text, float width, int most_lines, bool read_only,
                      std::string_view name) {
  const bool off = disabled();
  const ImGuiID own = ImGui::GetID(id);
  std::optional<std::string> narrow;
  std::string& buffer = field_buffer(text, narrow, read_only);
  note_text(buffer);
  // Tall enough for every line up to the most it shows; the field scrolls
  // through the rest.
  const int lines = std::clamp(static_cast<int>(std::count(buffer.begin(), buffer.end(), '\n')) + 1, 1,
                               std::max(1, most_lines));
  const ImVec2 size(width, ImGui::GetTextLineHeight() * static_cast<float>(lines) +
                               ImGui::GetStyle().FramePadding.y * 2);
  if (caret_request.id == own && !caret_request.focus_asked && !off && !read_only) {
    ImGui::SetKeyboardFocusHere();
    caret_request.focus_asked = true;
  }
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackAlways;
  if (read_only) flags |= ImGuiInputTextFlags_ReadOnly;
  bool changed =
      ImGui::InputTextMultiline(id, buffer.data(), buffer.capacity() + 1, size, flags, multi_line_edit, &buffer);
  if (changed && narrow) text = wide_characters().widen(buffer);
  if (auto set = taken_unless(off || read_only, take_text(own))) {
    changed = changed || *set != text;
    text = std::move(*set);
  }
  trace({.kind = ItemKind::TextField, .text = text, .name = std::string(name), .read_only = read_only,
         .multi_line = true, .id = own});
  return changed && !off;
}

std::optional<Selection> selection_of(ImGuiID id) {
  const ImGuiInputTextState* state = ImGui::GetInputTextState(id);
  if (!state || GImGui->ActiveId != id) return std::nullopt;
  // One wide character of the field is one character of the text: those
  // above U+FFFF are edited as one stand-in each.
  const int start = state->Stb.select_start, end = state->Stb.select_end;
  if (start == end) return Selection{state->Stb.cursor, state->Stb.cursor};
  return Selection{std::min(start, end), std::max(start, end)};
}

void type_in_at(ImGuiID id, int characters) { caret_request = {id, characters, false}; }

bool integer_field(const char* id, std::int64_t& number, float width, std::string_view name) {
  const bool off = disabled();
  static constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  static constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  ImGui::SetNextItemWidth(width);
  bool changed = ImGui::DragScalar(id, ImGuiDataType_S64, &number, kIntegerSpeed, &kMin, &kMax, "%" PRId64);
  if (const auto set = taken_unless(off, take_value(ImGui::GetItemID()))) {
    // Held to the range of the type; the conversion of a double beyond it
    // is undefined.
    constexpr double kLimit = 9223372036854775807.0;
    number = *set >= kLimit ? kMax : *set <= -kLimit ? kMin : static_cast<std::int64_t>(std::llround(*set));
    changed = true;
  }
  trace({.kind = ItemKind::NumberField, .text = std::to_string(number), .name = std::string(name),
         .number = static_cast<double>(number)});
  return changed && !off;
}

bool float_field(const char* id, double& number, float width, std::string_view name) {
  const bool off = disabled();
  const double before = number;
  const ImGuiID own = ImGui::GetID(id);
  const bool was_typing = ImGui::TempInputIsActive(own);
  ImGui::SetNextItemWidth(width);
  bool changed = ImGui::DragScalar(id, ImGuiDataType_Double, &number, kFloatSpeed, nullptr, nullptr, kFloatFormat,
                                   ImGuiSliderFlags_NoRoundToFormat);
  // A number typed into the field (Ctrl+click, double-click) is taken as is.
  if (changed && std::isfinite(before) && !was_typing && !ImGui::TempInputIsActive(own))
    number = clean_step(before, number);
  // So is one set from the accessibility bus.
  if (const auto set = taken_unless(off, take_value(own))) {
    number = *set;
    changed = true;
  }
  char shown[64];
  std::snprintf(shown, sizeof shown, kFloatFormat, number);
  trace({.kind = ItemKind::NumberField, .text = shown, .name = std::string(name), .number = number});
  return changed && !off;
}

bool check_box(const char* id, bool& ticked, std::string_view name) {
  const bool off = disabled();
  const TabStop tab_stop;
  bool changed = ImGui::Checkbox(id, &ticked);
  if (!off && take_press(ImGui::GetItemID())) {
    ticked = !ticked;
    changed = true;
  }
  trace({.kind = ItemKind::CheckBox, .text = ticked ? "true" : "false", .name = std::string(name), .checked = ticked});
  return changed && !off;
}

namespace {

constexpr ImGuiTreeNodeFlags kHeaderFlags = ImGuiTreeNodeFlags_CollapsingHeader | ImGuiTreeNodeFlags_DefaultOpen;

}  // namespace

bool header_is_open(ImGuiID id) { return ImGui::TreeNodeBehaviorIsOpen(id, kHeaderFlags); }

bool collapsing_header(ImGuiID id, const std::string& label) {
  const ImGuiContext& g = *GImGui;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // A press from the accessibility bus opens or closes it as a click does.
  // ImGui keeps a header's openness in the window's storage under its id.
  // Opening and closing only changes the view, so it works read-only too.
  if (take_press(id)) ImGui::GetStateStorage()->SetInt(id, header_is_open(id) ? 0 : 1);
  bool open = false;
  {
    const TabStop tab_stop;
    open = ImGui::TreeNodeBehavior(id, kHeaderFlags, "", "");
  }
  const ImRect frame = g.LastItemData.Rect;
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 text_at(at.x + g.FontSize + style.FramePadding.x * 3, at.y + style.FramePadding.y);
  const ImVec4 clip(frame.Min.x, frame.Min.y, frame.Max.x, frame.Max.y);
  std::string storage;
  if (const ShapedText* shape = shaped(label)) {
    draw_shaped(ImGui::GetWindowDrawList(), text_at, *shape, ImGui::GetColorU32(ImGuiCol_Text), &clip);
  } else {
    const std::string_view shown = drawn_text(label, storage);
    note_text(shown);
    ImGui::GetWindowDrawList()->AddText(g.Font, g.FontSize, text_at, ImGui::GetColorU32(ImGuiCol_Text),
                                        shown.data(), end_of(shown), 0, &clip);
  }
  trace({.kind = ItemKind::Header, .text = label, .shown = std::move(storage), .expanded = open});
  return open;
}

}  // namespace tuckfold::ui
