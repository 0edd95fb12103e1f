// Strings edited in their own form: each row edits the string `m` of a
// small document and compares the whole text with what a person would have
// written, byte for byte; toml++ then reads the result as the new string.
#include <gtest/gtest.h>

#include <toml++/toml.h>

#include "tomledit/tomledit.hpp"

using namespace tomledit;

namespace {

// `what` only labels failures. `before` must define `m` at the root, since `edited` uses the
// looked-up item without a check.
struct Row {
  const char* what;
  std::string before;  // the document, holding `m`
  std::string text;    // the new string
  std::string after;   // the document as rendered after the edit
};

// Parses, edits `m` in place and renders the whole document, so that text outside the string is
// compared too. A parse failure comes back as text, which then shows up in the caller's
// comparison.
std::string edited(const std::string& before, const std::string& text) {
  auto parsed = Document::parse(before);
  if (auto* error = std::get_if<ParseError>(&parsed)) return "parse error: " + error->message();
  // The document is moved to its final place before the pointer to `m` is taken, because that
  // pointer refers into the tree.
  Document doc = std::get<Document>(std::move(parsed));
  Value* value = doc.root().get("m")->as_value();
  value->set_string_keeping_form(text);
  return doc.render();
}

}  // namespace

TEST(StringForms, EditsKeepTheFormAndTheUntouchedSource) {
  const Row rows[] = {
      {"a line added to a basic multi-line string", "m = \"\"\"first\nsecond\"\"\"\n", "first\nsecond\nthird",
       "m = \"\"\"first\nsecond\nthird\"\"\"\n"},
      {"a literal one keeps its quotes and the line end after them", "m = '''\nC:\\dir\nx'''\n", "C:\\dir\ny",
       "m = '''\nC:\\dir\ny'''\n"},
      {"escapes in the untouched part stay as written", "m = \"\"\"tab\\there \\u00E9\nend\"\"\" # c\n",
       "tab\there \u00e9\nfin", "m = \"\"\"tab\\there \\u00E9\nfin\"\"\" # c\n"},
      {"a line-ending backslash stays", "m = \"\"\"one \\\n    two\nthree\"\"\"\n", "one two\nfour",
       "m = \"\"\"one \\\n    two\nfour\"\"\"\n"},
      {"an edit in the middle touches only the middle", "m = \"\"\"\\u0041\nmid\n\\u0042\"\"\"\n", "A\nMID\nB",
       "m = \"\"\"\\u0041\nMID\n\\u0042\"\"\"\n"},
      {"three quotes typed into a basic one are broken up", "m = \"\"\"a\nb\"\"\"\n", "a\nb\"\"\"c",
       "m = \"\"\"a\nb\"\"\\\"c\"\"\"\n"},
      {"a quote at the very end is escaped", "m = \"\"\"a\nb\"\"\"\n", "a\nb\"", "m = \"\"\"a\nb\\\"\"\"\"\n"},
      {"control characters and a lone CR are escaped", "m = \"\"\"a\nb\"\"\"\n", "a\nb\x01\r",
       "m = \"\"\"a\nb\\u0001\\r\"\"\"\n"},
      {"a leading line break needs the one that is dropped", "m = \"\"\"a\nb\"\"\"\n", "\na\nb",
       "m = \"\"\"\n\na\nb\"\"\"\n"},
      {"three quotes cannot stay literal: basic instead", "m = '''a\nb'''\n", "a\nb'''",
       "m = \"\"\"a\nb'''\"\"\"\n"},
      {"a literal one stays literal through a backslash", "m = '''a\nb'''\n", "a\\\nb", "m = '''a\\\nb'''\n"},
      {"CRLF lines stay CRLF, new lines are LF", "m = \"\"\"a\r\nb\"\"\"\r\nx = 1\r\n", "a\nb\nc",
       "m = \"\"\"a\r\nb\nc\"\"\"\r\nx = 1\r\n"},
      {"emptied, it keeps its quotes", "m = '''\nx\ny'''\n", "", "m = '''\n'''\n"},
      {"without its line breaks it stays multi-line", "m = \"\"\"x\ny\"\"\"\n", "xy", "m = \"\"\"xy\"\"\"\n"},
      {"a line break turns a basic string into a multi-line one", "m = \"a\\tb\" # c\n", "a\tb\nc",
       "m = \"\"\"a\tb\nc\"\"\" # c\n"},
      {"and a literal one", "m = 'C:\\x'\n", "C:\\x\ny", "m = \"\"\"C:\\\\x\ny\"\"\"\n"},
      {"one line stays the default form", "m = 'old'\n", "new", "m = \"new\"\n"},
  };
  for (const Row& row : rows) {
    const std::string after = edited(row.before, row.text);
    EXPECT_EQ(after, row.after) << row.what;
    // toml++ reads the edited text as the string that was set.
    toml::table table;
    // toml++ reports bad input by throwing. Catching it here records the failure under the row's
    // label and lets the remaining rows run.
    try {
      table = toml::parse(after);
    } catch (const toml::parse_error& error) {
      ADD_FAILURE() << row.what << ": toml++ refuses: " << error.description();
      continue;
    }
    const std::optional<std::string> read = table["m"].value<std::string>();
    // Ends the test if `m` is missing or not a string, because the next line dereferences the
    // optional.
    ASSERT_TRUE(read.has_value()) << row.what;
    EXPECT_EQ(*read, row.text) << row.what;
  }
}

