// Random edits on every valid corpus document: the result must parse back,
// with our parser and with toml++, to the data the edits intended, and the
// text an edit did not touch must stay as it was.
#include <gtest/gtest.h>

#include <random>
#include <toml++/toml.h>

#include "support.hpp"

namespace fs = std::filesystem;
using namespace tomledit;
using namespace tomledit_test;

namespace {

// (key, -1) steps into a table or inline table, (key, i) into element i of
// an array of tables.
using Path = std::vector<std::pair<std::string, int>>;

// A table or inline table that an edit may aim at. It holds a path, not a pointer, so that the
// same address can be followed in the Document and in the Data that mirrors it.
struct Target {
  Path path;
  bool is_inline;
};

// Lists the tables reachable through tables and arrays of tables, parents before children. The
// root comes first with an empty path, so `out` is never empty. `path` is scratch space: each step
// is popped after the recursive call, and the stored target keeps a copy.
void collect(const TableLike& t, Path& path, std::vector<Target>& out) {
  out.push_back({path, t.is_inline()});
  for (const Entry& e : t.entries()) {
    if (const TableLike* sub = e.item.as_table_like()) {
      path.emplace_back(e.key.name(), -1);
      collect(*sub, path, out);
      path.pop_back();
    } else if (const ArrayOfTables* a = e.item.as_array_of_tables()) {
      for (std::size_t i = 0; i < a->size(); ++i) {
        path.emplace_back(e.key.name(), static_cast<int>(i));
        collect(*a->get(i), path, out);
        path.pop_back();
      }
    }
  }
}

// The path must come from collect() on this document in its present state, since no step is
// checked for null. For example {("items", 1), ("meta", -1)} goes to the second element of items
// and then to its table meta.
TableLike& resolve(Document& d, const Path& path) {
  TableLike* t = &d.root();
  for (const auto& [key, index] : path) {
    Item* it = t->get(key);
    t = index >= 0 ? static_cast<TableLike*>(it->as_array_of_tables()->get(static_cast<std::size_t>(index)))
                   : it->as_table_like();
  }
  return *t;
}

// The same walk on the mirror. It works only while both trees have the same shape, which edit()
// keeps up by making each change twice.
Data& resolve(Data& d, const Path& path) {
  Data* cur = &d;
  for (const auto& [key, index] : path) {
    cur = &cur->tab.at(key);
    if (index >= 0) cur = &cur->arr.at(static_cast<std::size_t>(index));
  }
  return *cur;
}

Data from_tomlpp(const toml::node& n) {
  Data d;
  if (auto* t = n.as_table()) {
    d.kind = Data::Tab;
    for (const auto& [k, v] : *t) d.tab[std::string(k.str())] = from_tomlpp(v);
  } else if (auto* a = n.as_array()) {
    d.kind = Data::Arr;
    for (const auto& v : *a) d.arr.push_back(from_tomlpp(v));
  } else if (auto* s = n.as_string()) {
    d.kind = Data::Str, d.str = s->get();
  } else if (auto* i = n.as_integer()) {
    d.kind = Data::Int, d.integer = i->get();
  } else if (auto* f = n.as_floating_point()) {
    d.kind = Data::Float, d.number = f->get();
  } else if (auto* b = n.as_boolean()) {
    d.kind = Data::Bool, d.boolean = b->get();
  } else {
    // Only dates, times and date-times are left at this point. A local date fills just `date`, a
    // local time just `time`, and a date-time both, plus the offset if it has one.
    d.kind = Data::Dt;
    auto date = [](const toml::date& x) { return Date{x.year, x.month, x.day}; };
    auto time = [](const toml::time& x) { return Time{x.hour, x.minute, x.second, x.nanosecond, 0}; };
    if (auto* x = n.as_date()) {
      d.dt.date = date(x->get());
    }
    else if (auto* y = n.as_time()) d.dt.time = time(y->get());
    else if (auto* z = n.as_date_time()) {
      const toml::date_time& v = z->get();
      d.dt.date = date(v.date);
      d.dt.time = time(v.time);
      if (v.offset) d.dt.offset = Offset{false, v.offset->minutes};
    }
  }
  return d;
}

// True when `big` can be made from `small` by adding bytes only: "ac" fits "abc", "ca" does not,
// and an empty `small` always fits. Taking the earliest match each time is enough.
bool is_subsequence(std::string_view small, std::string_view big) {
  std::size_t j = 0;
  for (char c : big)
    if (j < small.size() && small[j] == c) ++j;
  return j == small.size();
}

// Makes random edits from one seed. The sequence of draws decides them, so an added or reordered
// pick() gives different edits for the same seed.
class Editor {
 public:
  explicit Editor(unsigned seed) : rng(seed) {}

