#include "desktop/editor_keys.hpp"

#include <array>
#include <span>

#include <imgui_internal.h>

#include "desktop/drawn_text.hpp"
#include "desktop/editor_state.hpp"
#include "desktop/editor_values.hpp"
#include "desktop/fields.hpp"
#include "desktop/widgets.hpp"

namespace tuckfold::editor {

namespace {

constexpr float kKeyCellWidth = 190;   // points, at least
constexpr float kKeyFieldWidth = 162;  // points
constexpr float kKindPickerWidth = 130;

// The add row's kinds, in NewKeyKind order: the picker's label and what a
// new key of that kind starts as.
struct KindOffer {
  const char* label;
  tomledit::Item (*make)();
};
constexpr KindOffer kOffers[kKindsOfTables] = {
    {"text", [] { return tomledit::Item(tomledit::Value::string("")); }},
    {"integer", [] { return tomledit::Item(tomledit::Value::integer(0)); }},
    {"float", [] { return tomledit::Item(tomledit::Value::floating(0.0)); }},
    {"boolean", [] { return tomledit::Item(tomledit::Value::boolean(false)); }},
    {"date and time",
     [] { return tomledit::Item(tomledit::Value::datetime(*tomledit::parse_datetime("1970-01-01T00:00:00Z"))); }},
    {"table", [] { return tomledit::Item(tomledit::Table::new_table()); }},
};
constexpr std::array<const char*, kKindsOfTables> kOfferLabels = [] {
  std::array<const char*, kKindsOfTables> labels{};
  for (int i = 0; i < kKindsOfTables; ++i) labels[i] = kOffers[i].label;
  return labels;
}();

// Starts the next widget at least `width` after `start_x` on the same line.
void end_cell(float start_x, float width) {
  ImGui::SameLine();
  if (ImGui::GetCursorPosX() < start_x + width) ImGui::SetCursorPosX(start_x + width);
}

constexpr const char* kNameTaken = "name taken";

void name_taken() {
  ImGui::SameLine();
  ui::weak_label(kNameTaken, /*italic=*/true);
}

// "name taken" for a key field, in a small box just under the field: beside
// it, the note would push the value editor away while the user types.
void name_taken_under_field() {
  const ImVec2 field_min = ImGui::GetItemRectMin();
  const ImVec2 field_max = ImGui::GetItemRectMax();
  ImGui::SetNextWindowPos(ImVec2(field_min.x, field_max.y + ImGui::GetStyle().ItemSpacing.y / 2));
  ImGui::BeginTooltip();
  ui::weak_label(kNameTaken, /*italic=*/true);
  ImGui::EndTooltip();
}

// A trash can drawn in the button: the font atlas holds no U+1F5D1.
void draw_trash_can(const ImVec2& min, const ImVec2& max, ImU32 colour) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const float side = std::min(max.x - min.x, max.y - min.y) * 0.6f;
  const ImVec2 centre((min.x + max.x) / 2, (min.y + max.y) / 2);
  const float left = centre.x - side / 2, right = centre.x + side / 2;
  const float top = centre.y - side / 2, bottom = centre.y + side / 2;
  const float stroke = std::max(1.0f, side / 10);
  const float lid = top + side * 0.22f;
  // Handle, lid, then the tapering body with its ribs.
  draw->AddRect(ImVec2(centre.x - side * 0.16f, top), ImVec2(centre.x + side * 0.16f, lid), colour, 0, 0, stroke);
  draw->AddLine(ImVec2(left, lid), ImVec2(right, lid), colour, stroke);
  const float inset = side * 0.12f;
  draw->AddQuad(ImVec2(left + inset, lid), ImVec2(left + inset * 1.8f, bottom), ImVec2(right - inset * 1.8f, bottom),
                ImVec2(right - inset, lid), colour, stroke);
  for (float at : {-0.14f, 0.14f}) {
    const float x = centre.x + side * at;
    draw->AddLine(ImVec2(x, lid + side * 0.16f), ImVec2(x, bottom - side * 0.14f), colour, stroke);
  }
}

}  // namespace

