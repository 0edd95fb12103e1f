// Well-formed UTF-8: the one check of it that the parser, the container
// library and the application all use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tomledit {

struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;  // bytes; 0 when the bytes are not well-formed UTF-8
};

// The code point whose sequence starts at `pos` (< s.size()). Overlong forms,
// surrogates, code points past U+10FFFF and cut-off sequences have length 0.
CodePoint decode_utf8(std::string_view s, std::size_t pos);

bool is_valid_utf8(std::string_view s);

// Appends the UTF-8 form of `c` (a code point up to U+10FFFF).
void append_utf8(std::string& out, char32_t c);

}  // namespace tomledit
