// Edits on parsed documents: each case gives a document, an edit and the
// exact text expected afterwards. The result must also parse back.
#include <gtest/gtest.h>

#include <functional>

#include "support.hpp"

using namespace tomledit;
using tomledit_test::parse_ok;

namespace {

// One row of the table: `before` is parsed, `edit` changes the document in place, and the rendered
// text must equal `after` byte for byte.
struct EditCase {
  const char* name;
  const char* before;
  // An ASSERT_ macro inside one of these lambdas returns from the lambda only, so the test still
  // goes on to render and compare.
  std::function<void(Document&)> edit;
  const char* after;
};

// No step is checked for null: `name` must be a key of the root and hold a section table. For `p =
// { a = 1 }` use get_table_like() instead, as the inline cases below do.
Table& table_at(Document& d, std::string_view name) { return *d.root().get(name)->as_table(); }

const EditCase kCases[] = {
    {"replace keeps comment and spacing", "a  =  1 # one\nb = 2\n",
     [](Document& d) { d.root().get("a")->as_value()->replace_keep_decor(Value::string("x")); },
     "a  =  \"x\" # one\nb = 2\n"},
    {"replace via free function in inline table", "p = { a = 1, b = 0x10 }\n",
     [](Document& d) {
       // Only the spacing around the value survives: the hex form of 0x10 is not carried over to
       // the new 17.
       replace_value_keep_decor(*d.root().get("p")->as_value()->as_inline_table()->get_value("b"), Value::integer(17));
     },
     "p = { a = 1, b = 17 }\n"},
    {"insert goes after the table's last key, before blank lines and next header",
     "[t]\nx = 1\n\n# next\n[u]\n",
     [](Document& d) { table_at(d, "t").insert("y", Value::integer(2)); },
     "[t]\nx = 1\ny = 2\n\n# next\n[u]\n"},
    {"insert into inline table", "p = { a = 1 }\n",
     [](Document& d) { d.root().get_table_like("p")->insert("b", Value::boolean(true)); },
     "p = { a = 1, b = true }\n"},
    {"insert into empty inline table", "p = {}\n",
     [](Document& d) { d.root().get_table_like("p")->insert("b", Value::integer(1)); }, "p = { b = 1 }\n"},
    {"keys that need quotes", "a = 1\n",
     [](Document& d) {
       // A bare key may hold only ASCII letters, digits, `_` and `-`, so the space, the empty name
       // and `é` each force quotes. The `é` itself is written as is, not escaped.
       d.root().insert("my key", Value::integer(2));
       d.root().insert("", Value::integer(3));
       d.root().insert("é", Value::integer(4));
     },
     "a = 1\n\"my key\" = 2\n\"\" = 3\n\"é\" = 4\n"},
    {"remove takes comments above and the line's comment", "# about a\na = 1 # trailing\nb = 2\n",
     [](Document& d) { ASSERT_TRUE(d.root().remove("a")); }, "b = 2\n"},
    {"remove keeps other keys in order", "a = 1\nb = 2\nc = 3\n",
     [](Document& d) {
       auto removed = d.root().remove("b");
       ASSERT_TRUE(removed);
       EXPECT_EQ(removed->first.name(), "b");
       EXPECT_EQ(*removed->second.as_value()->as_integer(), 2);
       EXPECT_FALSE(d.root().remove("zzz"));
     },
     "a = 1\nc = 3\n"},
    {"remove last key of inline table", "p = { a = 1, b = 2 }\n",
     [](Document& d) { d.root().get_table_like("p")->remove("b"); }, "p = { a = 1 }\n"},
    {"remove a whole section", "[a]\nx = 1\n\n[b]\ny = 2\n",
     [](Document& d) { d.root().remove("a"); }, "\n[b]\ny = 2\n"},
    {"new table at the end", "name = \"x\"\n",
     [](Document& d) {
       d.root().insert("payload", Table::new_table());
       d.root().get_table_like("payload")->insert("file", Value::string("f.bin"));
     },
     "name = \"x\"\n\n[payload]\nfile = \"f.bin\"\n"},
    {"new nested table goes after every section", "[a]\nx = 1\n[b]\ny = 2\n",
     [](Document& d) {
       // insert() returns the stored item, so filling `c` changes the document. Although c belongs
       // to [a], its section is printed after [b]: a header spells out its full path and need not
       // follow its parent.
       Item& c = table_at(d, "a").insert("c", Table::new_table());
       c.as_table()->insert("z", Value::integer(3));
     },
     "[a]\nx = 1\n[b]\ny = 2\n\n[a.c]\nz = 3\n"},
    {"new table in empty document", "",
     [](Document& d) { d.root().insert("t", Table::new_table()).as_table()->insert("k", Value::integer(1)); },
     "[t]\nk = 1\n"},
    {"CRLF document gets CRLF lines", "a = 1\r\n[t]\r\n",
     [](Document& d) {
       d.root().insert("b", Value::integer(2));
       table_at(d, "t").insert("c", Value::integer(3));
     },
     "a = 1\r\nb = 2\r\n[t]\r\nc = 3\r\n"},
    {"last line without line end", "a = 1",
     [](Document& d) { d.root().insert("b", Value::integer(2)); }, "a = 1\nb = 2\n"},
    {"insert_key keeps the key's formatting", "a = 1\n",
     [](Document& d) {
       Key k("k");
       k.with_leaf_decor("  ", "\t");
       d.root().insert_key(std::move(k), Value::integer(5));
     },
     "a = 1\n  k\t= 5\n"},
    {"rename by remove and insert_key", "a = 1 # c\nb = 2\n",
     [](Document& d) {
       // The item leaves with its own decor, so `# c` follows the value to the new line. The key
       // comes back after b, because a removal gives up the old place.
       auto [key, item] = *d.root().remove("a");
       Key renamed("z");
       // Text before the name sits in the key's decor, not in the item, so a rename has to copy it
       // separately.
       renamed.leaf_decor() = key.leaf_decor();
       d.root().insert_key(std::move(renamed), std::move(item));
     },
     "b = 2\nz = 1 # c\n"},
    {"dotted table grows in its own section", "a.x = 1\nb = 2\na.y = 3\n[t]\n",
     [](Document& d) { table_at(d, "a").insert("z", Value::integer(4)); },
     "a.x = 1\nb = 2\na.y = 3\na.z = 4\n[t]\n"},
    {"removing from a dotted table leaves the other lines", "a.x = 1\nb = 2\na.y = 3\n",
     [](Document& d) { table_at(d, "a").remove("x"); }, "b = 2\na.y = 3\n"},
    {"table defined by dotted keys below a deeper header grows in both places",
     "[a.b.c]\nz = 9\n[a]\nb.d = 1\n[x]\n",
     [](Document& d) {
       // b is at once the parent implied by `[a.b.c]` and a table written through `b.d`. Its new
       // value e therefore becomes a dotted line beside b.d, while c has its own header and takes
       // w there.
       TableLike& b = *table_at(d, "a").get_table_like("b");
       b.insert("e", Value::integer(2));
       b.get_table_like("c")->insert("w", Value::integer(3));
     },
     "[a.b.c]\nz = 9\nw = 3\n[a]\nb.d = 1\nb.e = 2\n[x]\n"},
    {"implicit table that gains a value gets a header", "[a.b]\nx = 1\n",
     [](Document& d) { table_at(d, "a").insert("y", Value::integer(2)); },
     "[a.b]\nx = 1\n\n[a]\ny = 2\n"},
    {"array of tables grows at the end", "[[p]]\nn = 1\n[q]\n",
     [](Document& d) {
       Table t;
       t.insert("n", Value::integer(2));
       d.root().get("p")->as_array_of_tables()->push(std::move(t));
     },
     "[[p]]\nn = 1\n[q]\n\n[[p]]\nn = 2\n"},
    {"sub-table of an earlier array element stays inside that element", "[[p]]\nn = 1\n[p.s]\n[[p]]\nn = 2\n",
     [](Document& d) {
       Table& first = *d.root().get("p")->as_array_of_tables()->get(0);
       // `[p.t]` has to come before the second `[[p]]`, because a header under an array's name
       // applies to the latest element written so far.
       first.insert("t", Table::new_table()).as_table()->insert("k", Value::integer(3));
     },
     "[[p]]\nn = 1\n[p.s]\n\n[p.t]\nk = 3\n[[p]]\nn = 2\n"},
    {"array push follows one-per-line layout", "a = [\n  1,\n  2,\n]\n",
     [](Document& d) { d.root().get("a")->as_value()->as_array()->push(Value::integer(3)); },
     "a = [\n  1,\n  2,\n  3,\n]\n"},
    {"array push inline", "a = [1, 2]\n",
     [](Document& d) { d.root().get("a")->as_value()->as_array()->push(Value::integer(3)); }, "a = [1, 2, 3]\n"},
    {"default forms of new values", "",
     [](Document& d) {
       Table& r = d.root();
       r.insert("s", Value::string("q\"b\\n\n\t\x01\x7f"));
       r.insert("f1", Value::floating(1.0));
       r.insert("f2", Value::floating(1e300));
       r.insert("f3", Value::floating(-0.0));
       r.insert("f4", Value::floating(-HUGE_VAL));
       r.insert("f5", Value::floating(0.1));
       r.insert("i", Value::integer(INT64_MIN));
       r.insert("d", Value::datetime(*parse_datetime("1979-05-27 07:32:00.250-07:00")));
       Array arr;
       arr.push(Value::integer(1));
       arr.push(Value::string("x"));
       r.insert("a", Value::array(std::move(arr)));
       InlineTable it;
       it.insert("k", Value::boolean(false));
       it.insert("with space", Value::integer(1));
       r.insert("t", Value::inline_table(std::move(it)));
     },
     "s = \"q\\\"b\\\\n\\n\\t\\u0001\\u007F\"\nf1 = 1.0\nf2 = 1e+300\nf3 = -0.0\nf4 = -inf\nf5 = 0.1\n"
     "i = -9223372036854775808\nd = 1979-05-27T07:32:00.250-07:00\na = [1, \"x\"]\n"
     "t = { k = false, \"with space\" = 1 }\n"},
    {"replace section table keeps its place", "[a]\nx = 1\n[b]\ny = 2\n",
     [](Document& d) { table_at(d, "a").insert("x", Value::integer(9)); }, "[a]\nx = 9\n[b]\ny = 2\n"},
    {"insert a table into an inline table converts it", "p = { a = 1 }\n",
     [](Document& d) {
       Table t;
       t.insert("q", Value::integer(2));
       // A section table cannot stand inside braces, so it is turned into `{ q = 2 }` on the way
       // in.
       d.root().get_table_like("p")->insert("t", std::move(t));
     },
     "p = { a = 1, t = { q = 2 } }\n"},
};

// gtest finds this through the argument's namespace, so it must stay beside EditCase; otherwise a
// failure would show the row as raw bytes.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class Edits : public ::testing::TestWithParam<EditCase> {};

// The text is compared first. The second parse then compares data, so a row whose expected text is
// wrong but matches the output still fails if that text means something other than the edited
// tree.
TEST_P(Edits, RenderExactlyAndParseBack) {
  const EditCase& c = GetParam();
  Document d = parse_ok(c.before);
  c.edit(d);
  std::string text = d.render();
  EXPECT_EQ(text, c.after);
  Document again = parse_ok(text);
  EXPECT_EQ(tomledit_test::diff(tomledit_test::from_table(again.root()), tomledit_test::from_table(d.root())), "");
}

// gtest accepts only letters, digits and underscores in a parameter name and wants it unique, so
// two rows may not differ in punctuation alone: `a-b` and `a b` would both become `a_b`.
std::string case_name(const ::testing::TestParamInfo<EditCase>& info) {
  std::string n = info.param.name;
  // isalnum() is undefined for a negative char, which a non-ASCII byte can be, hence the cast in
  // the loop.
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Table, Edits, ::testing::ValuesIn(kCases), case_name);

}  // namespace

