// The metadata editor: one row per key, tables, arrays of tables and inline
// tables under collapsing headers, each table ending with its add row.
#include "desktop/metadata_editor.hpp"

#include <algorithm>

#include <imgui_internal.h>

#include "desktop/editor_keys.hpp"
#include "desktop/editor_state.hpp"
#include "desktop/editor_values.hpp"
#include "desktop/fields.hpp"
#include "desktop/widgets.hpp"

namespace tuckfold {

namespace {

using namespace editor;
using tomledit::Entry;
using tomledit::TableLike;
using tomledit::Value;

// Path segments the editor descends through; anything nested deeper is shown
// as its TOML text. Files come from strangers, and a row costs stack.
constexpr std::size_t kDeepestPath = 24;
constexpr float kIndent = 12;          // points, per level of headers
constexpr float kTrailingSpace = 8;    // points before the document's last comments

// The comments before an entry's key. A dotted line's comments sit before
// its first step.
std::string key_comments(const Entry& entry) {
  std::string out;
  if (!entry.dotted_path.empty()) join_comments(out, comment_lines(entry.dotted_path.front().dotted_decor().prefix()));
  join_comments(out, comment_lines(entry.key.leaf_decor().prefix()));
  return out;
}

// A header's label: the name, then the comments of the text before it.
std::string commented_label(std::string_view name, std::optional<std::string_view> formatting) {
  std::string comments;
  join_comments(comments, comment_lines(formatting));
  return header_label(name, comments);
}

// Whether a row `height` high at the cursor can be seen. A row out of sight
// only takes its room, so a frame over a large document costs little; while
// keyboard navigation looks for its next item, every row is laid out.
bool in_view(float height) {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = g.CurrentWindow;
  const float y = window->DC.CursorPos.y;
  if (g.NavAnyRequest || (y + height > window->ClipRect.Min.y && y < window->ClipRect.Max.y)) return true;
  ImGui::ItemSize(ImVec2(0, height));
  return false;
}

// The identity the current row's widgets derive from.
ImGuiID row_id() { return GImGui->CurrentWindow->IDStack.back(); }

// The body under an open header, indented.
class HeaderBody {
 public:
  HeaderBody() { ImGui::Indent(ui::pt(kIndent)); }
  ~HeaderBody() { ImGui::Unindent(ui::pt(kIndent)); }
  HeaderBody(const HeaderBody&) = delete;
  HeaderBody& operator=(const HeaderBody&) = delete;
};

class Editor {
 public:
  Editor(EditorState& editor, bool read_only) : editor_(editor), read_only_(read_only) {}

  // The key a remove button took away in this frame, if any.
  std::optional<std::string> removed() const { return removed_; }

  void table(TableLike& table, int kinds) {
    ui::TraceGroup group(ui::GroupKind::Table, path_.dotted());
    PendingEdit edit;
    for (Entry& entry : table.entries()) {
      if (entry.item.is_none()) continue;
      PathStep step(path_, entry.key.name());
      if (Value* value = entry.item.as_value()) {
        value_row(entry, *value, table, edit);
      } else if (tomledit::Table* sub = entry.item.as_table()) {
        table_entry(entry, *sub, table, edit);
      } else if (tomledit::ArrayOfTables* tables = entry.item.as_array_of_tables()) {
        array_of_tables(entry, *tables, table, edit);
      }
    }
    if (in_view(ImGui::GetFrameHeight())) add_row(editor_, path_, table, kinds, edit);
    if (read_only_) return;
    if (const auto* remove = std::get_if<RemoveKey>(&edit)) removed_ = remove->name;
    apply_edit(table, edit);
  }

 private:
  bool too_deep() const { return path_.depth() > kDeepestPath; }

  // A header whose label is made only when it is in view.
  template <class Label>
  bool header(const Label& label) {
    const ImGuiID id = ImGui::GetID("##header");
    if (!in_view(ImGui::GetFrameHeight())) return ui::header_is_open(id);
    return ui::collapsing_header(id, label());
  }

  // The row of a table, an array of tables or an inline table: where it is
  // renamed or removed.
  void own_row(std::string_view name, const TableLike& parent, PendingEdit& edit) {
    if (path_.is_protected() || !in_view(ImGui::GetFrameHeight())) return;
    ui::TraceGroup row(ui::GroupKind::Row, name);
    key_cell(editor_, path_, name, parent, false, edit);
    remove_button(path_, name, edit);
  }

  // A row whose height depends on its text: as tall as it was last time.
  template <class Draw>
  void measured_row(const Draw& draw) {
    const ImGuiID id = row_id();
    const auto known = editor_.row_heights.find(id);
    const float height = known != editor_.row_heights.end() ? known->second : ImGui::GetFrameHeight();
    if (!in_view(height)) return;
    const float top = ImGui::GetCursorPosY();
    draw();
    editor_.row_heights[id] = ImGui::GetCursorPosY() - top - ImGui::GetStyle().ItemSpacing.y;
  }

