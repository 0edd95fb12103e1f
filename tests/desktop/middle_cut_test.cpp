// Cutting a name's middle to fit its line, with each character one unit wide
// so that the widths are plain to read.
#include <gtest/gtest.h>

#include "desktop/middle_cut.hpp"

namespace {

using tuckfold::ui::cut_middle_to_fit;

// One unit per character, an escape counting as its characters.
float characters(std::string_view text) {
  float width = 0;
  for (unsigned char c : text) width += (c & 0xC0) != 0x80 ? 1.0f : 0.0f;
  return width;
}

TEST(MiddleCut, KeepsTheEndAndNeverCutsAnEscapeOrACharacter) {
  struct Case {
    std::string text;
    float width;
    std::string shown;
  };
  const Case cases[] = {
      {"short.txt", 9, "short.txt"},
      {"abcdefghij.txt", 10, "abcd\u2026j.txt"},  // half each way, the end rounded up
      {"abcdefghij.desktop", 9, "\u2026.desktop"},               // the extension before the start
      {"no-extension-at-all", 7, "no-\u2026all"},
      {"a\\u{2003}\\u{2003}\\u{2003}.pdf", 14, "a\\u{2003}\u2026.pdf"},  // escapes whole
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.txt", 7, "\xC3\xA9\xC3\xA9\u2026.txt"},
      {"abc.txt", 0, "\u2026"},
  };
  for (const Case& c : cases) {
    const std::string shown = cut_middle_to_fit(c.text, c.width, characters);
    EXPECT_EQ(shown, c.shown) << c.text;
    if (c.width > 0) {
      EXPECT_LE(characters(shown), c.width) << c.text;
    }
  }
}

}  // namespace
