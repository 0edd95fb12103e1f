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

}  // namespace tkfd
