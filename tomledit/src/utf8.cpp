// UTF-8 decoding shared by the parser's checks and its error frames.
#include "tomledit/utf8.hpp"

#include <cstdint>

#include "parser.hpp"

namespace tomledit {

// `pos` must lie inside `s`. Malformed input gives a default CodePoint, whose length of 0 is what
// is_valid_utf8() tests for.
CodePoint decode_utf8(std::string_view s, std::size_t pos) {
  unsigned char c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) return {c, 1};
  std::size_t len;
  std::uint32_t cp;
  // Lead bytes 0xc0 and 0xc1 could only start overlong forms, and those above 0xf4 would pass
  // 0x10ffff, so the ranges leave them out.
  if (c >= 0xc2 && c <= 0xdf) len = 2, cp = c & 0x1f;
  else if (c >= 0xe0 && c <= 0xef) len = 3, cp = c & 0x0f;
  else if (c >= 0xf0 && c <= 0xf4) len = 4, cp = c & 0x07;
  else return {};
  if (pos + len > s.size()) return {};
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[pos + k]);
    if ((cc & 0xc0) != 0x80) return {};
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (cc & 0x3f);
  }
  // Catches what the byte ranges let through, such as E0 80 80, an overlong zero.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff))) return {};
  if (cp >= 0xd800 && cp <= 0xdfff) return {};
  return {static_cast<char32_t>(cp), len};
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t len = decode_utf8(s, pos).length;
    // Without this return a length of 0 would leave `pos` where it is and the loop would not end.
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

namespace detail {

std::size_t utf8_length(std::string_view s, std::size_t pos) { return decode_utf8(s, pos).length; }

}  // namespace detail

// Does not check `c`, so the caller must rule out surrogates and values above 0x10FFFF. U+00E9
// becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace tomledit