TEST(Access, WalkEntriesAndKinds) {
  Document d = parse_ok(
      "# top\ntitle = 'x'\n[meta]\nname = \"n\"\nlist = [1, 2]\n[[items]]\nid = 1\n[[items]]\nid = 2\n");
  const Document& cd = d;
  EXPECT_EQ(cd.root().key_names(), (std::vector<std::string>{"title", "meta", "items"}));
  EXPECT_TRUE(cd.root().get("title")->is_value());
  EXPECT_TRUE(cd.root().get("meta")->is_table());
  EXPECT_TRUE(cd.root().get("items")->is_array_of_tables());
  EXPECT_EQ(cd.root().get("nope"), nullptr);
  EXPECT_EQ(cd.root().get("title")->as_table(), nullptr);
  const TableLike* meta = cd.root().get_table_like("meta");
  ASSERT_NE(meta, nullptr);
  EXPECT_FALSE(meta->is_inline());
  EXPECT_EQ(*meta->get("name")->as_value()->as_string(), "n");
  EXPECT_EQ(meta->get("list")->as_value()->render(), "[1, 2]");
  EXPECT_EQ(meta->get("list")->as_value()->as_string(), nullptr);
  EXPECT_EQ(cd.root().get("items")->as_array_of_tables()->size(), 2u);
  EXPECT_EQ(*cd.root().get("title")->as_value()->repr(), "'x'");
  EXPECT_EQ(*cd.root().entries()[0].key.leaf_decor().prefix(), "# top\n");
  EXPECT_EQ(*cd.root().get("meta")->as_table()->position(), 2u);
}

