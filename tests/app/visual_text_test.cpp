// Right-to-left text put in the order it is drawn, Arabic joined.
#include <gtest/gtest.h>

#include <string>

#include "lib/visual_text.hpp"

namespace {

using tuckfold::needs_visual_order;
using tuckfold::visual_order;
using tuckfold::visual_text;

// Both entry points are held to the same expected text, so neither can drift from the other.
TEST(VisualText, Orders) {
  struct Case {
    const char* what;
    // The visual string lists characters from left to right as drawn, so a Hebrew line's first
    // letter ends up last: alef, bet, space, 123 becomes 123, space, bet, alef, with the digits
    // still in reading order.
    std::string logical, visual;
  };
  const Case cases[] = {
      {"ASCII", "report 2024 (final).pdf", "report 2024 (final).pdf"},
      {"CJK and accents", "\u6F22\u5B57 caf\u00E9", "\u6F22\u5B57 caf\u00E9"},
      {"Hebrew reversed", "\u05E9\u05DC\u05D5\u05DD", "\u05DD\u05D5\u05DC\u05E9"},
      // Seen joins the lam-alef ligature, which leaves meem on its own.
      {"Arabic joined", "\u0633\u0644\u0627\u0645", "\uFEE1\uFEFC\uFEB3"},
      // Beh, yeh, teh: initial, medial, final.
      {"Arabic forms", "\u0628\u064A\u062A", "\uFE96\uFEF4\uFE91"},
      {"Hebrew inside a Latin line", "abc \u05D0\u05D1 def", "abc \u05D1\u05D0 def"},
      {"numbers keep their order in a Hebrew line", "\u05D0\u05D1 123", "123 \u05D1\u05D0"},
      {"brackets mirror in a Hebrew line", "(\u05D0\u05D1)", "(\u05D1\u05D0)"},
      {"each line its own direction", "\u05D0\u05D1\nab \u05D2\u05D3", "\u05D1\u05D0\nab \u05D3\u05D2"},
      {"empty lines kept", "\u05D0\u05D1\n\n", "\u05D1\u05D0\n\n"},
      {"invalid bytes left alone", "\u05D0\u05D1\xFF", "\u05D0\u05D1\xFF"},
      {"emoji in a Hebrew line", "\u05D0 \U0001F600", "\U0001F600 \u05D0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(visual_order(c.logical), c.visual) << c.what;
    // Fresh for each case, so nothing left from an earlier one can reach the result, and it
    // outlives the comparison below.
    std::string storage;
    EXPECT_EQ(visual_text(c.logical, storage), c.visual) << c.what;
  }
}

TEST(VisualText, OrdinaryTextIsNotCopied) {
  // Accented and CJK characters show that being outside ASCII is not enough to call for
  // reordering.
  const std::string text = "plain name \u00E9\u6F22";
  EXPECT_FALSE(needs_visual_order(text));
  std::string storage;
  // Compares addresses, not contents: an equal copy would fail here.
  EXPECT_EQ(visual_text(text, storage).data(), text.data());
  // One right-to-left letter anywhere is enough, even after Latin text.
  EXPECT_TRUE(needs_visual_order("a \u05D0"));
  EXPECT_TRUE(needs_visual_order("\u0627"));
}

}  // namespace
