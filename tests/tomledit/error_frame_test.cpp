// Exact text of refusals: line and column count characters, not bytes; one
// caret per character of the faulty span.
#include <gtest/gtest.h>

#include "support.hpp"
#include "tomledit/tomledit.hpp"

namespace {

// The 128 is spelled out by hand and has to follow kMaxDepth, as does column 133 in the last row:
// `x = ` takes four columns and the refused bracket is number 129.
const std::string kTooDeep = "too deeply nested: more than 128 levels of tables, arrays and dotted keys\n";
// `x = [[[…1…]]]` with one array more than the depth limit allows.
const std::string kDeepArrays = "x = " + std::string(tomledit::kMaxDepth + 1, '[') + "1" +
                                std::string(tomledit::kMaxDepth + 1, ']');

// One refused document with its full message. `text` and `message` are std::string because some
// rows are built by joining strings.
struct FrameCase {
  const char* name;
  // Columns start at 1 and count characters. In `s = "ü€\q"` the quote is column 5 and ü and €
  // take 6 and 7, so the bad escape starts at 8, where a byte count would give 11.
  std::string text;
  std::string message;
};

const FrameCase kFrames[] = {
    {"missing value", "a = \n",
     "TOML parse error at line 1, column 5\n"
     "  |\n"
     "1 | a = \n"
     "  |     ^\n"
     "expected a value\n"},
    {"duplicate key after multibyte key", "\"é\" = 1\n\"é\" = 2\n",
     "TOML parse error at line 2, column 1\n"
     "  |\n"
     "2 | \"é\" = 2\n"
     "  | ^^^\n"
     "duplicate key `\"é\"`\n"},
    {"bad escape after multibyte text", "s = \"ü€\\q\"\n",
     "TOML parse error at line 1, column 8\n"
     "  |\n"
     "1 | s = \"ü€\\q\"\n"
     "  |        ^^\n"
     "invalid escape sequence, expected \\b \\t \\n \\f \\r \\\" \\\\ \\uXXXX or \\UXXXXXXXX\n"},
    {"CRLF lines", "a = 1\r\nb = 2\r\na = 3\r\n",
     "TOML parse error at line 3, column 1\n"
     "  |\n"
     "3 | a = 3\n"
     "  | ^\n"
     "duplicate key `a`\n"},
    {"two-digit line number", std::string(9, '\n') + "[t]\n[t]\n",
     "TOML parse error at line 11, column 2\n"
     "   |\n"
     "11 | [t]\n"
     "   |  ^\n"
     "table `t` is defined twice\n"},
    {"invalid UTF-8 shown as replacement", "a = \"x\xff\"\n",
     "TOML parse error at line 1, column 7\n"
     "  |\n"
     "1 | a = \"x\xEF\xBF\xBD\"\n"
     "  |       ^\n"
     "invalid UTF-8\n"},
    {"leading zero spans the number", "n = 0123\n",
     "TOML parse error at line 1, column 5\n"
     "  |\n"
     "1 | n = 0123\n"
     "  |     ^^^^\n"
     "leading zeros are not allowed in numbers\n"},
    {"dotted key into a value", "a = 1\na.b = 2\n",
     "TOML parse error at line 2, column 1\n"
     "  |\n"
     "2 | a.b = 2\n"
     "  | ^\n"
     "cannot extend `a` with a dotted key: it is already defined as a value\n"},
    {"day out of range", "d = 2023-02-30\n",
     "TOML parse error at line 1, column 13\n"
     "  |\n"
     "1 | d = 2023-02-30\n"
     "  |             ^^\n"
     "day out of range for that month\n"},
    {"text after value", "a = 1 b\n",
     "TOML parse error at line 1, column 7\n"
     "  |\n"
     "1 | a = 1 b\n"
     "  |       ^\n"
     "expected a line end after a key/value pair\n"},
    {"dotted key into a header table below an implicit one", "[a.b.c]\nz = 9\n[a]\nb.c.t = 1\n",
     "TOML parse error at line 4, column 3\n"
     "  |\n"
     "4 | b.c.t = 1\n"
     "  |   ^\n"
     "cannot extend `b.c` with a dotted key: it is defined by a table header\n"},
    {"dotted key into an array of tables", "[[a.b]]\n[a]\nb.y = 2\n",
     "TOML parse error at line 3, column 1\n"
     "  |\n"
     "3 | b.y = 2\n"
     "  | ^\n"
     "cannot extend `b` with a dotted key: it is an array of tables\n"},
    {"dotted key over a value of a table defined by dotted keys", "[a.b.c]\n[a]\nb.d = 1\nb.d.e = 2\n",
     "TOML parse error at line 4, column 3\n"
     "  |\n"
     "4 | b.d.e = 2\n"
     "  |   ^\n"
     "cannot extend `b.d` with a dotted key: it is already defined as a value\n"},
    {"header for a table defined by dotted keys", "[a.b.c]\n[a]\nb.d = 1\n[a.b]\n",
     "TOML parse error at line 4, column 4\n"
     "  |\n"
     "4 | [a.b]\n"
     "  |    ^\n"
     "table `a.b` is already defined by dotted keys\n"},
    {"control characters shown escaped", "a = \"x\x1b[31m\x07\"\n",
     "TOML parse error at line 1, column 7\n"
     "  |\n"
     "1 | a = \"x\\u{001B}[31m\\u{0007}\"\n"
     "  |       ^^^^^^^^\n"
     "control characters must be escaped in strings\n"},
    {"bare carriage return shown escaped", "a = 1\rb = 2\n",
     "TOML parse error at line 1, column 6\n"
     "  |\n"
     "1 | a = 1\\u{000D}b = 2\n"
     "  |      ^^^^^^^^\n"
     "carriage return must be followed by a line feed\n"},
    {"carets after an escaped bidi control, C1 control escaped", "\"\xE2\x80\xAE\" = 1 x # \xC2\x9B" "2J\n",
     "TOML parse error at line 1, column 9\n"
     "  |\n"
     "1 | \"\\u{202E}\" = 1 x # \\u{009B}2J\n"
     "  |                ^\n"
     "expected a line end after a key/value pair\n"},
    {"arrays nested past the depth limit", kDeepArrays + "\n",
     "TOML parse error at line 1, column 133\n"
     "  |\n"
     "1 | " + kDeepArrays + "\n"
     "  |" + std::string(133, ' ') + "^\n" + kTooDeep},
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class Frames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Frames, MessageIsExact) {
  const FrameCase& c = GetParam();
  auto r = tomledit::Document::parse(c.text);
  // This has to end the test on failure: std::get on a variant that holds a Document would throw.
  ASSERT_TRUE(std::holds_alternative<tomledit::ParseError>(r));
  EXPECT_EQ(std::get<tomledit::ParseError>(r).message(), c.message);
}

// Turns a title into a legal test name, for example `two-digit line number` into
// `two_digit_line_number`; titles must still differ after that. The unnamed namespace keeps it
// apart from functions of the same name elsewhere.
std::string case_name(const ::testing::TestParamInfo<FrameCase>& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Table, Frames, ::testing::ValuesIn(kFrames), case_name);

// Rules that the corpus does not cover on its own.
TEST(Validation, RefusesWhatTomlForbids) {
  // Only the refusal is checked, not its reason, so a text should be valid apart from the one
  // fault it stands for. As C strings they end at the first zero byte. The hex number is 2^63, one
  // past the largest integer, and must not wrap to a negative one.
  const char* bad[] = {
      "a = 9223372036854775808\n",        // one past the largest integer
      "a = -9223372036854775809\n",
      "a = 0x8000000000000000\n",
      "a = 1e400\n",
      "a = 2023-02-29\n",                 // not a leap year
      "a = 24:00:00\n",
      "a = 1979-05-27T07:32:00+24:00\n",
      "a = \"\\uD800\"\n",               // surrogate
      "a = \"\\U00110000\"\n",
      "[a]\nb.c = 1\n[a.b]\n",            // table defined by dotted keys
      "a = {b = 1}\n[a.c]\n",             // extending an inline table
      "a = {b = 1}\na.c = 2\n",
      "a = [{b = 1}]\n[[a]]\n",           // extending a static array
      "[[a]]\n[a]\n",
      "[a]\n[[a]]\n",
      "[a.b]\n[a]\nb.x = 1\n",            // dotted key into a header table
      "a = {b.c = 1, b = 2}\n",
      "a = {b = {c = 1}, b.d = 2}\n",
      "a = 1\r",                          // bare CR
      "a = \"\x01\"\n",
      "a = 'x\x7f'\n",
      "a = \"\"\"x\"\"\"\"\"\"\n",        // six closing quotes
      "\xEF\xBB\xBF\xEF\xBB\xBF",         // second byte order mark
      "a = 07:32\n",                      // seconds are required
      "a = +0x1\n",
      "a = 1__0\n",
      "a = 1.e5\n",
      "a = .5\n",
      "a = 00.5\n",
      "a = \"\\e\"\n",
      "\"\"\"k\"\"\" = 1\n",
  };
  // EXPECT lets the loop run on, so one run lists every text that was wrongly accepted.
  for (const char* text : bad) {
    auto r = tomledit::Document::parse(text);
    EXPECT_TRUE(std::holds_alternative<tomledit::ParseError>(r)) << "accepted: " << text;
  }
}

// Each text must parse and render back unchanged; where `data` is given, the decoded tree is
// compared as well.
TEST(Validation, AcceptsEdgesThatTomlAllows) {
  struct Good {
    const char* text;
    const char* data = nullptr;  // the decoded data in toml-test's tagged JSON, where checked
  };
  // Several rows are the allowed neighbours of texts refused above. `[a.b.d]` may add to a table
  // made by dotted keys, while `[a.b]` may not define it again; `b.d = 1` may extend b when only
  // `[a.b.c]` implied it, but not after `[a.b]`. Five quotes at the end of a multi-line string are
  // two of content and three that close it; six are one too many.
  const Good good[] = {
      {"a = 9223372036854775807\nb = -9223372036854775808\n"},
      {"a = 2024-02-29\nb = 23:59:60\n"},
      {"a = 0.0\nb = -0e0\nc = 1E-07\nd = +inf\ne = -nan\n"},
      {"a = \"\"\"x\"\"\"\"\"\n"},              // two quotes before the close
      {"a = '''x'''''\n"},
      {"[a]\nb.c = 1\n[a.b.d]\n"},              // header below a dotted table
      {"[a.b]\n[a]\n"},
      {"\xEF\xBB\xBF" "a = 1\n"},
      {"a = 1979-05-27 # date then comment\n"},
      {"\"\" = 1\n'q' . x = 2\n"},
      {"a = [ # c\n  1, # d\n\n  2 # e\n , # f\n] # g\n"},
      // Dotted keys defining tables that only deeper headers had made.
      {"[tool.ruff.lint.isort]\nknown-first-party = [\"x\"]\n\n[tool.ruff]\nlint.select = [\"E\"]\n",
       R"({"tool": {"ruff": {"lint": {"isort": {"known-first-party": [{"type": "string", "value": "x"}]},
           "select": [{"type": "string", "value": "E"}]}}}})"},
      {"[a.b.c]\n[a]\nb.d = 1\n", R"({"a": {"b": {"c": {}, "d": {"type": "integer", "value": "1"}}}})"},
      {"[a.b.c.d]\n[a]\nb.c.x = 1 # x\nb.y = 2\n[a.b.e]\n",
       R"({"a": {"b": {"c": {"d": {}, "x": {"type": "integer", "value": "1"}},
           "y": {"type": "integer", "value": "2"}, "e": {}}}})"},
  };
  for (const Good& g : good) {
    auto r = tomledit::Document::parse(g.text);
    if (auto* e = std::get_if<tomledit::ParseError>(&r)) {
      ADD_FAILURE() << "refused: " << g.text << "\n" << e->message();
      // r holds no Document here, so the std::get below would throw; skipping also lets the
      // remaining rows run.
      continue;
    }
    const tomledit::Document& doc = std::get<tomledit::Document>(r);
    // Nothing was edited, so the output must match the source exactly, down to the byte order
    // mark, odd spacing and number forms such as `-0e0`.
    EXPECT_EQ(doc.render(), g.text);
    if (g.data) {
      using namespace tomledit_test;
      // Both sides become the same kind of data, and diff() returns an empty string when they
      // agree.
      EXPECT_EQ(diff(from_table(doc.root()), from_tagged_json(JsonReader(g.data).read())), "") << g.text;
    }
  }
}

}  // namespace