TEST(Access, DecorReadAndWrite) {
  Document d = parse_ok("a = 1   # note\n");
  Value& v = *d.root().get("a")->as_value();
  EXPECT_EQ(*v.decor().prefix(), " ");
  // The suffix stops before the line end, so set_suffix() below can leave the line end out without
  // joining two lines.
  EXPECT_EQ(*v.decor().suffix(), "   # note");
  v.decor().set_suffix(" # changed");
  EXPECT_EQ(d.render(), "a = 1 # changed\n");
}

TEST(Access, TrailingText) {
  Document d = parse_ok("a = 1\n\n# end\n");
  // The blank line and comment after the last entry belong to the document, so a new key goes in
  // front of them.
  EXPECT_EQ(d.trailing(), "\n# end\n");
  d.root().insert("b", Value::integer(2));
  EXPECT_EQ(d.render(), "a = 1\nb = 2\n\n# end\n");
}

TEST(Access, DocumentCopiesAreDeep) {
  Document a = parse_ok("[t]\nx = 1\n");
  Document b = a;
  // The edit reaches into a nested table of the copy; a shared subtree would show up in a's text
  // too.
  b.root().get_table_like("t")->insert("y", Value::integer(2));
  EXPECT_EQ(a.render(), "[t]\nx = 1\n");
  EXPECT_EQ(b.render(), "[t]\nx = 1\ny = 2\n");
  Document c = std::move(b);
  EXPECT_EQ(c.render(), "[t]\nx = 1\ny = 2\n");
}
