// Characters above U+FFFF through private-use stand-ins and back, exactly.
#include <gtest/gtest.h>

#include <string>

#include "lib/wide_characters.hpp"

namespace {

using tuckfold::WideCharacters;

// Builds only three- and four-byte forms, so c must be at least 0x800. For example, 0x1F600 gives
// F0 9F 98 80 and 0xE000 gives EE 80 80.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (c & 0x3F));
  return out;
}

// Narrowed text holds no four-byte sequence, and every private-use
// character in it is a stand-in in use.
void expect_narrow(const WideCharacters& wide, const std::string& narrow, const char* what) {
  // Adding to i keeps texts under three bytes from wrapping the unsigned size. Stepping by bytes,
  // not characters, keeps stray bytes from hiding what follows.
  for (std::size_t i = 0; i + 2 < narrow.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(narrow[i]);
    const unsigned char b1 = static_cast<unsigned char>(narrow[i + 1]);
    const unsigned char b2 = static_cast<unsigned char>(narrow[i + 2]);
    if (b >= 0xF0 && b <= 0xF4 && (b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) ADD_FAILURE() << what << ": 4-byte";
    if ((b == 0xEE || b == 0xEF) && (b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
      const char32_t c = ((b & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
      // Lead byte EF also reaches characters past the area, such as U+FE0F, which must be let
      // through.
      if (c <= WideCharacters::kLastStandIn) {
        EXPECT_NE(wide.stands_for(c), 0u) << what << ": stray private use";
      }
    }
  }
}

TEST(WideCharacters, RoundTripIsExact) {
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"ASCII", "plain text = 1"},
      {"emoji, private use and CJK side by side", "\U0001F600\uE000\u6F22\U00020000"},
      {"private use at both ends of the area", "\uE000x\uF8FF"},
      {"supplementary private use", "\U000F0000\U0010FFFD"},
      {"combining marks", "e\u0301 a\u0308\u0323"},
      {"flag of two regional indicators", "\U0001F1EB\U0001F1F7"},
      {"joined emoji with variation selector", "\U0001F469\u200D\U0001F4BB \u2764\uFE0F"},
      {"historic script", "\U00010330\U00010331"},
      {"same emoji twice", "\U0001F600 and \U0001F600"},
      {"truncated sequence before an emoji", "\xF0\x9F\U0001F600"},
      {"stray bytes", "\xFF\x80\xEE\U0001F600\xC0\xAF"},
      {"lone lead byte of a stand-in", "\xEE\x80"},
  };
  WideCharacters wide;
  for (const Case& c : cases) {
    const auto narrow = wide.narrow(c.text);
    ASSERT_TRUE(narrow.has_value()) << c.what;
    expect_narrow(wide, *narrow, c.what);
    EXPECT_EQ(wide.widen(*narrow), c.text) << c.what;
    EXPECT_EQ(wide.narrow_for_drawing(c.text), *narrow) << c.what;
  }
  EXPECT_EQ(*wide.narrow("\U0001F600"), wide.narrow("x\U0001F600")->substr(1)) << "one stand-in per character";
  EXPECT_FALSE(WideCharacters::needs_stand_ins("caf\u00E9 \u6F22\uFFFD"));
  EXPECT_TRUE(WideCharacters::needs_stand_ins("\uE123"));
}

// What an editor does: text typed between stand-ins comes back in place.
TEST(WideCharacters, EditsBetweenStandInsComeBack) {
  WideCharacters wide;
  const std::string text = "\U0001F600\uE000\u6F22";
  std::string narrow = *wide.narrow(text);
  const std::string first = *wide.narrow("\U0001F600");
  narrow.insert(first.size(), "+");
  narrow += "!";
  EXPECT_EQ(wide.widen(narrow), "\U0001F600+\uE000\u6F22!");
}

TEST(WideCharacters, RunningOutIsRefusedNotGuessed) {
  WideCharacters wide;
  std::string many;
  const std::size_t area = WideCharacters::kLastStandIn - WideCharacters::kFirstStandIn + 1;
  for (char32_t c = 0x20000; c < 0x20000 + area; ++c) many += utf8(c);
  const auto narrow = wide.narrow(many);
  ASSERT_TRUE(narrow.has_value());
  EXPECT_EQ(wide.widen(*narrow), many);
  EXPECT_EQ(wide.stand_ins_used(), area);
  EXPECT_FALSE(wide.narrow("a" + utf8(0x1F600)).has_value());
  EXPECT_EQ(wide.narrow_for_drawing("a" + utf8(0x1F600) + utf8(0x20000)), "a\uFFFD" + utf8(0xE000));
}

}  // namespace
