// Table: a section, an implicit or dotted table, or the document root.
#include "tomledit/tomledit.hpp"

namespace tomledit {

Item Table::new_table() { return Item(Table()); }

// An existing entry keeps its key, position and line end, and only its item changes. A new entry
// has no position, so it is rendered after those that have one. The returned reference can dangle
// after a later insert or remove.
Item& Table::insert(std::string name, Item item) {
  if (Entry* e = find(name)) {
    e->item = std::move(item);
    return e->item;
  }
  entries_.push_back(Entry{Key(std::move(name)), std::move(item), std::nullopt, {}, {}});
  return entries_.back().item;
}

// Unlike insert(), this also replaces the key of an existing entry, so the new key's spelling and
// decor take effect.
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
  if (position_ == kNoPosition) return std::nullopt;
  return position_;
}
void Table::set_position(std::optional<std::size_t> position) { position_ = position.value_or(kNoPosition); }

// Builds a copy in entry order and leaves this table as it is. Subtables become inline tables, and
// arrays of tables become arrays of inline tables. Items that hold nothing are left out.
InlineTable Table::to_inline_table() const {
  InlineTable out;
  for (const Entry& e : entries_) {
    std::optional<Value> v;
    if (const Value* val = e.item.as_value()) {
      v = *val;
      v->decor().clear();
    } else if (const Table* t = e.item.as_table()) {
      InlineTable sub = t->to_inline_table();
      // Keeps `a.b = 1` in its dotted form instead of turning it into `a = { b = 1 }`.
      if (t->is_dotted()) sub.set_dotted(true);
      v = Value::inline_table(std::move(sub));
    } else if (const ArrayOfTables* a = e.item.as_array_of_tables()) {
      Array arr;
      for (const Table& t : a->tables()) arr.push(Value::inline_table(t.to_inline_table()));
      v = Value::array(std::move(arr));
    }
    if (!v) continue;
    Key k(e.key.name());
    // Copying the key keeps its written quoting, while the blanks around it belonged to the old
    // line and are dropped.
    if (e.key.repr()) k = e.key, k.leaf_decor().clear(), k.dotted_decor().clear();
    out.insert_key(std::move(k), Item(std::move(*v)));
  }
  return out;
}

}  // namespace tomledit
