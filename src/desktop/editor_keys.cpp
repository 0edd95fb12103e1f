#include "desktop/editor_keys.hpp"

#include <imgui_internal.h>

#include "desktop/editor_state.hpp"
#include "desktop/editor_values.hpp"
#include "desktop/widgets.hpp"

namespace tuckfold::editor {

namespace {

constexpr float kKeyCellWidth = 190;   // points, at least
constexpr float kKeyFieldWidth = 162;  // points
constexpr float kKindPickerWidth = 130;

struct NewKeyKind {
  const char* shown;
};
constexpr NewKeyKind kKinds[kKindsOfTables] = {{"text"}, {"integer"}, {"float"}, {"boolean"}, {"date and time"},
                                               {"table"}};

tomledit::Item new_item(int kind) {
  switch (kind) {
    case 1: return tomledit::Value::integer(0);
    case 2: return tomledit::Value::floating(0.0);
    case 3: return tomledit::Value::boolean(false);
    case 4: return tomledit::Value::datetime(*tomledit::parse_datetime("1970-01-01T00:00:00Z"));
    case 5: return tomledit::Table::new_table();
    default: return tomledit::Value::string("");
  }
}

void trace(ui::ItemKind kind, std::string text, bool enabled = true) {
  ui::TracedItem item;
  item.kind = kind;
  item.text = std::move(text);
  item.enabled = enabled;
  ui::trace_last_item(std::move(item));
}

// Starts the next widget at least `width` after `start_x` on the same line.
void end_cell(float start_x, float width) {
  ImGui::SameLine();
  if (ImGui::GetCursorPosX() < start_x + width) ImGui::SetCursorPosX(start_x + width);
}

void name_taken() {
  ImGui::SameLine();
  ui::weak_label("name taken", /*italic=*/true);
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

void key_cell(std::string_view name, const tomledit::TableLike& siblings, bool is_protected, PendingEdit& edit) {
  const float start = ImGui::GetCursorPosX();
  if (is_protected) {
    ImGui::AlignTextToFramePadding();
    ui::strong_label(name);
    end_cell(start, ui::pt(kKeyCellWidth));
    return;
  }
  FocusedField& focused = state().focused;
  const ImGuiID id = ImGui::GetID("##key");
  const bool typing = ImGui::GetActiveID() == id && focused.id == id && focused.has_text;
  std::string text = typing ? focused.text : std::string(name);
  const bool keeps = field_can_keep(name);
  const bool changed = text_field("##key", nullptr, text, ui::pt(kKeyFieldWidth), !keeps);
  const bool active = ImGui::IsItemActive();
  trace(ui::ItemKind::Input, text);
  if (!keeps) ui::tooltip_for_last_item(kReadOnlyText);
  const FocusChange change = follow_focus(id, active, changed, text);
  if (change.typed) {
    const std::string& proposed = *change.typed;
    if (!proposed.empty() && proposed != name && !siblings.contains(proposed))
      edit = RenameKey{std::string(name), proposed};
  }
  if (active && focused.has_text && (focused.text.empty() || (focused.text != name && siblings.contains(focused.text))))
    name_taken();
  end_cell(start, ui::pt(kKeyCellWidth));
}

float remove_button_room() {
  const ImGuiStyle& style = ImGui::GetStyle();
  return 2 * style.FramePadding.x + ImGui::GetFrameHeight() + style.ItemSpacing.x;
}

void remove_button(std::string_view name, PendingEdit& edit) {
  const float side = ImGui::GetFrameHeight();
  const bool clicked = ImGui::Button("##remove", ImVec2(side, side));
  draw_trash_can(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), ImGui::GetColorU32(ImGuiCol_Text));
  trace(ui::ItemKind::Other, "\U0001F5D1");
  ui::tooltip_for_last_item("Remove this key");
  if (clicked) edit = RemoveKey{std::string(name)};
}

void add_row(const tomledit::TableLike& table, int kinds, PendingEdit& edit) {
  EditorState& editor = state();
  const ImGuiID row = ImGui::GetID("add");
  ImGui::PushID("add");
  // The kind lives in the window's own storage; the picker's list is a
  // window of its own, so the storage is taken before it opens.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID kind_id = ImGui::GetID("kind");
  int kind = storage->GetInt(kind_id, 0);
  if (kind < 0 || kind >= kinds) kind = 0;

  const float start = ImGui::GetCursorPosX();
  auto stored = editor.add_names.find(row);
  std::string name = stored != editor.add_names.end() ? stored->second : std::string();
  if (text_field("##name", "add a key", name, ui::pt(kKeyFieldWidth))) editor.add_names[row] = name;
  trace(ui::ItemKind::Input, name);
  end_cell(start, ui::pt(kKeyCellWidth));

  const ImVec2 picker_at = ImGui::GetCursorScreenPos();
  const ImGuiID picker_id = ImGui::GetID("##kind picker");
  ImGui::SetNextItemWidth(ui::pt(kKindPickerWidth));
  const bool open = ImGui::BeginCombo("##kind picker", kKinds[kind].shown);
  if (!open) {
    trace(ui::ItemKind::Input, kKinds[kind].shown);
  } else {
    // The open list replaced the last item; trace the picker itself.
    ImGuiContext& g = *GImGui;
    const ImGuiLastItemData list = g.LastItemData;
    g.LastItemData.ID = picker_id;
    g.LastItemData.Rect = ImRect(picker_at, ImVec2(picker_at.x + ui::pt(kKindPickerWidth),
                                                   picker_at.y + ImGui::GetFrameHeight()));
    trace(ui::ItemKind::Input, kKinds[kind].shown);
    g.LastItemData = list;
    for (int code = 0; code < kinds; ++code) {
      if (ImGui::Selectable(kKinds[code].shown, code == kind)) {
        kind = code;
        storage->SetInt(kind_id, code);
      }
      trace(ui::ItemKind::Other, kKinds[code].shown);
    }
    ImGui::EndCombo();
  }

  const bool taken = table.contains(name);
  const bool enabled = !name.empty() && !taken;
  ImGui::SameLine();
  ImGui::BeginDisabled(!enabled);
  const bool add = ImGui::Button("Add");
  ImGui::EndDisabled();
  trace(ui::ItemKind::Other, "Add", enabled);
  if (add && enabled) {
    edit = AddKey{name, kind};
    editor.add_names.erase(row);
  }
  if (taken) name_taken();
  ImGui::PopID();
}

void apply_edit(tomledit::TableLike& table, const PendingEdit& edit) {
  if (const auto* remove = std::get_if<RemoveKey>(&edit)) {
    table.remove(remove->name);
  } else if (const auto* add = std::get_if<AddKey>(&edit)) {
    const int kinds = table.is_inline() ? kKindsOfInlineTables : kKindsOfTables;
    if (add->name.empty() || table.contains(add->name) || add->kind < 0 || add->kind >= kinds) return;
    table.insert(add->name, new_item(add->kind));
  } else if (const auto* rename = std::get_if<RenameKey>(&edit)) {
    tomledit::rename_key(table, rename->old_name, rename->new_name);
  }
}

}  // namespace tuckfold::editor
