// The value editors of the metadata editor, one per TOML value type. The
// rules for the texts they show are in lib/metadata_text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/editor_state.hpp"
#include "lib/metadata_text.hpp"
#include "tomledit/tomledit.hpp"

namespace tuckfold::editor {

// The editor of one plain value (not an inline table), laid out at the
// cursor. A change replaces the value by one of the same type that keeps the
// old value's surrounding formatting. Disabled on a protected row.
// `key` names the editor for the accessibility tree; `path` leads to the
// value's row. A string holding line breaks is edited in a field of
// several lines, and keeps the form it is written in.
void show_value_editor(EditorState& editor, tomledit::Value& value, const KeyPath& path, std::string_view key,
                       bool is_protected);

// Whether the value is a string written over several lines, or holding
// line breaks: its row is as tall as its field.
bool has_lines(const tomledit::Value& value);

// The value as TOML text, trimmed; for arrays, and for anything nested deeper
// than the editor descends.
std::string value_text(const tomledit::Value& value);

}  // namespace tuckfold::editor