  // Beyond the depth the editor descends to: the key, and the rest as text.
  template <class Text>
  void text_row(std::string_view name, const Text& text, const TableLike& parent, PendingEdit& edit) {
    measured_row([&] {
      ui::TraceGroup row(ui::GroupKind::Row, name);
      const bool is_protected = path_.is_protected();
      key_cell(editor_, path_, name, parent, is_protected, edit);
      ui::label(text());
      if (!is_protected) {
        ImGui::SameLine();
        remove_button(path_, name, edit);
      }
    });
  }

  void table_entry(Entry& entry, tomledit::Table& sub, TableLike& parent, PendingEdit& edit) {
    const std::string_view name = entry.key.name();
    if (too_deep()) {
      text_row(name, [&] { return value_text(Value::inline_table(sub.to_inline_table())); }, parent, edit);
      return;
    }
    const bool open = header([&] { return commented_label(name, sub.decor().prefix()); });
    if (!open) return;
    HeaderBody body;
    own_row(name, parent, edit);
    table(sub, kKindsOfTables);
  }

  void array_of_tables(Entry& entry, tomledit::ArrayOfTables& tables, TableLike& parent, PendingEdit& edit) {
    const std::string_view name = entry.key.name();
    if (too_deep()) {
      text_row(name, [&] {
        tomledit::Array inline_tables;
        for (const tomledit::Table& t : tables.tables()) inline_tables.push(Value::inline_table(t.to_inline_table()));
        return value_text(Value::array(std::move(inline_tables)));
      }, parent, edit);
      return;
    }
    const bool open = header([&] { return commented_label(name, entry.key.leaf_decor().prefix()); });
    if (!open) return;
    HeaderBody body;
    own_row(name, parent, edit);
    std::size_t index = 0;
    for (tomledit::Table& element : tables.tables()) {
      const std::string position = "[" + std::to_string(index++) + "]";
      PathStep step(path_, position);
      const bool element_open = header([&] { return commented_label(position, element.decor().prefix()); });
      if (!element_open) continue;
      HeaderBody element_body;
      table(element, kKindsOfTables);
    }
  }

  void value_row(Entry& entry, Value& value, TableLike& parent, PendingEdit& edit) {
    const std::string_view name = entry.key.name();
    auto comments = [&] {
      std::string c = key_comments(entry);
      join_comments(c, comment_lines(value.decor().suffix()));
      return c;
    };
    if (tomledit::InlineTable* inline_table = value.as_inline_table()) {
      if (too_deep()) {
        text_row(name, [&] { return value_text(value); }, parent, edit);
        return;
      }
      if (!header([&] { return header_label(name, comments()); })) return;
      HeaderBody body;
      own_row(name, parent, edit);
      table(*inline_table, kKindsOfInlineTables);
      return;
    }
    auto draw = [&] {
      ui::TraceGroup row(ui::GroupKind::Row, name);
      const bool is_protected = path_.is_protected();
      key_cell(editor_, path_, name, parent, is_protected, edit);
      show_value_editor(editor_, value, path_, name, is_protected);
      const std::string text = comments();
      if (!text.empty()) {
        ImGui::SameLine();
        const float room = ImGui::GetContentRegionAvail().x - (is_protected ? 0 : remove_button_room());
        ui::weak_label_cut_at_end(comment_text(text), room);
      }
      if (!is_protected) {
        ImGui::SameLine();
        remove_button(path_, name, edit);
      }
    };
    // Every widget of a plain value's row is one frame high; an array's text
    // and a string's field may run over several lines.
    if (value.as_array() || (value.as_string() && has_lines(value))) measured_row(draw);
    else if (in_view(ImGui::GetFrameHeight())) draw();
  }

  EditorState& editor_;
  const bool read_only_;
  std::optional<std::string> removed_;
  KeyPath path_;
};

}  // namespace

std::optional<std::string> show_metadata_editor(Document& document, EditorState& state, bool read_only) {
  tomledit::Document& metadata = *document.metadata;
  begin_focus_frame(state);
  ui::TraceGroup group(ui::GroupKind::Editor, "Metadata");
  // Every control is disabled and so changes nothing; what the rows ask for
  // is not applied either.
  ImGui::BeginDisabled(read_only);
  Editor editor(state, read_only);
  editor.table(metadata.root(), kKindsOfTables);
  const std::vector<std::string> trailing = comment_lines(metadata.trailing());
  if (!trailing.empty()) {
    ImGui::Dummy(ImVec2(0, ui::pt(kTrailingSpace)));
    ui::separator();
    for (const std::string& line : trailing) ui::weak_label(comment_text(line), /*italic=*/true);
  }
  ImGui::EndDisabled();
  if (!read_only) end_focus_frame(state, metadata);
  return editor.removed();
}

}  // namespace tuckfold
