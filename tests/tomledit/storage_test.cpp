// How the tree holds its text and finds keys: parts of a parsed document must
// stay valid on their own, big tables must still refuse duplicates, and the
// renderer must append correctly whatever room the output string has.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "key_index.hpp"
#include "support.hpp"
#include "tomledit/tomledit.hpp"

using namespace tomledit;
using tomledit_test::parse_ok;

namespace {

const char* const kSmall =
    "# head\n"
    "name = \"pkg\"   # the name\n"
    "list = [ 1,  2 , # two\n"
    "  3,\n"
    "]\n"
    "inl = {  a = 'x' ,b.c = 2 }\n"
    "\n"
    "[ sec . 'sub' ]  # header\n"
    "k  =  0x1F\n";

// A table with `count` keys k0..k(count-1), one per line.
std::string many_keys(std::size_t count, const char* header = "[t]\n") {
  std::string s = header;
  for (std::size_t i = 0; i < count; ++i) s += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  return s;
}

std::string parse_error(std::string_view text) {
  auto r = Document::parse(text);
  const ParseError* e = std::get_if<ParseError>(&r);
  return e ? e->reason + " @" + std::to_string(e->line) : std::string("accepted");
}

// The slot count the key index gives a table of `count` keys.
std::size_t index_slots(std::size_t count) {
  std::size_t slots = 32;
  while (slots < count * 2 + 2) slots *= 2;
  return slots;
}

// `count` seven-letter keys that the standard library's string hash, whose
// seed is fixed, sends into the first 64 slots of that index: what a
// document's author can compute in advance to make each lookup walk them all.
std::vector<std::string> std_hash_flood(std::size_t count) {
  const std::size_t mask = index_slots(count) - 1;
  std::vector<std::string> keys;
  std::string key(7, 'a');
  while (keys.size() < count) {
    if ((std::hash<std::string_view>()(key) & mask) < 64) keys.push_back(key);
    for (std::size_t i = 0; i < key.size() && ++key[i] > 'z'; ++i) key[i] = 'a';
  }
  return keys;
}

}  // namespace

TEST(Access, PartsOutliveTheirDocument) {
  std::optional<Value> list, inl, name;
  std::optional<Key> key;
  std::optional<std::pair<Key, Item>> removed;
  std::string source = kSmall;
  {
    Document doc = parse_ok(source);
    list = *doc.root().get("list")->as_value();
    name = std::move(*doc.root().get("name")->as_value());
    inl = *doc.root().get("inl")->as_value();
    key = doc.root().find("list")->key;
    removed = doc.root().remove("sec");
  }
  // The caller's text is gone too: the parts must not refer to it.
  source.assign(source.size(), '?');
  EXPECT_EQ(list->render_decorated(), " [ 1,  2 , # two\n  3,\n]");
  EXPECT_EQ(list->as_array()->get(1)->decor().suffix(), " ");
  EXPECT_EQ(list->as_array()->trailing(), "\n");
  EXPECT_EQ(*name->as_string(), "pkg");
  EXPECT_EQ(name->repr(), "\"pkg\"");
  EXPECT_EQ(name->decor().suffix(), "   # the name");
  EXPECT_EQ(inl->render(), "{  a = 'x' ,b.c = 2 }");
  EXPECT_EQ(key->repr(), "list");
  EXPECT_EQ(key->leaf_decor().prefix(), "");
  EXPECT_EQ(key->leaf_decor().suffix(), " ");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->first.name(), "sec");

  Document fresh;
  fresh.root().insert("list", Item(std::move(*list)));
  fresh.root().insert_key(std::move(removed->first), std::move(removed->second));
  EXPECT_EQ(fresh.render(), "list = [ 1,  2 , # two\n  3,\n]\n\n[ sec . 'sub' ]  # header\nk  =  0x1F\n");
}

TEST(Access, CopiesAndEditsKeepTheirOwnText) {
  auto original = std::make_unique<Document>(parse_ok(kSmall));
  Document copy = *original;
  Document moved = parse_ok(kSmall);
  Document target = std::move(moved);
  original->root().get("name")->as_value()->decor().set_suffix(" # edited");
  original.reset();
  EXPECT_EQ(copy.render(), kSmall);
  EXPECT_EQ(target.render(), kSmall);

  // Setting text replaces only that part; empty and unset stay different.
  Decor& d = copy.root().find("name")->key.leaf_decor();
  d.set_prefix("");
  EXPECT_EQ(d.prefix(), "");
  EXPECT_TRUE(d.prefix().has_value());
  d.clear();
  EXPECT_FALSE(d.prefix().has_value());
  EXPECT_FALSE(Decor() == Decor("", ""));
  EXPECT_TRUE(Decor("a", "") == Decor("a", ""));
  EXPECT_FALSE(Decor("a", "") == Decor("a", " "));
  const Decor& parsed = copy.root().get("name")->as_value()->decor();
  EXPECT_TRUE(parsed == Decor(" ", "   # the name"));
}

