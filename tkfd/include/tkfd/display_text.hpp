// How values from a file appear inside the library's sentences.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace tkfd {

// The one quoted form of values inside sentences: double quotes, escaped
// quote, backslash and control characters, \u{..} for what is not printable.
std::string quoted(std::string_view text);

// Valid UTF-8 as is; invalid sequences become U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The text form of a path in messages.
std::string display_path(std::string_view path);

// A text either lent unchanged or rebuilt with escapes; lending copies nothing.
class DisplayText {
 public:
  explicit DisplayText(std::string_view borrowed) : v_(borrowed) {}
  explicit DisplayText(std::string owned) : v_(std::move(owned)) {}
  std::string_view view() const {
    if (auto* s = std::get_if<std::string>(&v_)) return *s;
    return std::get<std::string_view>(v_);
  }
  std::string str() const { return std::string(view()); }
  bool is_borrowed() const { return std::holds_alternative<std::string_view>(v_); }
  bool operator==(std::string_view other) const { return view() == other; }

 private:
  std::variant<std::string_view, std::string> v_;
};

// Doubles backslashes and writes bidirectional formatting characters as
// \u{XXXX}, so that a name from a container cannot disguise itself on screen.
DisplayText escape_for_display(std::string_view text);

// The form in which a name (a payload's, or a path ending in one) is shown
// whole: escape_for_display's escapes, and besides, every character that
// draws as nothing or as blank space is written as \u{XXXX}. These are the
// control and format characters, white space other than a space between two
// other characters, and default-ignorable and unassigned code points, so that
// a name cannot push its real end out of sight.
DisplayText escape_name_for_display(std::string_view text);

// A path inside a sentence, shown as names are: display_path's text with
// escape_name_for_display's escapes, so that a newline or a control
// character in it can neither forge a line of output nor reach the terminal.
std::string shown_path(std::string_view path);

// Whether escape_name_for_display spells out a character of `text` that
// would otherwise show as nothing or as blank space.
bool has_hidden_characters(std::string_view text);

}  // namespace tkfd