  // n must be at least 1: the bounds are inclusive, and for 0 the `n - 1` would wrap to the
  // largest size_t.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }

  Value random_value() {
    static const char* strings[] = {"plain", "q\"uote", "back\\slash", "new\nline", "é ☃", "", "\x01ctl", "'"};
    static const char* datetimes[] = {"1979-05-27T07:32:00Z", "1979-05-27T00:32:00.5-07:00", "2000-02-29",
                                      "23:59:59.123", "1987-07-05T17:45:00"};
    static const double floats[] = {0.1, -2.5e-8, 1e300, 3.0, -0.0, 12345.678};
    switch (pick(7)) {
      case 0: return Value::string(strings[pick(std::size(strings))]);
      // Unsigned arithmetic wraps where the signed form would overflow.
      case 1: return Value::integer(static_cast<std::int64_t>(rng() - (1ull << 62)));
      case 2: return Value::floating(floats[pick(std::size(floats))]);
      case 3: return Value::boolean(pick(2) == 1);
      case 4: return Value::datetime(*parse_datetime(datetimes[pick(std::size(datetimes))]));
      case 5: {
        Array a;
        a.push(Value::integer(1));
        a.push(Value::string("two"));
        return Value::array(std::move(a));
      }
      default: {
        InlineTable t;
        t.insert("k", Value::integer(7));
        return Value::inline_table(std::move(t));
      }
    }
  }

  // Gives a name that t does not hold. When `new` is taken it tries `new2`, then `new3`, building
  // each from `base` so that digits do not pile up. `a.b` is one key with a dot in it, not a path.
  std::string fresh_name(const TableLike& t) {
    static const char* names[] = {"new", "with space", "", "ünï", "a.b", "x-1", "Q\"q", "tab\t"};
    std::string base = names[pick(std::size(names))];
    std::string name = base;
    for (int k = 2; t.contains(name); ++k) name = base + std::to_string(k);
    return name;
  }

  // Applies one random edit to `doc` and mirrors it on `data`.
  void edit(Document& doc, Data& data) {
    std::vector<Target> targets;
    Path path;
    collect(doc.root(), path, targets);
    const Target& target = targets[pick(targets.size())];
    TableLike& t = resolve(doc, target.path);
    Data& d = resolve(data, target.path);
    std::string before = doc.render();
    std::vector<std::string> names = t.key_names();

    // An emptied dotted table shows as `key = {}`; its first new entry
    // replaces that line.
    auto* plain = dynamic_cast<Table*>(&t);
    auto* braces = dynamic_cast<InlineTable*>(&t);
    // Has to be worked out before the edit, while the table is still empty. It switches off the
    // check that the old text survives an insertion.
    bool shown_as_empty_inline =
        names.empty() && ((plain && plain->is_dotted()) || (braces && braces->is_dotted()));
    int kind = static_cast<int>(pick(5));
    // An empty table has nothing to replace, remove or rename, and pick(0) is not allowed, so
    // those kinds become an insertion.
    if (names.empty() && kind != 2 && kind != 3) kind = 2;
    // An inline table converts an inserted table to inline form, whereas kind 3 needs as_table()
    // to work on the inserted item.
    if (kind == 3 && target.is_inline) kind = 2;
    std::string where;
    for (const auto& [k, i] : target.path) where += "/" + k + (i >= 0 ? "[" + std::to_string(i) + "]" : "");
    SCOPED_TRACE("edit " + std::to_string(kind) + " in `" + where + "` of " + std::to_string(names.size()) + " keys");
    log += "edit " + std::to_string(kind) + " in `" + where + "`\n";

    if (kind == 0) {  // replace a value
      std::string name = names[pick(names.size())];
      Value* v = t.get(name)->as_value();
      // The item is not a value, so there is nothing to replace. Neither tree has changed yet, so
      // it can start over with a new target and kind.
      if (!v) return edit(doc, data);
      std::string old_text = v->render();
      bool scalar = v->repr().has_value();
      Value nv = random_value();
      std::string new_text = nv.render();
      d.tab[name] = from_value(nv);
      v->replace_keep_decor(std::move(nv));
      if (scalar) {
        // One changed region, inside the old value's text.
        std::string after = doc.render();
        // Strips the common start and end to find what changed. Going from 12 to 152, `1` and `2`
        // are shared, so the old middle is empty and the new one is `5`; that is why the checks
        // ask for a substring, not for equality.
        std::size_t pre = 0;
        while (pre < before.size() && pre < after.size() && before[pre] == after[pre]) ++pre;
        std::size_t suf = 0;
        // Limiting the suffix to what the prefix left over keeps the two from overlapping: from 11
        // to 111 the prefix takes both old digits and the suffix gets none.
        while (suf < before.size() - pre && suf < after.size() - pre &&
               before[before.size() - 1 - suf] == after[after.size() - 1 - suf])
          ++suf;
        std::string old_mid = before.substr(pre, before.size() - pre - suf);
        std::string new_mid = after.substr(pre, after.size() - pre - suf);
        EXPECT_NE(old_text.find(old_mid), std::string::npos) << old_mid;
        EXPECT_NE(new_text.find(new_mid), std::string::npos) << new_mid;
      }
    } else if (kind == 1) {  // remove a key
      std::string name = names[pick(names.size())];
      // Removing the last key may add text, as when a dotted table turns into `key = {}`, so the
      // check below is skipped then.
      bool empties = names.size() == 1;
      ASSERT_TRUE(t.remove(name));
      d.tab.erase(name);
      if (!empties) {
        EXPECT_TRUE(is_subsequence(doc.render(), before)) << "removal added text:\n" << before << "---\n" << doc.render();
      }
    } else if (kind == 2) {  // insert a key
      std::string name = fresh_name(t);
      Value v = random_value();
      d.tab[name] = from_value(v);
      t.insert(name, std::move(v));
      if (!shown_as_empty_inline) {
        EXPECT_TRUE(is_subsequence(before, doc.render())) << "insertion changed existing text:\n" << before << "---\n" << doc.render();
      }
    } else if (kind == 3) {  // insert a table with one key
      std::string name = fresh_name(t);
      Value v = random_value();
      Data sub;
      sub.tab["k"] = from_value(v);
      d.tab[name] = sub;
      t.insert(name, Table::new_table()).as_table()->insert("k", std::move(v));
      if (!shown_as_empty_inline) {
        EXPECT_TRUE(is_subsequence(before, doc.render())) << "insertion changed existing text:\n" << before << "---\n" << doc.render();
      }
    } else {  // rename
      std::string name = names[pick(names.size())];
      // Drawn while the old key is still present, so the new name always differs from the old one.
      std::string new_name = fresh_name(t);
      auto removed = t.remove(name);
      ASSERT_TRUE(removed);
      Key k(new_name);
      k.leaf_decor() = removed->first.leaf_decor();
      t.insert_key(std::move(k), std::move(removed->second));
      d.tab[new_name] = d.tab.at(name);
      d.tab.erase(name);
    }
  }

