// The one check of well-formed UTF-8: what it accepts and where it stops.
#include "tomledit/utf8.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, WellFormedSequencesOnly) {
  struct Case {
    const char* what;
    std::string bytes;
    bool valid;
  };
  // The string with NUL gives its length, as a plain literal would end at the zero byte. The
  // overlong rows spell values that fit a shorter form: C1 BF would be 0x7F, E0 9F BF 0x7FF and F0
  // 8F BF BF 0xFFFF. ED A0 80 would be the surrogate D800, and F4 90 80 80 would be 0x110000, one
  // past the last code point.
  const Case cases[] = {
      {"empty", "", true},
      {"ASCII with NUL", std::string("a\0b", 3), true},
      {"two, three and four bytes", "\u00e9\u20ac\U0001F5D1", true},
      {"edges of the ranges", "\u0080\u07FF\u0800\uD7FF\uE000\uFFFF\U00010000\U0010FFFF", true},
      {"a real U+FFFD", "\xEF\xBF\xBD", true},
      {"lone continuation", "\x80", false},
      {"overlong two bytes", "\xC0\xAF", false},
      {"overlong two bytes, highest", "\xC1\xBF", false},
      {"overlong three bytes", "\xE0\x9F\xBF", false},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
      {"lead byte F5", "\xF5\x80\x80\x80", false},
      {"cut short at the end", "ab\xE2\x82", false},
      {"continuation missing in the middle", "\xE2\x82z", false},
      {"byte FF", "\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(tomledit::is_valid_utf8(c.bytes), c.valid) << c.what;
}

TEST(Utf8, DecodesOneCodePointAndItsLength) {
  struct Case {
    std::string bytes;
    // A byte offset, not a count of characters; it must point at a lead byte for decoding to
    // succeed.
    size_t pos;
    char32_t value;
    size_t length;
  };
  const Case cases[] = {
      {"a", 0, U'a', 1},
      {"x\u00e9", 1, 0xE9, 2},
      {"\u20ac", 0, 0x20AC, 3},
      {"\U0001F5D1", 0, 0x1F5D1, 4},
      {"\xE2\x82", 0, 0, 0},  // cut short
      {"\xC0\x80", 0, 0, 0},  // overlong NUL
  };
  for (const Case& c : cases) {
    const tomledit::CodePoint got = tomledit::decode_utf8(c.bytes, c.pos);
    EXPECT_EQ(got.length, c.length) << testing::PrintToString(c.bytes);
    // Length 0 is how the decoder reports a malformed sequence. The value is then left unchecked,
    // so the test promises nothing about it.
    if (c.length) {
      EXPECT_EQ(got.value, c.value) << testing::PrintToString(c.bytes);
    }
  }
}

}  // namespace
