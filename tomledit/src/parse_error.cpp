// The message of a refused document: where, the line with carets under the
// culprit (shown so that no character of it can drive or reorder the
// terminal), and why.
#include <algorithm>
#include <cstdio>

#include "parser.hpp"

namespace tomledit::detail {

namespace {

// Decodes the code point count of s[from, to), counting an invalid byte as
// one character.
std::size_t char_count(std::string_view s, std::size_t from, std::size_t to) {
  std::size_t count = 0;
  while (from < to) {
    std::size_t len = utf8_length(s, from);
    from += len ? len : 1;
    ++count;
  }
  return count;
}

// Whether the frame shows code point `cp` escaped: controls (C0 but the tab,
// DEL, C1) could drive the terminal the frame is printed on, and
// bidirectional formatting characters could reorder the line on screen.
bool shown_escaped(std::uint32_t cp) {
  return (cp < 0x20 && cp != '\t') || (cp >= 0x7f && cp <= 0x9f) || cp == 0x061c || cp == 0x200e || cp == 0x200f ||
         (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

// Appends the character at s[j] as the frame shows it and returns the number
// of bytes it takes in `s`; `width` gets the number of characters appended.
std::size_t show_char(std::string& out, std::string_view s, std::size_t j, std::size_t& width) {
  std::size_t len = utf8_length(s, j);
  if (len == 0) {
    out += "\xEF\xBF\xBD";
    width = 1;
    return 1;
  }
  std::uint32_t cp = static_cast<unsigned char>(s[j]);
  if (len > 1) {
    cp &= 0x7fu >> len;
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[j + k]) & 0x3f);
  }
  if (shown_escaped(cp)) {
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "\\u{%04X}", static_cast<unsigned>(cp));
    out.append(buf, static_cast<std::size_t>(n));
    width = static_cast<std::size_t>(n);
  } else {
    out.append(s.data() + j, len);
    width = 1;
  }
  return len;
}

}  // namespace

ParseError make_error(std::string_view s, std::size_t pos, std::size_t len, std::string reason) {
  if (pos > s.size()) pos = s.size();
  std::size_t line = 1, line_start = 0;
  for (std::size_t j = 0; j < pos; ++j)
    if (s[j] == '\n') ++line, line_start = j + 1;
  std::size_t line_end = s.find('\n', line_start);
  if (line_end == std::string_view::npos) line_end = s.size();
  if (line_end > line_start && s[line_end - 1] == '\r' && line_end - 1 >= pos) --line_end;
  std::size_t column = char_count(s, line_start, pos) + 1;
  std::size_t span_end = std::min(pos + std::max<std::size_t>(len, 1), line_end);

  // The carets go under the characters as shown, escapes included.
  std::string shown;
  std::size_t lead = 0, carets = 0;
  for (std::size_t j = line_start; j < line_end;) {
    std::size_t width;
    std::size_t at = j;
    j += show_char(shown, s, j, width);
    if (at < pos) lead += width;
    else if (at < span_end) carets += width;
  }
  if (carets == 0) carets = 1;
  std::string num = std::to_string(line);
  std::string pad(num.size() + 1, ' ');
  ParseError e;
  e.line = line;
  e.column = column;
  e.reason = reason;
  e.frame = "TOML parse error at line " + num + ", column " + std::to_string(column) + "\n" + pad + "|\n" + num +
            " | " + shown + "\n" + pad + "|" + std::string(lead + 1, ' ') + std::string(carets, '^') + "\n" +
            reason + "\n";
  return e;
}

}  // namespace tomledit::detail
