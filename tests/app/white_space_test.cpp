// Trimming: Unicode's white space for typed and TOML text, ASCII's for the
// output of desktop tools.
#include "lib/white_space.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tuckfold;

TEST(WhiteSpace, TrimmedByEachRuleFromTheRightEnds) {
  struct Case {
    std::string text;
    std::string unicode;      // trim_white_space
    std::string unicode_end;  // trim_white_space_end
    std::string ascii;        // trim_ascii_space
  };
  const Case cases[] = {
      {"", "", "", ""},
      {" \t\r\n\f\v", "", "", ""},
      {"  a b  ", "a b", "  a b", "a b"},
      {"\u00A0\u3000x\u2028\u0085", "x", "\u00A0\u3000x", "\u00A0\u3000x\u2028\u0085"},
      {"\u2000\u200Ax\u202F\u205F\u1680", "x", "\u2000\u200Ax", "\u2000\u200Ax\u202F\u205F\u1680"},
      // Not white space: zero-width space and joiner, the byte-order mark.
      {"\u200Bx\uFEFF", "\u200Bx\uFEFF", "\u200Bx\uFEFF", "\u200Bx\uFEFF"},
      // Bytes that are not UTF-8 are kept, and so is what they hide behind.
      {" \xC2 ", "\xC2", " \xC2", "\xC2"},
      {"x\xA0", "x\xA0", "x\xA0", "x\xA0"},
      {"\xE3\x80", "\xE3\x80", "\xE3\x80", "\xE3\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(trim_white_space(c.text), c.unicode);
    EXPECT_EQ(trim_white_space_end(c.text), c.unicode_end);
    EXPECT_EQ(trim_ascii_space(c.text), c.ascii);
  }
}

TEST(WhiteSpace, UnicodePropertyExactly) {
  const char32_t spaces[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005,
                             0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : spaces) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<uint32_t>(c);
  const char32_t others[] = {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x9F, 0xA1, 0x180E, 0x1FFF,
                             0x200B, 0x2027, 0x202A, 0x2060, 0x3001, 0xFEFF, 0x10FFFF};
  for (char32_t c : others) EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<uint32_t>(c);
}

}  // namespace
