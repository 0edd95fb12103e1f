// The metadata editor's rules for text, apart from any widget: which lines
// of a TOML file's formatting are comments and how a row shows them, how a
// date-time typed by hand is read, and which texts a text field can hold.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/wide_characters.hpp"
#include "tomledit/datetime.hpp"

namespace tuckfold {

// The comments of a piece of formatting text (whitespace and comments around
// a key or value): each line that starts with "#" once trimmed, without the
// "#" and trimmed again. Unset text has none.
std::vector<std::string> comment_lines(std::optional<std::string_view> formatting);
// Appends `lines` to `into`, joined with single spaces.
void join_comments(std::string& into, const std::vector<std::string>& lines);

// A header's label: the name, then its joined comments after four spaces
// and "#", when there are any.
std::string header_label(std::string_view name, const std::string& comments);
// How a comment is shown on its own: "# " and its text.
std::string comment_text(std::string_view comment);

// A date-time typed by hand: the trimmed text as TOML writes it, or else with
// a one-digit hour given its leading zero (2024-05-01T9:30:00Z).
std::optional<tomledit::Datetime> parse_typed_datetime(std::string_view text);

// Whether a text field can edit `text` without losing any of it. ImGui's
// fields end text at a NUL; characters above U+FFFF, which Debian's ImGui
// holds in 16 bits, are edited as stand-ins from `stand_ins` while any are
// left.
bool field_can_keep(std::string_view text, WideCharacters& stand_ins);
// Said on hovering a field that `field_can_keep` refused.
inline constexpr const char* kReadOnlyText = "Read-only here: the text holds characters this editor cannot keep.";

}  // namespace tuckfold
