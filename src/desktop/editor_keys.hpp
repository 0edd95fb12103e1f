// Structural changes of the metadata editor: renaming a key in its key field,
// removing it with its remove button, adding one through a table's add row.
// Each table collects at most one change while its rows are laid out and
// applies it after its add row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "desktop/editor_state.hpp"
#include "tomledit/tomledit.hpp"

namespace tuckfold::editor {

struct RemoveKey {
  std::string name;
};
struct RenameKey {
  std::string old_name;
  std::string new_name;
};
// What an add row makes. Inline tables offer all but Table.
enum class NewKeyKind : uint8_t { Text, Integer, Float, Boolean, DateTime, Table };
inline constexpr int kKindsOfTables = 6;
inline constexpr int kKindsOfInlineTables = 5;

struct AddKey {
  std::string name;
  NewKeyKind kind = NewKeyKind::Text;
};

// The one change a table collects in a frame; a later request replaces an
// earlier one.
using PendingEdit = std::variant<std::monostate, RemoveKey, RenameKey, AddKey>;

// The key cell at the start of a row: the key's name in strong text on a
// protected row, else a field that proposes a rename when it loses focus.
// `siblings` is the table that holds the key; `path` leads to the key.
void key_cell(EditorState& editor, const KeyPath& path, std::string_view name, const tomledit::TableLike& siblings,
              bool is_protected, PendingEdit& edit);

// Room the remove button takes at the end of a row, spacing before it included.
float remove_button_room();
// The "🗑" button, called after the key `path` leads to; a click asks to remove `name`.
void remove_button(const KeyPath& path, std::string_view name, PendingEdit& edit);

// The add row after the last entry of the table `path` leads to, offering the
// first `kinds` kinds.
void add_row(EditorState& editor, const KeyPath& path, const tomledit::TableLike& table, int kinds,
             PendingEdit& edit);

// Carries out the change; one that no longer fits the table changes nothing.
void apply_edit(tomledit::TableLike& table, const PendingEdit& edit);

}  // namespace tuckfold::editor
