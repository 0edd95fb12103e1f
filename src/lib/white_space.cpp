/*
 * Trims white space from UTF-8 text by decoding one character at a time from either end, and from
 * ASCII text by a plain byte search.
 */
#include "lib/white_space.hpp"

#include "tomledit/utf8.hpp"

namespace tuckfold {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back to the first byte of the last character.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // "a" followed by U+3000 is four bytes: start steps back from 3 to 1, the decoded length 3
    // equals 4 - 1, and end becomes 1. A length that differs means malformed bytes, which end the
    // trimming.
    const tomledit::CodePoint c = tomledit::decode_utf8(text, start);
    if (c.length != end - start || !is_white_space(c.value)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const tomledit::CodePoint c = tomledit::decode_utf8(text, begin);
    if (c.length == 0 || !is_white_space(c.value)) break;
    begin += c.length;
  }
  return trim_white_space_end(text.substr(begin));
}

std::string trim_ascii_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return "";
  // A first character was found, so the last one exists too: "  ab " gives 2 and 3, hence a length
  // of 2.
  return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

}  // namespace tuckfold