  std::mt19937_64 rng;
  std::string log;  // the edits made, for failure messages
};

}  // namespace

TEST(Property, RandomEditsOnCorpusDocuments) {
  fs::path corpus = fs::path(TOMLEDIT_CORPUS_DIR) / "valid";
  std::size_t runs = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (entry.path().extension() != ".toml") continue;
    std::string text = read_file(entry.path());
    auto parsed = Document::parse(text);
    if (!std::holds_alternative<Document>(parsed)) continue;
    // toml++ is consulted only if it accepts the unedited text; otherwise its refusal of the
    // edited one would say nothing about the edits.
    bool oracle = true;
    try {
      (void)toml::parse(text);
    } catch (const toml::parse_error&) {
      oracle = false;
    }
    for (unsigned seed = 1; seed <= 100; ++seed) {
      SCOPED_TRACE(entry.path().filename().string() + " seed " + std::to_string(seed));
      // Each seed starts from its own copy. This relies on Document copies being deep, or edits
      // would leak into `parsed`.
      Document doc = std::get<Document>(parsed);
      Data data = from_table(doc.root());
      Editor editor(seed * 7919 + static_cast<unsigned>(text.size()));
      for (int step = 0; step < 3; ++step) editor.edit(doc, data);
      // A failed ASSERT in edit() leaves only that call, so the failure has to be looked for here.
      if (::testing::Test::HasFailure()) return;
      std::string out = doc.render();
      auto again = Document::parse(out);
      if (auto* e = std::get_if<ParseError>(&again)) {
        ADD_FAILURE() << "edited text does not parse:\n" << out << "\n" << e->message();
        return;
      }
      // `data` was changed step by step alongside the document, so this catches text that parses
      // but says something else.
      EXPECT_EQ(diff(from_table(std::get<Document>(again).root()), data), "") << out << editor.log;
      EXPECT_EQ(std::get<Document>(again).render(), out);
      if (oracle) {
        try {
          toml::table t = toml::parse(out);
          EXPECT_EQ(diff(from_tomlpp(t), data), "") << out;
        } catch (const toml::parse_error& e) {
          ADD_FAILURE() << "toml++ refuses the edited text:\n" << out << "\n" << e.description();
        }
      }
      if (::testing::Test::HasFailure()) return;
      ++runs;
    }
  }
  // Guards against an empty or misplaced corpus. A document adds at most 100 runs, so at least six
  // must get through: five give no more than 500.
  EXPECT_GT(runs, 500u);
}
