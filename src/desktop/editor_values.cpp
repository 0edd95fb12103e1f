/*
 * Lays out the control for one TOML value and writes edits back into that value. show_value_editor
 * picks a helper by kind; the helper copies the content out, lets a ui field edit the copy, and
 * replaces the value only after a change. Strings of several lines and date-times also go through
 * the focused slot in EditorState, which carries typed text from frame to frame while the document
 * still holds the old one. The controls share the id "##value", so the caller must have pushed the
 * row's key path first, or rows would share a widget.
 */
#include "desktop/editor_values.hpp"

#include <cstdint>

#include <imgui_internal.h>

#include "desktop/drawn_text.hpp"
#include "desktop/editor_state.hpp"
#include "desktop/fields.hpp"
#include "desktop/theme.hpp"
#include "desktop/widgets.hpp"
#include "lib/white_space.hpp"
#include "platform/access_tree.hpp"
#include "tkfd/display_text.hpp"
#include "tkfd/metadata.hpp"

namespace tuckfold::editor {

namespace {

constexpr float kTextFieldWidth = 320;  // points: strings and date-times
constexpr float kNumberFieldWidth = 160;

// A text with three line breaks gets four lines; one with ten gets eight, not eleven.
constexpr int kMostLines = 8;  // of a string of several lines; the rest scrolls

bool enter_pressed() {
  const ImGuiIO& io = ImGui::GetIO();
  return ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_Enter]) || ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_KeyPadEnter]);
}

// A string of several lines is typed into as a whole and written when the
// field is left: Enter there starts a new line rather than ending the edit.
void multi_line_editor(EditorState& editor, tomledit::Value& value, const KeyPath& path, std::string_view key) {
  FocusedField& focused = editor.focused;
  const ImGuiID id = ImGui::GetID("##value");
  // The slot's text is shown only once something was typed into this very field; until then, and
  // after focus is lost, the document's own text is.
  const bool typing = ImGui::GetActiveID() == id && focused.id == id && focused.has_text;
  std::string text = typing ? focused.text : *value.as_string();
  const bool keeps = field_can_keep(text, ui::wide_characters());
  const bool changed = ui::multi_line_field("##value", text, ui::pt(kTextFieldWidth), kMostLines, !keeps, key);
  if (!keeps) ui::tooltip_for_last_item(kReadOnlyText);
  const bool active = ImGui::GetActiveID() == id;
  const FocusChange change = follow_focus(editor, id, active, changed, text);
  // This has to follow follow_focus, which empties the slot when focus arrives from another field.
  // The path is then recorded once per focus.
  if (active && !focused.table_path) {
    // Found again from here when its row stops being laid out while typed in.
    std::vector<std::string> table_path = path.segments();
    // The last segment is the value's own key: for a value at a.b this leaves {"a"}, and for one
    // at the top level an empty path, which leads to the root table.
    if (!table_path.empty()) table_path.pop_back();
    focused.table_path = std::move(table_path);
    focused.key = std::string(key);
    focused.is_value = true;
  }
  // follow_focus gives text on leaving the field or on a set from the accessibility bus, not on
  // each keystroke. Text typed and then undone equals the value and is not written.
  if (change.typed && keeps && *change.typed != *value.as_string())
    value.set_string_keeping_form(std::move(*change.typed));
}

