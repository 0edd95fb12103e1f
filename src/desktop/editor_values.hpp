// The value editors of the metadata editor, one per TOML value type, and the
// texts they show: comment lines and date-times typed by hand.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tomledit/tomledit.hpp"

namespace tuckfold::editor {

// The comments of a piece of formatting text (whitespace and comments around
// a key or value): each line that starts with "#" once trimmed, without the
// "#" and trimmed again. Unset text has none.
std::vector<std::string> comment_lines(std::optional<std::string_view> formatting);
// Appends `lines` to `into`, joined with single spaces.
void join_comments(std::string& into, const std::vector<std::string>& lines);

// `text` without leading and trailing Unicode white space.
std::string_view trim(std::string_view text);

// A date-time typed by hand: the trimmed text as TOML writes it, or else with
// a one-digit hour given its leading zero (2024-05-01T9:30:00Z).
std::optional<tomledit::Datetime> parse_typed_datetime(std::string_view text);

// The editor of one plain value (not an inline table), laid out at the
// cursor. A change replaces the value by one of the same type that keeps the
// old value's surrounding formatting. Disabled on a protected row.
// `key` names the editor for the accessibility tree.
void show_value_editor(tomledit::Value& value, std::string_view key, bool is_protected);

// A single-line text field over `text`, `width` wide, identified by `id`
// (a "##" label: nothing of it is shown); `hint` shows while it is empty.
// `name` says what the field is where its text does not (a value: its key).
// Returns whether the text changed in this frame.
bool text_field(const char* id, const char* hint, std::string& text, float width, bool read_only = false,
                std::string_view name = {});

// Whether a text field can edit `text` without losing any of it. ImGui's
// fields end text at a NUL; characters above U+FFFF, which Debian's ImGui
// holds in 16 bits, are edited as stand-ins while any are left.
bool field_can_keep(std::string_view text);
// Said on hovering a field that `field_can_keep` refused.
inline constexpr const char* kReadOnlyText = "Read-only here: the text holds characters this editor cannot keep.";

// The value as TOML text, trimmed; for arrays, and for anything nested deeper
// than the editor descends.
std::string value_text(const tomledit::Value& value);

}  // namespace tuckfold::editor