TEST(Validation, BigTablesRefuseDuplicates) {
  for (std::size_t count : {3, 30, 300}) {
    std::string base = many_keys(count);
    EXPECT_EQ(parse_error(base), "accepted");
    // The duplicate of the first key comes after every other one.
    EXPECT_EQ(parse_error(base + "k0 = 1\n"), "duplicate key `k0` @" + std::to_string(count + 2)) << count;
    std::string last = "k" + std::to_string(count - 1);
    EXPECT_EQ(parse_error(base + last + " = 1\n"), "duplicate key `" + last + "` @" + std::to_string(count + 2));
    // Quoted spellings name the same key.
    EXPECT_EQ(parse_error(base + "\"k1\" = 1\n"), "duplicate key `k1` @" + std::to_string(count + 2));
    EXPECT_EQ(parse_error(base + "k1.x = 1\n"),
              "cannot extend `k1` with a dotted key: it is already defined as a value @" + std::to_string(count + 2));
    // Keys that only share a prefix or a hash bucket are distinct.
    EXPECT_EQ(parse_error(base + "k = 1\nk" + std::to_string(count) + " = 1\n"), "accepted");
  }
}

TEST(Validation, KeysThatFloodTheStandardHashSpreadOverTheIndex) {
  const std::vector<std::string> flood = std_hash_flood(4000);
  const std::size_t mask = index_slots(flood.size()) - 1;
  std::set<std::size_t> standard, indexed;
  for (const std::string& key : flood) {
    standard.insert(std::hash<std::string_view>()(key) & mask);
    indexed.insert(detail::KeyIndex::hash(key) & mask);
  }
  ASSERT_LE(standard.size(), 64u);
  // Random homes for 4000 keys in 8192 slots fill about 3160 of them.
  EXPECT_GT(indexed.size(), 2800u);

  std::string text = "[t]\n";
  for (const std::string& key : flood) text += key + "=1\n";
  Document doc = parse_ok(text);
  EXPECT_EQ(doc.root().get_table_like("t")->size(), flood.size());
  EXPECT_NE(doc.root().get_table_like("t")->get(flood[1234]), nullptr);
  EXPECT_EQ(parse_error(text + flood[2345] + "=2\n"), "duplicate key `" + flood[2345] + "` @4002");
}

TEST(Validation, BigTablesOfTablesAndInlineTables) {
  std::string headers;
  for (int i = 0; i < 200; ++i) headers += "[a.t" + std::to_string(i) + "]\nv = " + std::to_string(i) + "\n";
  EXPECT_EQ(parse_error(headers), "accepted");
  EXPECT_EQ(parse_error(headers + "[a.t7]\n"), "table `a.t7` is defined twice @401");
  EXPECT_EQ(parse_error(headers + "[[a.t150]]\n"),
            "`a.t150` is already defined as a table, it cannot become an array of tables @401");
  EXPECT_EQ(parse_error(headers + "[a.t199.deeper]\nw = 1\n[a.t0]\nv = 2\n"), "table `a.t0` is defined twice @403");
  Document d = parse_ok(headers + "[a.t42.more]\nw = 1\n");
  EXPECT_EQ(d.root().get_table_like("a")->size(), 200u);
  EXPECT_EQ(*d.root().get_table_like("a")->get_table_like("t42")->get_table_like("more")->get("w")->as_value()->as_integer(), 1);

  std::string arrays;
  for (int i = 0; i < 100; ++i) arrays += "[[x" + std::to_string(i) + "]]\n[[x" + std::to_string(i) + "]]\n";
  Document a = parse_ok(arrays);
  EXPECT_EQ(a.root().size(), 100u);
  EXPECT_EQ(a.root().get("x99")->as_array_of_tables()->size(), 2u);
  EXPECT_EQ(a.render(), arrays);

  std::string inl = "t = {";
  for (int i = 0; i < 100; ++i) inl += (i ? ", k" : " k") + std::to_string(i) + " = " + std::to_string(i);
  EXPECT_EQ(parse_error(inl + " }\n"), "accepted");
  EXPECT_EQ(parse_error(inl + ", k64 = 1 }\n"), "duplicate key `k64` @1");
  EXPECT_EQ(parse_error(inl + ", k64.z = 1 }\n"),
            "cannot extend `k64` with a dotted key: it is already defined as a value @1");

  // Dotted keys spread over a big table reach the same sub-table.
  std::string dotted = many_keys(100);
  for (int i = 0; i < 50; ++i) dotted += "sub.s" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  Document dd = parse_ok(dotted + "k99x.y = 1\n");
  EXPECT_EQ(dd.root().get_table_like("t")->get_table_like("sub")->size(), 50u);
  EXPECT_EQ(parse_error(dotted + "sub.s49 = 0\n"), "duplicate key `sub.s49` @152");
  EXPECT_EQ(dd.render(), dotted + "k99x.y = 1\n");
}

TEST(Access, RenderAppendsWhateverTheRoom) {
  std::string text = many_keys(500, "# big\n[t]  # h\n");
  Document doc = parse_ok(text);
  for (std::size_t room : {std::size_t(0), std::size_t(7), text.size() / 3, text.size(), text.size() * 3}) {
    std::string out = "prefix|";
    out.reserve(room);
    doc.render_to(out);
    EXPECT_EQ(out, "prefix|" + text) << room;
  }
  std::string empty_out;
  Document().render_to(empty_out);
  EXPECT_EQ(empty_out, "");
  // A new section's header is separated only when something came before it.
  Document fresh;
  fresh.root().insert("s", Table::new_table());
  std::string out;
  fresh.render_to(out);
  EXPECT_EQ(out, "[s]\n");
  std::string after = "x";
  fresh.render_to(after);
  EXPECT_EQ(after, "x\n[s]\n");
}