void string_editor(EditorState& editor, tomledit::Value& value, const KeyPath& path, std::string_view key,
                   bool is_protected) {
  if (!is_protected && has_lines(value)) return multi_line_editor(editor, value, path, key);
  // A protected string is shown escaped, like every name from a container;
  // its field cannot be edited, so the escaped text is never written back.
  std::string text = is_protected ? tkfd::escape_name_for_display(*value.as_string()).str() : *value.as_string();
  const bool keeps = field_can_keep(text, ui::wide_characters());
  // Shift+Enter starts a new line where the caret is: the string becomes
  // one of several lines, typed on in the field for those.
  const ImGuiID id = ImGui::GetID("##value");
  ui::Selection at;
  bool breaking = false;
  // The selection is read before the field is laid out, because Enter ends editing in a
  // single-line field and selection_of gives nothing for an inactive one.
  if (!is_protected && keeps && ImGui::GetIO().KeyShift && enter_pressed()) {
    if (const auto selection = ui::selection_of(id)) {
      at = *selection;
      breaking = true;
    }
  }
  const bool changed = ui::text_field("##value", nullptr, text, ui::pt(kTextFieldWidth), !keeps, key);
  if (!keeps && !is_protected) ui::tooltip_for_last_item(kReadOnlyText);
  if (is_protected || !keeps) return;
  if (breaking) {
    const std::string_view typed = text;
    // The line break replaces the selection: "abcd" with characters 1 to 3 selected becomes
    // "a\nd", with the caret at 2. Selections count characters, so they are turned into byte
    // offsets before cutting.
    text = std::string(typed.substr(0, access::byte_offset(typed, at.from))) + '\n' +
           std::string(typed.substr(access::byte_offset(typed, at.to)));
    // The next frame finds the line break through has_lines and lays out the multi-line field
    // under the same id, which is how it picks up this caret request.
    ui::type_in_at(id, at.from + 1);
  }
  // Unlike the multi-line field, this one writes in every frame that changes the text, so it needs
  // no focused slot.
  if (changed || breaking) value.set_string_keeping_form(std::move(text));
}

void integer_editor(tomledit::Value& value, std::string_view key, bool is_protected) {
  std::int64_t number = *value.as_integer();
  const bool changed = ui::integer_field("##value", number, ui::pt(kNumberFieldWidth), key);
  if (changed && !is_protected) value.replace_keep_decor(tomledit::Value::integer(number));
}

void float_editor(tomledit::Value& value, std::string_view key, bool is_protected) {
  double number = *value.as_float();
  const bool changed = ui::float_field("##value", number, ui::pt(kNumberFieldWidth), key);
  if (changed && !is_protected) value.replace_keep_decor(tomledit::Value::floating(number));
}

void boolean_editor(tomledit::Value& value, std::string_view key, bool is_protected) {
  bool yes = *value.as_bool();
  const bool changed = ui::check_box("##value", yes, key);
  if (changed && !is_protected) value.replace_keep_decor(tomledit::Value::boolean(yes));
}

// Text that does not parse stays in the focused slot and the value keeps its last good date-time,
// which shows again once focus is lost. Text that parses is written at once, so no table path is
// recorded for end_focus_frame.
void datetime_editor(EditorState& editor, tomledit::Value& value, std::string_view key, bool is_protected) {
  FocusedField& focused = editor.focused;
  const ImGuiID id = ImGui::GetID("##value");
  const bool typing = ImGui::GetActiveID() == id && focused.id == id && focused.has_text;
  std::string text = typing ? focused.text : value.as_datetime()->to_string();
  const bool changed = ui::text_field("##value", nullptr, text, ui::pt(kTextFieldWidth), false, key);
  // Must come straight after the field, as IsItemActive asks about the item laid out last.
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

bool has_lines(const tomledit::Value& value) {
  // The form catches a triple-quoted string without any break in it; the search catches a one-line
  // string whose break is written as an escape.
  const std::optional<tomledit::StringForm> form = value.string_form();
  return form == tomledit::StringForm::MultiLineBasic || form == tomledit::StringForm::MultiLineLiteral ||
         value.as_string()->find('\n') != std::string::npos;
}

void show_value_editor(EditorState& editor, tomledit::Value& value, const KeyPath& path, std::string_view key,
                       bool is_protected) {
  // Every case has to reach EndDisabled below, so the helpers may return early but this switch may
  // not.
  ImGui::BeginDisabled(is_protected);
  switch (value.kind()) {
    case tomledit::ValueKind::String: string_editor(editor, value, path, key, is_protected); break;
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
