// Renaming a key in place: each case gives a document, the table to rename
// in (a dotted path of table-like keys from the root, "" for the root), the
// names, and the exact text expected; the result must parse to the same data
// as the expected text.
#include <gtest/gtest.h>

#include "support.hpp"

using namespace tomledit;
using tomledit_test::parse_ok;

namespace {

// One row of the table. `name` serves twice: it labels a failure and becomes part of the test's
// name. A null `after` is the marker for a rename that must be refused.
struct RenameCase {
  const char* name;
  const char* before;
  const char* table;  // steps separated by '/', "" for the root
  const char* old_name;
  const char* new_name;
  const char* after;  // nullptr: refused, the text stays as it was
};

// Follows `path` down from the root, one table-like key per step. For "a/b" the first pass looks
// up "a" and leaves "b"; the second finds no slash, takes the whole rest and empties `path`, which
// ends the loop. An empty path gives the root itself. The result refers into `d`, so `d` must
// outlive it.
TableLike& table_at(Document& d, std::string_view path) {
  TableLike* t = &d.root();
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view step = path.substr(0, slash);
    t = t->get_table_like(step);
    // A mistyped path in a row stops here with the step's name, before the null pointer could be
    // used.
    if (!t) throw std::runtime_error("no table " + std::string(step));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return *t;
}

// A table's key can be spelled on several lines, so one rename may have to touch them all:
// renaming `a` rewrites both `[a]` and `[ a . b ]`, and the spaces inside the second header stay.
const RenameCase kCases[] = {
    {"keeps place and comments", "# about the title\ntitle = \"T\" # shown\nauthor = \"A\"\nyear = 1999\n", "",
     "title", "name", "# about the title\nname = \"T\" # shown\nauthor = \"A\"\nyear = 1999\n"},
    {"keeps spacing around the key", "  title   =  1\nb = 2\n", "", "title", "name", "  name   =  1\nb = 2\n"},
    {"new name that needs quotes", "a = 1\n", "", "a", "my key", "\"my key\" = 1\n"},
    {"quoted old name becomes bare", "'a b' = 1\n", "", "a b", "ab", "ab = 1\n"},
    {"inside a section, before the next one", "[t]\ntitle = 1\nauthor = 2\n\n# next\n[u]\nx = 1\n", "t", "title",
     "name", "[t]\nname = 1\nauthor = 2\n\n# next\n[u]\nx = 1\n"},
    {"section and its sub-sections", "# lead\n[a] # own\nx = 1\n[ a . b ]\ny = 2\n[c]\n", "", "a", "z",
     "# lead\n[z] # own\nx = 1\n[ z . b ]\ny = 2\n[c]\n"},
    {"implicit table named only by a longer header", "[a.b]\nx = 1\n", "", "a", "c", "[c.b]\nx = 1\n"},
    {"array of tables", "[[bin]]\nname = 1\n\n[[bin]]\nname = 2\n[bin.opt]\nk = 3\n", "", "bin", "exe",
     "[[exe]]\nname = 1\n\n[[exe]]\nname = 2\n[exe.opt]\nk = 3\n"},
    {"dotted lines keep their comments and spacing", "# about\nsite.name = 1\nother = 0\nsite . url = 2\n", "",
     "site", "web", "# about\nweb.name = 1\nother = 0\nweb . url = 2\n"},
    {"deeper dotted step", "a.b.c = 1\na.b.d = 2\na.e = 3\n", "a", "b", "x", "a.x.c = 1\na.x.d = 2\na.e = 3\n"},
    {"dotted table with a section below it", "a.b = 1\n[a.c]\nd = 2\n", "", "a", "z", "z.b = 1\n[z.c]\nd = 2\n"},
    {"key of a dotted line", "a.b = 1 # c\na.d = 2\n", "a", "b", "q", "a.q = 1 # c\na.d = 2\n"},
    {"inside an inline table", "p = { a = 1, b = 2 }\n", "p", "a", "z", "p = { z = 1, b = 2 }\n"},
    {"dotted keys inside an inline table", "p = { x.y = 1, x.z = 2, w = 3 }\n", "p", "x", "v",
     "p = { v.y = 1, v.z = 2, w = 3 }\n"},
    {"inline table itself", "p = { a = 1 } # c\nq = 2\n", "", "p", "r", "r = { a = 1 } # c\nq = 2\n"},
    {"same name in another table is left alone", "[a]\nx = 1\n[b]\nx = 2\n", "b", "x", "y", "[a]\nx = 1\n[b]\ny = 2\n"},
    {"refused: new name taken", "a = 1\nb = 2\n", "", "a", "b", nullptr},
    {"refused: empty new name", "a = 1\n", "", "a", "", nullptr},
    {"refused: same name", "a = 1\n", "", "a", "a", nullptr},
    {"refused: old name absent", "a = 1\n", "", "zz", "b", nullptr},
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of `RenameCase`.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const RenameCase& c, std::ostream* os) { *os << c.name; }

class Renames : public ::testing::TestWithParam<RenameCase> {};

TEST_P(Renames, ExactText) {
  const RenameCase& c = GetParam();
  Document d = parse_ok(c.before);
  const bool renamed = rename_key(table_at(d, c.table), c.old_name, c.new_name);
  const std::string text = d.render();
  // A refused rename must report false and also leave the text untouched. The early return matters
  // because `after` is null here and the comparisons below need a string.
  if (!c.after) {
    EXPECT_FALSE(renamed);
    EXPECT_EQ(text, c.before);
    return;
  }
  EXPECT_TRUE(renamed);
  EXPECT_EQ(text, c.after);
  // Reading the result again makes invalid TOML fail, as `parse_ok` throws. The check above
  // doesn't stop the test, so when the texts differ this still tells whether the data differ too,
  // and at which path.
  const auto reread = tomledit_test::from_table(parse_ok(text).root());
  const auto expected = tomledit_test::from_table(parse_ok(c.after).root());
  EXPECT_EQ(tomledit_test::diff(reread, expected), "");
}

// gtest allows only letters, digits and underscores in a test name, so everything else becomes
// '_': "refused: same name" gives `refused__same_name`. Row names must still differ after this.
// The cast is needed because `isalnum` is undefined for negative `char` values.
std::string case_name(const ::testing::TestParamInfo<RenameCase>& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Table, Renames, ::testing::ValuesIn(kCases), case_name);

// The name passed in may be the key object's own name, which the rename
// replaces.
TEST(Rename, OldNameMayBeTheKeysOwnName) {
  Document d = parse_ok("[old]\nx = 1\n[old.sub]\n");
  // `own` is a reference, not a copy, so it must not be read again once the rename has run. The
  // second header, `[old.sub]`, has to be renamed as well.
  const std::string& own = d.root().entries()[0].key.name();
  ASSERT_TRUE(rename_key(d.root(), own, "new"));
  EXPECT_EQ(d.render(), "[new]\nx = 1\n[new.sub]\n");
}

// Later edits still see the renamed key under its new name only.
TEST(Rename, TableWorksUnderTheNewName) {
  Document d = parse_ok("[a]\nx = 1\n");
  ASSERT_TRUE(rename_key(d.root(), "a", "b"));
  EXPECT_FALSE(d.root().contains("a"));
  ASSERT_NE(d.root().get_table_like("b"), nullptr);
  // The new key has to land inside the renamed section, after `x`, and not under a second header.
  d.root().get_table_like("b")->insert("y", Value::integer(2));
  EXPECT_EQ(d.render(), "[b]\nx = 1\ny = 2\n");
}

}  // namespace
