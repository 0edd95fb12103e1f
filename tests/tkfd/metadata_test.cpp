/*
 * Checks metadata text on its way in, from TOML to a version and payload name, and on its way back
 * out, when the payload name is replaced. Between the two it pins which payload names are accepted
 * and how names are escaped before being shown. Most tests are tables of cases in which one input
 * breaks several rules at once, so the expected result also fixes the order of the checks. Error
 * sentences are compared whole, so rewording one in the library means changing it here too.
 */
#include "tkfd/metadata.hpp"

#include <gtest/gtest.h>

#include "tkfd/display_text.hpp"

namespace {

// What parse_metadata makes of `text`: "version|file" or the sentence.
std::string parsed(std::string_view text) {
  auto r = tkfd::parse_metadata(text);
  // Success and failure both become one string, so a table needs a single expected column for
  // either outcome.
  if (!r) return r.error().message();
  return r->version + "|" + r->payload_file;
}

TEST(ParseMetadata, RequiredKeysInOrder) {
  struct Case {
    std::string text, expected;
  };
  // The version is looked up before the payload: the empty text lacks both keys, yet only
  // `tuckfold_version` is reported. A version under `[sub]` does not count. A `payload` that is a
  // string or an array of tables is reported as a missing `payload.file`, while a `file` that
  // exists with another type is reported as not a string.
  const std::vector<Case> cases = {
      {"tuckfold_version = \"1.0\"\n[payload]\nfile = \"a.txt\"\n", "1.0|a.txt"},
      {"tuckfold_version = '2.0'\npayload.file = 'b'\n", "2.0|b"},
      {"tuckfold_version = \"1.0\"\npayload = { file = \"c\" }\n", "1.0|c"},
      {"\xFF\xFE", "\"tuckfold.metadata.toml\" is not UTF-8 (SPEC 2.2)"},
      {"", "the metadata has no `tuckfold_version` key (SPEC 2.2)"},
      {"tuckfold_version = 1.0\n", "the metadata's `tuckfold_version` is not a string (SPEC 2.2)"},
      {"[tuckfold_version]\n", "the metadata's `tuckfold_version` is not a string (SPEC 2.2)"},
      {"tuckfold_version = \"1.0\"\n", "the metadata has no `payload.file` key (SPEC 2.2)"},
      {"tuckfold_version = \"1.0\"\npayload = \"x\"\n", "the metadata has no `payload.file` key (SPEC 2.2)"},
      {"tuckfold_version = \"1.0\"\n[[payload]]\nfile = \"x\"\n", "the metadata has no `payload.file` key (SPEC 2.2)"},
      {"tuckfold_version = \"1.0\"\n[payload]\n", "the metadata has no `payload.file` key (SPEC 2.2)"},
      {"tuckfold_version = \"1.0\"\n[payload]\nfile = [\"x\"]\n",
       "the metadata's `payload.file` is not a string (SPEC 2.2)"},
      {"tuckfold_version = \"1.0\"\n[payload.file]\n", "the metadata's `payload.file` is not a string (SPEC 2.2)"},
      {"[sub]\ntuckfold_version = \"1.0\"\n", "the metadata has no `tuckfold_version` key (SPEC 2.2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.expected) << c.text;
}

TEST(ParseMetadata, ParseErrorIsFramed) {
  EXPECT_EQ(parsed("a = 1\nb = \n"),
            "\"tuckfold.metadata.toml\" is not a valid TOML document (SPEC 2.2): " +
                std::get<tomledit::ParseError>(tomledit::Document::parse("a = 1\nb = \n")).message());
  // The excerpt must begin exactly where the frame's sentence ends, so the expected position is
  // that sentence's length. In `b = ` the value is missing after four characters, hence column 5
  // and a caret under the fifth column.
  EXPECT_EQ(parsed("a = 1\nb = \n").find("TOML parse error at line 2, column 5\n  |\n2 | b = \n  |     ^\n"),
            std::string("\"tuckfold.metadata.toml\" is not a valid TOML document (SPEC 2.2): ").size());
}

TEST(PayloadName, RulesInOrder) {
  using K = tkfd::PayloadNameError;
  struct Case {
    std::string name;
    std::optional<K> expected;
  };
  // Names that break several rules show which is tested first: separators, then the colon, then
  // control characters. `a\x1f\x7f` holds two control characters and reports the first. The
  // reserved metadata name is matched with its case, so `Tuckfold.metadata.toml` passes, and three
  // dots are an ordinary name.
  const std::vector<Case> cases = {
      {"", K{K::Empty}},
      {".", K{K::DotName}},
      {"..", K{K::DotName}},
      {"a/b", K{K::Separator, U'/'}},
      {"a\\b/c", K{K::Separator, U'/'}},  // the slash is looked for first
      {"a\\b", K{K::Separator, U'\\'}},
      {"c:x", K{K::Colon}},
      {"c:\tx", K{K::Colon}},  // the colon before control characters
      {"a\tb", K{K::ControlCharacter, 0x09}},
      {"a\x1f\x7f", K{K::ControlCharacter, 0x1F}},
      {"del\x7f", K{K::ControlCharacter, 0x7F}},
      {"tuckfold.metadata.toml", K{K::MetadataName}},
      {"Tuckfold.metadata.toml", std::nullopt},
      {"...", std::nullopt},
      {" leading space", std::nullopt},
      {".profile", std::nullopt},
      {"caf\xC3\xA9.txt", std::nullopt},
      {"\xC2\x85", std::nullopt},  // C1 controls are allowed
  };
  for (const auto& c : cases) EXPECT_EQ(tkfd::check_payload_name(c.name), c.expected) << c.name;
}

TEST(EscapeForDisplay, BackslashesAndBidiControls) {
  const std::string plain = "report (final).pdf";
  auto same = tkfd::escape_for_display(plain);
  EXPECT_TRUE(same.is_borrowed());
  // Equal pointers prove that the view points into `plain` itself, so the caller's string has to
  // outlive a borrowed result.
  EXPECT_EQ(same.view().data(), plain.data()) << "nothing to escape must copy nothing";

  EXPECT_EQ(tkfd::escape_for_display("evil\xE2\x80\xAEtxt.exe").str(), "evil\\u{202E}txt.exe");
  EXPECT_EQ(tkfd::escape_for_display("a\\b").str(), "a\\\\b");
  EXPECT_EQ(tkfd::escape_for_display("\xD8\x9C\xE2\x80\x8E\xE2\x81\xA9x").str(), "\\u{061C}\\u{200E}\\u{2069}x");
  EXPECT_EQ(tkfd::escape_for_display("\xE2\x80\xAF").str(), "\xE2\x80\xAF");  // U+202F is not a bidi control
}

// Names shown whole: nothing that draws as nothing or as blank space may
// stand in them, so the end of the name is where it appears to be.
TEST(EscapeNameForDisplay, SpellsOutWhatWouldShowAsNothingOrBlank) {
  struct Case {
    std::string name, shown;
    // A doubled backslash does not count as hidden: `a\b` changes when shown, yet is expected to
    // be false here.
    bool hidden;
  };
  const std::string em_spaces = "\xE2\x80\x83\xE2\x80\x83";
  // One space between visible characters stays as it is, but a leading or trailing space is
  // spelled out, and in a run each space is. Some literals are split, as in `"\x9B" "2J"`, because
  // a hex escape would otherwise swallow the hex digits that follow it.
  const std::vector<Case> cases = {
      {"Invoice 2024.pdf", "Invoice 2024.pdf", false},
      {"caf\xC3\xA9 \xE2\x80\x94 r\xC3\xA9sum\xC3\xA9.txt", "caf\xC3\xA9 \xE2\x80\x94 r\xC3\xA9sum\xC3\xA9.txt", false},
      {"a\\b", "a\\\\b", false},
      {"Invoice.pdf" + em_spaces + ".desktop", "Invoice.pdf\\u{2003}\\u{2003}.desktop", true},
      {"a  b", "a\\u{0020}\\u{0020}b", true},   // a run of spaces
      {" lead", "\\u{0020}lead", true},
      {"trail ", "trail\\u{0020}", true},
      {"nb\xC2\xA0sp", "nb\\u{00A0}sp", true},              // no-break space
      {"x\xE2\x80\xAFy", "x\\u{202F}y", true},              // narrow no-break space
      {"csi\xC2\x9B" "2J", "csi\\u{009B}2J", true},            // C1 control
      {"nel\xC2\x85", "nel\\u{0085}", true},
      {"tab\tx", "tab\\u{0009}x", true},
      {"z\xE2\x80\x8Bw", "z\\u{200B}w", true},              // zero width space
      {"soft\xC2\xADhyphen", "soft\\u{00AD}hyphen", true},   // format character
      {"evil\xE2\x80\xAEtxt.exe", "evil\\u{202E}txt.exe", true},
      {"h\xE3\x85\xA4" "f", "h\\u{3164}f", true},              // Hangul filler, drawn blank
      {"b\xE2\xA0\x80" "b", "b\\u{2800}b", true},              // braille blank
      {"line\xE2\x80\xA8sep", "line\\u{2028}sep", true},
      {"tag\xF3\xA0\x80\x81", "tag\\u{E0001}", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tkfd::escape_name_for_display(c.name).str(), c.shown) << c.name;
    EXPECT_EQ(tkfd::has_hidden_characters(c.name), c.hidden) << c.name;
  }
  const std::string plain = "report (final).pdf";
  EXPECT_EQ(tkfd::escape_name_for_display(plain).view().data(), plain.data()) << "nothing to escape must copy nothing";
}

// `text` must be valid TOML: on a parse error the variant holds the other type and `std::get`
// throws.
tomledit::Document doc(std::string_view text) { return std::get<tomledit::Document>(tomledit::Document::parse(text)); }

TEST(WithPayloadFile, KeepsEverythingElse) {
  struct Case {
    std::string text, name, expected;
  };
  // A replaced value is written in double quotes whatever quotes it had, while comments, spacing
  // and neighbouring keys stay. If the name is already right nothing is rewritten, so `'same'`
  // keeps its single quotes. A value that is not a string, such as 3, is replaced too.
  const std::vector<Case> cases = {
      {"# top\ntuckfold_version = \"1.0\"\n\n[payload]\nfile = \"old.txt\"   # the payload\nsize = 3\n", "new.txt",
       "# top\ntuckfold_version = \"1.0\"\n\n[payload]\nfile = \"new.txt\"   # the payload\nsize = 3\n"},
      {"tuckfold_version = \"1.0\"\npayload = { file = 'old', x = 1 }\n", "n\xC3\xA9w",
       "tuckfold_version = \"1.0\"\npayload = { file = \"n\xC3\xA9w\", x = 1 }\n"},
      {"tuckfold_version = \"1.0\"\n[payload]\nfile = 'same'  # c\n", "same",
       "tuckfold_version = \"1.0\"\n[payload]\nfile = 'same'  # c\n"},
      {"tuckfold_version = \"1.0\"\n[payload]\nfile = 3\n", "x", "tuckfold_version = \"1.0\"\n[payload]\nfile = \"x\"\n"},
  };
  for (const auto& c : cases) {
    auto r = tkfd::with_payload_file(doc(c.text), c.name);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(*r, c.expected);
  }
}

TEST(WithPayloadFile, CreatesTheTableAndRefusesNonTables) {
  auto created = tkfd::with_payload_file(doc("tuckfold_version = \"1.0\"\n"), "a.txt");
  ASSERT_TRUE(created.ok());
  // Reading the result back checks the new name without fixing how the added table is spelled;
  // only the untouched first line is compared as text, by the `rfind` at position 0 below.
  auto reparsed = tkfd::parse_metadata(*created);
  ASSERT_TRUE(reparsed.ok()) << *created;
  EXPECT_EQ(reparsed->payload_file, "a.txt");
  EXPECT_EQ(created->rfind("tuckfold_version = \"1.0\"\n", 0), 0u);

  const auto original = doc("tuckfold_version = \"1.0\"\npayload = \"x\"\n");
  auto refused = tkfd::with_payload_file(original, "a.txt");
  ASSERT_FALSE(refused.ok());
  // The same text given to `parse_metadata` is reported as a missing `payload.file`; here the
  // obstacle itself is named, since there is no table to write into.
  EXPECT_EQ(refused.error().message(), "the metadata's `payload` is not a table (SPEC 2.2)");
  // The refused call must leave the caller's document as it was, so it still renders to its
  // original text.
  EXPECT_EQ(tkfd::render_metadata(original), "tuckfold_version = \"1.0\"\npayload = \"x\"\n");
}

}  // namespace