TEST(StringForms, FormIsReadFromTheSource) {
  auto parsed = Document::parse("a = \"x\"\nb = 'x'\nc = \"\"\"x\"\"\"\nd = '''x'''\ne = 1\n");
  // This is a reference into `parsed`, which must therefore stay alive. If parsing had failed,
  // `std::get` would throw.
  Document& doc = std::get<Document>(parsed);
  auto form = [&](const char* key) { return doc.root().get(key)->as_value()->string_form(); };
  EXPECT_EQ(form("a"), StringForm::Basic);
  EXPECT_EQ(form("b"), StringForm::Literal);
  EXPECT_EQ(form("c"), StringForm::MultiLineBasic);
  EXPECT_EQ(form("d"), StringForm::MultiLineLiteral);
  // A value that isn't a string has no form, which is different from having the default one.
  EXPECT_EQ(form("e"), std::nullopt);
  // A string built in code has no source to read a form from and reports the basic one.
  EXPECT_EQ(Value::string("built").string_form(), StringForm::Basic);
}

// Many edits in a row, each read back by toml++: the form survives them all,
// and a seam that would read differently is never written.
TEST(StringForms, RepeatedEditsReadBackExactly) {
  auto parsed = Document::parse("# head\nm = '''\nline one\nline two'''  # tail\nafter = true\n");
  Document doc = std::get<Document>(std::move(parsed));
  // Taken once and used for every step, so each edit starts from the text the previous one left,
  // and the value must stay at the same address.
  Value* value = doc.root().get("m")->as_value();
  // The steps put quotes and a backslash next to the places where kept and new text meet. The last
  // one ends in `'`, the character that also closes a literal string. Each step holds a line
  // break, which is why the form check below accepts only the two multi-line forms.
  const char* const steps[] = {"line one\nline two\n",      "line one\nline two\n\"",  "line one\"\"\nline two\n\"",
                               "\\line one\"\"\nline two\n", "line one\nline two\nthree", "x\ty\nz'"};
  for (const char* step : steps) {
    value->set_string_keeping_form(step);
    const std::string text = doc.render();
    toml::table table = toml::parse(text);
    EXPECT_EQ(table["m"].value<std::string>(), std::string(step)) << text;
    // If the string closed too early or too late, the key after it would be lost or misread.
    EXPECT_EQ(table["after"].value<bool>(), true) << text;
    EXPECT_TRUE(text.starts_with("# head\nm = ")) << text;
    EXPECT_NE(text.find("  # tail\nafter = true\n"), std::string::npos) << text;
    EXPECT_TRUE(value->string_form() == StringForm::MultiLineLiteral ||
                value->string_form() == StringForm::MultiLineBasic)
        << text;
  }
}
