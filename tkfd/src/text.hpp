// UTF-8 helpers shared by the library's text handling.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tomledit/utf8.hpp"

namespace tkfd {

using tomledit::append_utf8;
// One check of well-formed UTF-8 for the parser, this library and the application.
using tomledit::is_valid_utf8;

// Decodes one code point at `pos`, advancing it. An invalid sequence yields
// U+FFFD and skips its maximal invalid prefix, as lossy decoders do.
char32_t next_code_point(std::string_view bytes, size_t& pos);

// The character a byte stands for in IBM code page 437, the encoding of
// ZIP names that are not flagged UTF-8.
char32_t cp437_character(unsigned char b);

template <class F>
void for_each_code_point(std::string_view bytes, F&& f) {
  size_t pos = 0;
  while (pos < bytes.size()) f(next_code_point(bytes, pos));
}

}  // namespace tkfd
