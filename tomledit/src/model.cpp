/*
 * Holds the data that a TOML document is edited through: values, keys, tables and arrays, each
 * with the spacing and source text around it. An Item is a variant of nothing, a value, a table or
 * an array of tables, and both table forms keep their entries in one vector inherited from
 * TableLike, searched by name from the front. Content that goes into an inline table is first
 * turned into a value, which may pull whole tables through to_inline_table. Inserting and removing
 * also shift whitespace between neighbours, so the result looks like what was there. Pointers,
 * references and spans handed out aim into these vectors and do not outlive a change that moves
 * the elements.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include "internal.hpp"
#include "tomledit/tomledit.hpp"

namespace tomledit {

// ---- Text ------------------------------------------------------------------

namespace detail {

// One allocation holds the header and the characters, hence the size of both added up. No
// terminating zero is stored, so the length must be used.
TextBlock* TextBlock::make(std::string_view text) {
  void* raw = ::operator new(sizeof(TextBlock) + text.size());
  TextBlock* b = new (raw) TextBlock{{1}, text.size()};
  // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (!text.empty()) std::memcpy(b->data(), text.data(), text.size());
  return b;
}

// Mirrors make: the object was built by placement new in raw storage, so it is destroyed and its
// storage returned in two steps. Nothing may touch the block afterwards.
void TextBlock::destroy() noexcept {
  this->~TextBlock();
  ::operator delete(static_cast<void*>(this));
}

Text::Text(std::string_view owned) {
  // Empty text needs no block, only the marker. It still counts as set, which is different from a
  // Text that was reset.
  if (owned.empty()) {
    off_ = kEmpty;
    return;
  }
  block_ = TextBlock::make(owned);
  off_ = kWhole;
}

}  // namespace detail

// ---- Decor -----------------------------------------------------------------

Decor::Decor(std::string prefix, std::string suffix) : prefix_(prefix), suffix_(suffix) {}

void Decor::set_prefix(std::string text) { prefix_ = detail::Text(text); }
void Decor::set_suffix(std::string text) { suffix_ = detail::Text(text); }
// Leaves both sides unset, not empty. InlineTable::insert_key tells the two apart: it hands over
// spacing only to a value whose suffix is unset.
void Decor::clear() {
  prefix_.reset();
  suffix_.reset();
}

// ---- Key -------------------------------------------------------------------

Key::Key(std::string name) : name_(std::move(name)) {}
const std::string& Key::name() const { return name_; }
std::optional<std::string_view> Key::repr() const { return repr_.get(); }
// The spelling from the source is kept when there is one; otherwise quotes are added only if the
// name needs them.
std::string Key::display_repr() const { return repr_ ? std::string(repr_.view()) : quote_key(name_); }
Decor& Key::leaf_decor() { return leaf_decor_; }
const Decor& Key::leaf_decor() const { return leaf_decor_; }
Decor& Key::dotted_decor() { return dotted_decor_; }
const Decor& Key::dotted_decor() const { return dotted_decor_; }
Key& Key::with_leaf_decor(std::string prefix, std::string suffix) {
  leaf_decor_ = Decor(std::move(prefix), std::move(suffix));
  return *this;
}
Key& Key::with_dotted_decor(std::string prefix, std::string suffix) {
  dotted_decor_ = Decor(std::move(prefix), std::move(suffix));
  return *this;
}

bool is_bare_key(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string quote_key(std::string_view name) {
  if (is_bare_key(name)) return std::string(name);
  return quote_string(name);
}

std::string quote_string(std::string_view text) {
  std::string out;
  detail::append_quoted(out, text);
  return out;
}

namespace detail {

// Appends to what out already holds, so a caller can build a longer text in one string.
void append_quoted(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  for (char ch : text) {
    // Bytes of 0x80 and up must compare as large numbers; as negative chars they would be taken
    // for control characters and escaped.
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          static const char hex[] = "0123456789ABCDEF";
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// NaN and infinity go first, as the digits and the .0 below make sense for finite numbers only.
void append_float(std::string& out, double v) {
  if (std::isnan(v)) {
    out += std::signbit(v) ? "-nan" : "nan";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
  out += s;
  // Keeps a float a float when read again: 100.0 comes out of to_chars as 100 and gets its .0
  // back, while 0.5 already has a point.
  if (s.find_first_of(".eEn") == std::string_view::npos) out += ".0";
}

}  // namespace detail

// ---- Array -----------------------------------------------------------------

std::size_t Array::size() const { return values_.size(); }
bool Array::empty() const { return values_.empty(); }
std::span<Value> Array::values() { return values_; }
std::span<const Value> Array::values() const { return values_; }
// An index past the end gives null here, while remove throws for it.
Value* Array::get(std::size_t i) { return i < values_.size() ? &values_[i] : nullptr; }
const Value* Array::get(std::size_t i) const { return i < values_.size() ? &values_[i] : nullptr; }

// A prefix the caller has set is kept; only an unset one is filled in from the last element.
void Array::push(Value value) {
  if (!value.decor().prefix() && !values_.empty()) {
    // Follow the layout of the elements already there: a one-per-line array
    // gets the new element on its own line with the same indent.
    std::optional<std::string_view> last = values_.back().decor().prefix();
    // A lone element says little about the spacing between elements: in [1] its prefix is empty,
    // and copying that would give [1,2]. So one element is followed only if its prefix holds a
    // line break, and from two on the last one is the pattern.
    if (last && (values_.size() >= 2 || last->find('\n') != std::string_view::npos))
      value.decor().set_prefix(std::string(*last));
  }
  values_.push_back(std::move(value));
}

void Array::insert(std::size_t index, Value value) {
  // An index past the end appends. Unlike push, this gives the new value no spacing from its
  // neighbours.
  index = std::min(index, values_.size());
  values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
}

Value Array::remove(std::size_t index) {
  if (index >= values_.size()) throw std::out_of_range("tomledit::Array::remove");
  // Moved out before the erase, which destroys the slot. Its decor comes along and is needed
  // below.
  Value v = std::move(values_[index]);
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(index));
  // The first element renders without a leading space; keep that look.
  if (index == 0 && !values_.empty()) {
    std::optional<std::string_view> p = values_.front().decor().prefix();
    // In [1, 2] the 2 has the prefix " ". Once the 1 is gone it takes over the empty prefix of the
    // 1, giving [2] and not [ 2]. Any other prefix, such as a line break with an indent, stays.
    if (p && v.decor().prefix() && *p == " ") values_.front().decor().set_prefix(std::string(*v.decor().prefix()));
  }
  return v;
}

void Array::clear() { values_.clear(); }
std::optional<std::string_view> Array::trailing() const { return trailing_.get(); }
void Array::set_trailing(std::string text) { trailing_ = detail::Text(text); }
bool Array::trailing_comma() const { return trailing_comma_; }
void Array::set_trailing_comma(bool yes) { trailing_comma_ = yes; }

// ---- TableLike -------------------------------------------------------------

TableLike::~TableLike() = default;

std::size_t TableLike::size() const { return entries_.size(); }
bool TableLike::empty() const { return entries_.empty(); }
std::span<Entry> TableLike::entries() { return entries_; }
std::span<const Entry> TableLike::entries() const { return entries_; }

std::vector<std::string> TableLike::key_names() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const Entry& e : entries_) names.push_back(e.key.name());
  return names;
}

bool TableLike::contains(std::string_view name) const { return find(name) != nullptr; }

// A linear search in entry order. The entry found may be changed in place, but the pointer is lost
// once entries are added or removed.
Entry* TableLike::find(std::string_view name) {
  for (Entry& e : entries_)
    if (e.key.name() == name) return &e;
  return nullptr;
}
const Entry* TableLike::find(std::string_view name) const {
  for (const Entry& e : entries_)
    if (e.key.name() == name) return &e;
  return nullptr;
}

// Null means there is no such key. A key whose item holds nothing still gives a pointer.
Item* TableLike::get(std::string_view name) {
  Entry* e = find(name);
  return e ? &e->item : nullptr;
}
const Item* TableLike::get(std::string_view name) const {
  const Entry* e = find(name);
  return e ? &e->item : nullptr;
}

TableLike* TableLike::get_table_like(std::string_view name) {
  Item* it = get(name);
  return it ? it->as_table_like() : nullptr;
}
const TableLike* TableLike::get_table_like(std::string_view name) const {
  const Item* it = get(name);
  return it ? it->as_table_like() : nullptr;
}

// Erasing closes the gap, so the remaining entries keep their order. A missing name changes
// nothing and gives nullopt.
std::optional<std::pair<Key, Item>> TableLike::remove(std::string_view name) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key.name() != name) continue;
    // The key and item are moved out first, because the erase destroys the entry; the entry's
    // position is dropped.
    std::pair<Key, Item> out(std::move(it->key), std::move(it->item));
    entries_.erase(it);
    return out;
  }
  return std::nullopt;
}

// ---- InlineTable -----------------------------------------------------------

namespace {

// Turns any item into something an inline table can hold.
std::optional<Value> to_value(Item item) {
  if (Value* v = item.as_value()) return std::move(*v);
  if (Table* t = item.as_table()) {
    // Goes through the whole tree: to_inline_table turns the tables nested in this one into inline
    // tables as well.
    Value v = Value::inline_table(t->to_inline_table());
    return v;
  }
  if (ArrayOfTables* a = item.as_array_of_tables()) {
    Array arr;
    for (Table& t : a->tables()) arr.push(Value::inline_table(t.to_inline_table()));
    return Value::array(std::move(arr));
  }
  // Only an item that holds nothing gets here, and both insert methods refuse it with an
  // exception.
  return std::nullopt;
}

// Largest line position among the leaves rendered inside `t`; nullopt-
// positioned leaves count as last.
std::size_t last_position(const TableLike& t) {
  // Positions are counted from 1 here, so that 0 is left for a table with no entries.
  std::size_t best = 0;
  for (const Entry& e : t.entries()) {
    std::size_t p = e.position ? *e.position + 1 : SIZE_MAX;
    const Value* v = e.item.as_value();
    // A dotted table counts by the leaves inside it. With the positions a.x 0, b 1 and a.y 2, the
    // entries are a and b, but a reaches 3 and b only 2, so a ends the braces.
    if (v && v->as_inline_table() && v->as_inline_table()->is_dotted()) p = last_position(*v->as_inline_table());
    best = std::max(best, p);
  }
  return best;
}

bool is_blank(std::string_view s) {
  // Empty text is not blank, as it has no space to hand on. Line breaks and comments do not count
  // either, so they stay where they were written.
  return !s.empty() && s.find_first_not_of(" \t") == std::string_view::npos;
}

// Is entries.back() a plain value that renders as the last one in braces?
Value* last_plain_value(InlineTable& t) {
  auto es = t.entries();
  if (es.empty()) return nullptr;
  Entry& last = es.back();
  Value* v = last.item.as_value();
  // A dotted table, or a last entry with a dotted path, has no single closing value whose suffix
  // could be shifted.
  if (!v || (v->as_inline_table() && v->as_inline_table()->is_dotted()) || !last.dotted_path.empty()) return nullptr;
  std::size_t p = last.position ? *last.position + 1 : SIZE_MAX;
  // An entry added in code has no position and so ranks as SIZE_MAX, which nothing can exceed. One
  // with a position must match the largest found, or some earlier entry is written after it.
  return last_position(t) == p ? v : nullptr;
}

}  // namespace

// For a name already present only the item is exchanged: the key with its formatting and the
// entry's place stay. The old value's decor goes with the old value; replace_keep_decor is the way
// to keep it.
Item& InlineTable::insert(std::string name, Item item) {
  if (Entry* e = find(name)) {
    std::optional<Value> v = to_value(std::move(item));
    if (!v) throw std::invalid_argument("tomledit::InlineTable holds values only");
    e->item = Item(std::move(*v));
    return e->item;
  }
  return insert_key(Key(std::move(name)), std::move(item));
}

Item& InlineTable::insert_key(Key key, Item item) {
  // Converted before anything is touched, so an item that is refused leaves the table as it was.
  std::optional<Value> v = to_value(std::move(item));
  if (!v) throw std::invalid_argument("tomledit::InlineTable holds values only");
  if (Entry* e = find(key.name())) {
    // Unlike insert, this takes the new key's spelling and decor too. The entry keeps its place,
    // so no spacing has to move.
    e->key = std::move(key);
    e->item = Item(std::move(*v));
    return e->item;
  }
  if (entries_.empty() && preamble_ && (preamble_.view().empty() || is_blank(preamble_.view()))) {
    // `{}` gaining its first entry should read `{ b = 1 }`.
    preamble_.reset();
  }
  if (!v->decor().suffix()) {
    // `{ a = 1 }` plus b should read `{ a = 1, b = 2 }`: the space before
    // `}` moves behind the new last value.
    if (Value* last = last_plain_value(*this)) {
      std::optional<std::string_view> s = last->decor().suffix();
      if (s && is_blank(*s)) {
        // The copy has to come first: s views the text that the next line replaces.
        v->decor().set_suffix(std::string(*s));
        last->decor().set_suffix("");
      }
    }
  }
  // Without a position the entry ranks behind those that have one, which agrees with its place at
  // the end of the vector. Growing the vector can invalidate references returned by earlier calls.
  entries_.push_back(Entry{std::move(key), Item(std::move(*v)), std::nullopt, {}, {}});
  return entries_.back().item;
}

// The reverse of the shift in insert_key: { a = 1, b = 2 } without b should read { a = 1 }, so the
// space before the brace goes back to a.
std::optional<std::pair<Key, Item>> InlineTable::remove(std::string_view name) {
  bool was_last = false;
  std::string moved_suffix;
  if (Value* last = last_plain_value(*this)) {
    if (entries_.back().key.name() == name) {
      std::optional<std::string_view> s = last->decor().suffix();
      if (s && is_blank(*s)) {
        was_last = true;
        // A copy, since the view would dangle once the entry is removed.
        moved_suffix = std::string(*s);
      }
    }
  }
  // The base class does the removal; everything that depends on the old last value has been read
  // by now.
  std::optional<std::pair<Key, Item>> out = TableLike::remove(name);
  if (out && was_last) {
    if (Value* now_last = last_plain_value(*this)) {
      std::optional<std::string_view> s = now_last->decor().suffix();
      // Spacing that the new last value already has is left alone. If the table is now empty or
      // ends in a dotted table, the saved suffix is dropped.
      if (!s || s->empty()) now_last->decor().set_suffix(std::move(moved_suffix));
    }
  }
  return out;
}

// Null for a missing key and also for an item that is not a value.
Value* InlineTable::get_value(std::string_view name) {
  Item* it = get(name);
  return it ? it->as_value() : nullptr;
}
const Value* InlineTable::get_value(std::string_view name) const {
  const Item* it = get(name);
  return it ? it->as_value() : nullptr;
}
bool InlineTable::is_dotted() const { return dotted_; }
void InlineTable::set_dotted(bool yes) { dotted_ = yes; }
std::optional<std::string_view> InlineTable::preamble() const { return preamble_.get(); }
void InlineTable::set_preamble(std::string text) { preamble_ = detail::Text(text); }

// ---- Value -----------------------------------------------------------------

Value::Value(Data data) : data_(std::move(data)) {}
// The factories name the alternative by index, so no implicit conversion between bool, integer and
// double can pick another one.
Value Value::string(std::string text) { return Value(Data(std::in_place_index<0>, std::move(text))); }
Value Value::integer(std::int64_t number) { return Value(Data(std::in_place_index<1>, number)); }
Value Value::floating(double number) { return Value(Data(std::in_place_index<2>, number)); }
Value Value::boolean(bool yes) { return Value(Data(std::in_place_index<3>, yes)); }
Value Value::datetime(Datetime when) { return Value(Data(std::in_place_index<4>, when)); }
Value Value::array() { return array(Array()); }
Value Value::inline_table() { return inline_table(InlineTable()); }
Value Value::array(Array elements) { return Value(Data(std::in_place_index<5>, std::move(elements))); }
Value Value::inline_table(InlineTable table) { return Value(Data(std::in_place_index<6>, std::move(table))); }

// The enumerators of ValueKind must stay in the order of the variant's alternatives, from 0 for a
// string to 6 for an inline table. Reordering one side alone would make this cast report the wrong
// kind.
ValueKind Value::kind() const { return static_cast<ValueKind>(data_.index()); }
const std::string* Value::as_string() const { return std::get_if<0>(&data_); }
const std::int64_t* Value::as_integer() const { return std::get_if<1>(&data_); }
const double* Value::as_float() const { return std::get_if<2>(&data_); }
const bool* Value::as_bool() const { return std::get_if<3>(&data_); }
const Datetime* Value::as_datetime() const { return std::get_if<4>(&data_); }
Array* Value::as_array() { return std::get_if<5>(&data_); }
const Array* Value::as_array() const { return std::get_if<5>(&data_); }
InlineTable* Value::as_inline_table() { return std::get_if<6>(&data_); }
const InlineTable* Value::as_inline_table() const { return std::get_if<6>(&data_); }
Decor& Value::decor() { return decor_; }
const Decor& Value::decor() const { return decor_; }
std::optional<std::string_view> Value::repr() const { return repr_.get(); }

void Value::replace_keep_decor(Value replacement) {
  // Taken out first, as the assignment overwrites every member. The source text is meant to change
  // with it: the replacement brings its own repr, so the old spelling does not outlive the old
  // value.
  Decor keep = std::move(decor_);
  *this = std::move(replacement);
  decor_ = std::move(keep);
}

void replace_value_keep_decor(Value& slot, Value replacement) { slot.replace_keep_decor(std::move(replacement)); }

// ---- Table -----------------------------------------------------------------

Item Table::new_table() { return Item(Table()); }

// Replacing keeps the key, its formatting and the entry's place. Unlike in an inline table, the
// item is stored as it comes, whatever it holds.
Item& Table::insert(std::string name, Item item) {
  if (Entry* e = find(name)) {
    e->item = std::move(item);
    return e->item;
  }
  entries_.push_back(Entry{Key(std::move(name)), std::move(item), std::nullopt, {}, {}});
  return entries_.back().item;
}

// As insert, but an existing entry also takes over the new key with its spelling and decor.
Item& Table::insert_key(Key key, Item item) {
  if (Entry* e = find(key.name())) {
    e->key = std::move(key);
    e->item = std::move(item);
    return e->item;
  }
  entries_.push_back(Entry{std::move(key), std::move(item), std::nullopt, {}, {}});
  return entries_.back().item;
}

Decor& Table::decor() { return decor_; }
const Decor& Table::decor() const { return decor_; }
bool Table::is_implicit() const { return implicit_; }
void Table::set_implicit(bool yes) { implicit_ = yes; }
bool Table::is_dotted() const { return dotted_; }
void Table::set_dotted(bool yes) { dotted_ = yes; }
std::optional<std::size_t> Table::position() const {
  // kNoPosition is the stored form of having no position, so a caller passing that very number to
  // set_position gets nullopt back.
  if (position_ == kNoPosition) return std::nullopt;
  return position_;
}
void Table::set_position(std::optional<std::size_t> position) { position_ = position.value_or(kNoPosition); }

// Builds a copy and leaves this table unchanged. Entries keep their order but not their positions,
// since insert_key adds each one without.
InlineTable Table::to_inline_table() const {
  InlineTable out;
  for (const Entry& e : entries_) {
    std::optional<Value> v;
    if (const Value* val = e.item.as_value()) {
      v = *val;
      // A comment after the value on its own line would, inside braces, swallow the rest of the
      // line with the closing brace. Only this outer decor is cleared; elements of an array keep
      // theirs.
      v->decor().clear();
    } else if (const Table* t = e.item.as_table()) {
      InlineTable sub = t->to_inline_table();
      // The flag is not carried over by the conversion itself; without this, a dotted a.b = 1
      // would turn into a nested table in braces.
      if (t->is_dotted()) sub.set_dotted(true);
      v = Value::inline_table(std::move(sub));
    } else if (const ArrayOfTables* a = e.item.as_array_of_tables()) {
      Array arr;
      for (const Table& t : a->tables()) arr.push(Value::inline_table(t.to_inline_table()));
      v = Value::array(std::move(arr));
    }
    // An item that holds nothing is left out here, because insert_key would throw for it.
    if (!v) continue;
    Key k(e.key.name());
    // A key with source text is copied whole to keep its quoting and then stripped of its spacing.
    // Any other key needs just its name.
    if (e.key.repr()) k = e.key, k.leaf_decor().clear(), k.dotted_decor().clear();
    out.insert_key(std::move(k), Item(std::move(*v)));
  }
  return out;
}

// ---- ArrayOfTables ---------------------------------------------------------

std::size_t ArrayOfTables::size() const { return tables_.size(); }
bool ArrayOfTables::empty() const { return tables_.empty(); }
std::span<Table> ArrayOfTables::tables() { return tables_; }
std::span<const Table> ArrayOfTables::tables() const { return tables_; }
Table* ArrayOfTables::get(std::size_t i) { return i < tables_.size() ? &tables_[i] : nullptr; }
const Table* ArrayOfTables::get(std::size_t i) const { return i < tables_.size() ? &tables_[i] : nullptr; }
// Both flags are cleared whatever the table had before, since each element of an array of tables
// is written under a header of its own. The reference returned lasts until the array next changes.
Table& ArrayOfTables::push(Table table) {
  table.set_implicit(false);
  table.set_dotted(false);
  tables_.push_back(std::move(table));
  return tables_.back();
}
Table ArrayOfTables::remove(std::size_t index) {
  if (index >= tables_.size()) throw std::out_of_range("tomledit::ArrayOfTables::remove");
  // Moved out before the erase closes the gap; later tables shift down by one index.
  Table t = std::move(tables_[index]);
  tables_.erase(tables_.begin() + static_cast<std::ptrdiff_t>(index));
  return t;
}

// ---- Item ------------------------------------------------------------------

Item::Item(Value value) : data_(std::move(value)) {}
Item::Item(Table table) : data_(std::move(table)) {}
Item::Item(ArrayOfTables tables) : data_(std::move(tables)) {}
// The alternatives are, in order, nothing, a value, a table and an array of tables. The getters
// below use the same numbers, so the variant's order must not change on its own.
bool Item::is_none() const { return data_.index() == 0; }
bool Item::is_value() const { return data_.index() == 1; }
bool Item::is_table() const { return data_.index() == 2; }
bool Item::is_array_of_tables() const { return data_.index() == 3; }
Value* Item::as_value() { return std::get_if<1>(&data_); }
const Value* Item::as_value() const { return std::get_if<1>(&data_); }
Table* Item::as_table() { return std::get_if<2>(&data_); }
const Table* Item::as_table() const { return std::get_if<2>(&data_); }
ArrayOfTables* Item::as_array_of_tables() { return std::get_if<3>(&data_); }
const ArrayOfTables* Item::as_array_of_tables() const { return std::get_if<3>(&data_); }
// A table or an inline table comes back through their common base. For other values
// as_inline_table gives null, and an array of tables ends at the last return.
TableLike* Item::as_table_like() {
  if (Table* t = as_table()) return t;
  if (Value* v = as_value()) return v->as_inline_table();
  return nullptr;
}
const TableLike* Item::as_table_like() const {
  if (const Table* t = as_table()) return t;
  if (const Value* v = as_value()) return v->as_inline_table();
  return nullptr;
}

// ---- Document / ParseError -------------------------------------------------

Table& Document::root() { return root_; }
const Table& Document::root() const { return root_; }
const std::string& Document::trailing() const { return trailing_; }
void Document::set_trailing(std::string text) { trailing_ = std::move(text); }
const std::string& Document::newline() const { return newline_; }

std::string Document::render() const {
  std::string out;
  render_to(out);
  return out;
}

// The frame is used as it stands when there is one. Otherwise the bare reason gets a line break,
// so it still prints as a full line.
std::string ParseError::message() const { return frame.empty() ? reason + "\n" : frame; }

}  // namespace tomledit
