#include "desktop/editor_values.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <limits>

#include <imgui_internal.h>

#include "desktop/access_actions.hpp"
#include "desktop/drawn_text.hpp"
#include "desktop/editor_state.hpp"
#include "desktop/glyphs.hpp"
#include "desktop/theme.hpp"
#include "desktop/visual_field.hpp"
#include "desktop/widgets.hpp"
#include "lib/white_space.hpp"
#include "tkfd/display_text.hpp"
#include "tkfd/metadata.hpp"

namespace tuckfold::editor {

namespace {

constexpr float kTextFieldWidth = 320;  // points: strings and date-times
constexpr float kDragWidth = 160;       // points: numbers
constexpr float kIntegerSpeed = 0.25f;  // per point dragged
constexpr float kFloatSpeed = 0.1f;
constexpr float kNarrowestGlyph = 0.2f;  // of the font size: an i, an l, a thin space
// Enough digits for any double to read as written in the usual cases (0.1
// stays 0.1), and no rounding of the value to what is shown.
constexpr const char* kFloatFormat = "%.15g";

int resize_string(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  // ImGui drops typed private-use characters, stand-ins among them: what
  // was typed from the first of them on arrives here, at the cursor.
  if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && !(data->Flags & ImGuiInputTextFlags_ReadOnly)) {
    const std::string typed = ui::take_typed_stand_ins();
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

void string_editor(tomledit::Value& value, std::string_view key, bool is_protected) {
  // A protected string is shown escaped, like every name from a container;
  // its field cannot be edited, so the escaped text is never written back.
  std::string text = is_protected ? tkfd::escape_name_for_display(*value.as_string()).str() : *value.as_string();
  const bool keeps = field_can_keep(text, ui::wide_characters());
  const bool changed = text_field("##value", nullptr, text, ui::pt(kTextFieldWidth), !keeps, key);
  if (!keeps && !is_protected) ui::tooltip_for_last_item(kReadOnlyText);
  if (changed && keeps && !is_protected) value.replace_keep_decor(tomledit::Value::string(std::move(text)));
}

void integer_editor(tomledit::Value& value, std::string_view key, bool is_protected) {
  std::int64_t number = *value.as_integer();
  static constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  static constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  ImGui::SetNextItemWidth(ui::pt(kDragWidth));
  bool changed = ImGui::DragScalar("##value", ImGuiDataType_S64, &number, kIntegerSpeed, &kMin, &kMax, "%" PRId64);
  if (const auto set = ui::take_value(ImGui::GetItemID())) {
    // Held to the range of the type; the conversion of a double beyond it
    // is undefined.
    constexpr double kLimit = 9223372036854775807.0;
    number = *set >= kLimit ? kMax : *set <= -kLimit ? kMin : static_cast<std::int64_t>(std::llround(*set));
    changed = true;
  }
  ui::trace({.kind = ui::ItemKind::NumberField, .text = std::to_string(number), .name = std::string(key)});
  if (changed && !is_protected) value.replace_keep_decor(tomledit::Value::integer(number));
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

void float_editor(tomledit::Value& value, std::string_view key, bool is_protected) {
  const double before = *value.as_float();
  double number = before;
  const ImGuiID id = ImGui::GetID("##value");
  const bool was_typing = ImGui::TempInputIsActive(id);
  ImGui::SetNextItemWidth(ui::pt(kDragWidth));
  bool changed = ImGui::DragScalar("##value", ImGuiDataType_Double, &number, kFloatSpeed, nullptr, nullptr,
                                   kFloatFormat, ImGuiSliderFlags_NoRoundToFormat);
  // A number typed into the field (Ctrl+click, double-click) is taken as is.
  if (changed && std::isfinite(before) && !was_typing && !ImGui::TempInputIsActive(id)) number = clean_step(before, number);
  // So is one set from the accessibility bus.
  if (const auto set = ui::take_value(id)) {
    number = *set;
    changed = true;
  }
  char shown[64];
  std::snprintf(shown, sizeof shown, kFloatFormat, number);
  ui::trace({.kind = ui::ItemKind::NumberField, .text = shown, .name = std::string(key)});
  if (changed && !is_protected) value.replace_keep_decor(tomledit::Value::floating(number));
}

void boolean_editor(tomledit::Value& value, std::string_view key, bool is_protected) {
  bool yes = *value.as_bool();
  bool changed = ImGui::Checkbox("##value", &yes);
  if (ui::take_press(ImGui::GetItemID())) {
    yes = !yes;
    changed = true;
  }
  ui::trace({.kind = ui::ItemKind::CheckBox, .text = yes ? "true" : "false", .name = std::string(key), .checked = yes});
  if (changed && !is_protected) value.replace_keep_decor(tomledit::Value::boolean(yes));
}

void datetime_editor(EditorState& editor, tomledit::Value& value, std::string_view key, bool is_protected) {
  FocusedField& focused = editor.focused;
  const ImGuiID id = ImGui::GetID("##value");
  const bool typing = ImGui::GetActiveID() == id && focused.id == id && focused.has_text;
  std::string text = typing ? focused.text : value.as_datetime()->to_string();
  const bool changed = text_field("##value", nullptr, text, ui::pt(kTextFieldWidth), false, key);
  follow_focus(editor, id, ImGui::IsItemActive(), changed, text);
  const std::optional<tomledit::Datetime> parsed = parse_typed_datetime(text);
  if (!parsed) {
    ImGui::SameLine();
    ui::coloured_label("not a date or time; not saved", ui::error_colour());
  } else if (changed && !is_protected) {
    value.replace_keep_decor(tomledit::Value::datetime(*parsed));
  }
}

}  // namespace

bool text_field(const char* id, const char* hint, std::string& text, float width, bool read_only,
                std::string_view name) {
  // ImGui holds characters in 16 bits: those above U+FFFF, and private-use
  // ones, are edited as their stand-ins and mapped back after each edit.
  WideCharacters& wide = ui::wide_characters();
  const bool has_wide = WideCharacters::needs_stand_ins(text);
  std::optional<std::string> narrow;
  if (has_wide) {
    narrow = wide.narrow(text);
    if (!narrow) {
      narrow = wide.narrow_for_drawing(text);
      read_only = true;
    }
  }
  std::string& buffer = has_wide ? *narrow : text;
  // A field not being edited shows the start of its text: no more
  // characters than its width holds of the narrowest glyphs.
  const bool editing = ImGui::GetActiveID() == ImGui::GetID(id);
  const float narrowest = std::max(1.0f, ImGui::GetFontSize() * kNarrowestGlyph);
  ui::note_text(buffer, editing ? buffer.size() : static_cast<std::size_t>(width / narrowest) + 1);
  bool changed = false;
  {
    // Draws the visual order over the field once it is laid out.
    const ui::VisualField visual(id, text);
    ImGui::SetNextItemWidth(width);
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackAlways;
    if (read_only) flags |= ImGuiInputTextFlags_ReadOnly;
    changed = ImGui::InputTextWithHint(id, hint, buffer.data(), buffer.capacity() + 1, flags, resize_string, &buffer);
  }
  if (changed && has_wide) text = wide.widen(buffer);
  // Text set from the accessibility bus arrives whole, as if typed.
  if (auto set = ui::take_text(ImGui::GetID(id)); set && !read_only) {
    text = std::move(*set);
    changed = true;
  }
  ui::trace({.kind = ui::ItemKind::TextField, .text = text, .name = std::string(name), .read_only = read_only});
  return changed;
}

void show_value_editor(EditorState& editor, tomledit::Value& value, std::string_view key, bool is_protected) {
  ImGui::BeginDisabled(is_protected);
  switch (value.kind()) {
    case tomledit::ValueKind::String: string_editor(value, key, is_protected); break;
    case tomledit::ValueKind::Integer: integer_editor(value, key, is_protected); break;
    case tomledit::ValueKind::Float: float_editor(value, key, is_protected); break;
    case tomledit::ValueKind::Boolean: boolean_editor(value, key, is_protected); break;
    case tomledit::ValueKind::Datetime: datetime_editor(editor, value, key, is_protected); break;
    case tomledit::ValueKind::Array:
    case tomledit::ValueKind::InlineTable: ui::label(value_text(value)); break;
  }
  ImGui::EndDisabled();
}

std::string value_text(const tomledit::Value& value) { return std::string(trim_white_space(value.render())); }

}  // namespace tuckfold::editor
