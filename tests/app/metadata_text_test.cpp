// The metadata editor's text rules without a window: which formatting lines
// are comments, how rows label them, how a typed date-time is read, and
// which texts a field can hold.
#include "lib/metadata_text.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tuckfold;

// Trimming comes first, so an indented hash still starts a comment. Only the first hash is removed
// and the rest is trimmed again: "## twice" becomes "# twice", and a bare "#" still counts, as an
// empty comment.
TEST(CommentLines, EachLineThatStartsWithAHashOnceTrimmed) {
  struct Case {
    const char* what;
    std::optional<std::string_view> formatting;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"unset formatting", std::nullopt, {}},
      {"blank formatting", "\n  \n", {}},
      {"one comment", "# the size\n", {"the size"}},
      {"text after the hash trimmed", "#   spaced   \n", {"spaced"}},
      {"lines without a hash left out", "\n# a\n\n   \n# b\n", {"a", "b"}},
      {"indented comment", "\t  # indented\n", {"indented"}},
      {"Windows line ends", "# a\r\n# b\r\n", {"a", "b"}},
      {"no final line end", "  # last", {"last"}},
      {"a second hash is text", "## twice\n", {"# twice"}},
      {"a bare hash is an empty comment", "#\n", {""}},
      {"Unicode spaces trimmed", "\u3000#\u00A0wide\u2003\n", {"wide"}},
      {"a hash later in the line is no comment", "x # y\n", {}},
      {"a value's suffix", "  # in bytes", {"in bytes"}},
  };
  for (const Case& c : cases) EXPECT_EQ(comment_lines(c.formatting), c.lines) << c.what;
}

TEST(CommentLabels, JoinedWithSpacesAndShownAfterTheName) {
  // Carried through the three calls on purpose: join_comments appends to what is there. An empty
  // list adds nothing, and a space goes in only between texts, so "the size" then "in", "bytes"
  // gives "the size in bytes" with no leading space.
  std::string joined;
  join_comments(joined, {});
  EXPECT_EQ(joined, "");
  join_comments(joined, {"the size"});
  join_comments(joined, {"in", "bytes"});
  EXPECT_EQ(joined, "the size in bytes");

  // An empty comment drops the separator and the hash from the label, while comment_text still
  // gives "# " for one.
  EXPECT_EQ(header_label("payload", ""), "payload");
  EXPECT_EQ(header_label("[1]", "second bin"), "[1]    # second bin");
  EXPECT_EQ(comment_text("in bytes"), "# in bytes");
  EXPECT_EQ(comment_text(""), "# ");
}

TEST(TypedDatetime, ReadTrimmedAndWithAOneDigitHourRepaired) {
  struct Case {
    const char* typed;
    // The re-rendered value, not the typed text: " 2024-05-01 7:05:00 " comes back with a T as
    // separator and the hour padded to 07.
    std::optional<std::string> stored;  // as the document would render it
  };
  const Case cases[] = {
      {"2024-05-01T09:30:00Z", "2024-05-01T09:30:00Z"},
      {"  2024-05-01T09:30:00Z\u00A0", "2024-05-01T09:30:00Z"},
      {"2024-05-01T9:30:00Z", "2024-05-01T09:30:00Z"},
      {"9:30:00", "09:30:00"},
      {" 2024-05-01 7:05:00 ", "2024-05-01T07:05:00"},
      {"2024-05-01", "2024-05-01"},
      {"2024-05-01T930", std::nullopt},
      {"2024-05-01T123:30:00Z", std::nullopt},  // three digits before ":" are not repaired
      {"2024-05-01T:30:00Z", std::nullopt},     // no digit before ":"
      {"T9:3:00", std::nullopt},                // only the hour is repaired
      {"", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_typed_datetime(c.typed);
    // ASSERT rather than EXPECT, because the dereference of c.stored below relies on both sides
    // agreeing that there is a value.
    ASSERT_EQ(parsed.has_value(), c.stored.has_value()) << c.typed;
    if (parsed) {
      EXPECT_EQ(parsed->to_string(), *c.stored) << c.typed;
    }
  }
}

TEST(FieldCanKeep, RefusesNulAndCharactersBeyondTheStandIns) {
  // More distinct characters above U+FFFF than there are stand-ins.
  std::string flood;
  // Encodes each code point by hand as four UTF-8 bytes; U+20000 becomes F0 A0 80 80.
  for (char32_t c = 0x20000; c < 0x20000 + 7000; ++c) {
    flood += static_cast<char>(0xF0 | (c >> 18));
    flood += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    flood += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    flood += static_cast<char>(0x80 | (c & 0x3F));
  }
  struct Case {
    std::string text;
    bool keeps;
  };
  // The text with a NUL is built with an explicit length of 3, since a plain literal would end at
  // "a".
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"caf\u00e9 \u2026 \uFFFD", true},
      {std::string("a\0b", 3), false},
      {"emoji \U0001F5D1 and private use \uE000", true},
      {flood, false},
  };
  for (const Case& c : cases) {
    // A new object for each case, so that characters met in one text cannot count against the
    // next.
    WideCharacters stand_ins;
    // The failure message is cut to 40 bytes because the flood is 7000 characters of four bytes
    // each.
    EXPECT_EQ(field_can_keep(c.text, stand_ins), c.keeps) << c.text.substr(0, 40);
  }
}

}  // namespace