void key_cell(EditorState& editor, const KeyPath& path, std::string_view name, const tomledit::TableLike& siblings,
              bool is_protected, PendingEdit& edit) {
  const float start = ImGui::GetCursorPosX();
  if (is_protected) {
    ImGui::AlignTextToFramePadding();
    ui::strong_label(name);
    end_cell(start, ui::pt(kKeyCellWidth));
    return;
  }
  FocusedField& focused = editor.focused;
  const ImGuiID id = ImGui::GetID("##key");
  const bool typing = ImGui::GetActiveID() == id && focused.id == id && focused.has_text;
  std::string text = typing ? focused.text : std::string(name);
  const bool keeps = field_can_keep(name, ui::wide_characters());
  // Named apart from the value beside it, which bears the key's own name.
  const bool changed =
      ui::text_field("##key", nullptr, text, ui::pt(kKeyFieldWidth), !keeps, "Name of " + std::string(name));
  const bool active = ImGui::IsItemActive();
  if (!keeps) ui::tooltip_for_last_item(kReadOnlyText);
  const FocusChange change = follow_focus(editor, id, active, changed, text);
  if (active && !focused.table_path) {
    std::vector<std::string> table_path = path.segments();
    if (!table_path.empty()) table_path.pop_back();
    focused.table_path = std::move(table_path);
    focused.key = std::string(name);
  }
  if (change.typed) {
    const std::string& proposed = *change.typed;
    if (!proposed.empty() && proposed != name && !siblings.contains(proposed))
      edit = RenameKey{std::string(name), proposed};
  }
  if (active && focused.has_text && (focused.text.empty() || (focused.text != name && siblings.contains(focused.text))))
    name_taken_under_field();
  end_cell(start, ui::pt(kKeyCellWidth));
}

float remove_button_room() {
  const ImGuiStyle& style = ImGui::GetStyle();
  return 2 * style.FramePadding.x + ImGui::GetFrameHeight() + style.ItemSpacing.x;
}

void remove_button(const KeyPath& path, std::string_view name, PendingEdit& edit) {
  // Every bin shows the same hover text; each is called after the key it removes.
  if (ui::icon_button("##remove", "\U0001F5D1", "Remove this key", draw_trash_can, "Remove " + path.dotted()))
    edit = RemoveKey{std::string(name)};
}

void add_row(EditorState& editor, const KeyPath& path, const tomledit::TableLike& table, int kinds,
             PendingEdit& edit) {
  const ImGuiID row = ImGui::GetID("add");
  ImGui::PushID("add");
  // Every table has an add row: each is called after its table.
  const std::string where = path.dotted().empty() ? "at the top level" : "in " + path.dotted();
  const std::string row_name = "New key " + where;
  ui::TraceGroup group(ui::GroupKind::AddRow, row_name);
  AddRowDraft& draft = editor.add_rows[row];
  if (draft.kind < 0 || draft.kind >= kinds) draft.kind = 0;

  const float start = ImGui::GetCursorPosX();
  ui::text_field("##name", "add a key", draft.name, ui::pt(kKeyFieldWidth), false, row_name);
  end_cell(start, ui::pt(kKeyCellWidth));
  ui::combo("##kind picker", std::span(kOfferLabels.data(), static_cast<std::size_t>(kinds)), draft.kind,
            ui::pt(kKindPickerWidth), "Kind of the new key");

  const bool taken = table.contains(draft.name);
  const bool enabled = !draft.name.empty() && !taken;
  ImGui::SameLine();
  // "Add" empties the name; the kind stays for the next key.
  const std::string add_name = path.dotted().empty() ? "Add at the top level" : "Add to " + path.dotted();
  if (ui::button("Add", enabled, add_name)) {
    edit = AddKey{draft.name, static_cast<NewKeyKind>(draft.kind)};
    draft.name.clear();
  }
  if (taken) name_taken();
  // Only rows the user has changed are kept.
  if (draft.name.empty() && draft.kind == 0) editor.add_rows.erase(row);
  ImGui::PopID();
}

void apply_edit(tomledit::TableLike& table, const PendingEdit& edit) {
  if (const auto* remove = std::get_if<RemoveKey>(&edit)) {
    table.remove(remove->name);
  } else if (const auto* add = std::get_if<AddKey>(&edit)) {
    const int kinds = table.is_inline() ? kKindsOfInlineTables : kKindsOfTables;
    const int kind = static_cast<int>(add->kind);
    if (add->name.empty() || table.contains(add->name) || kind >= kinds) return;
    table.insert(add->name, kOffers[kind].make());
  } else if (const auto* rename = std::get_if<RenameKey>(&edit)) {
    tomledit::rename_key(table, rename->old_name, rename->new_name);
  }
}

}  // namespace tuckfold::editor
