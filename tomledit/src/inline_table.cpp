// InlineTable: a table written in braces, whose edits keep the spacing
// inside the braces looking as written.
#include <algorithm>
#include <stdexcept>

#include "text.hpp"
#include "tomledit/tomledit.hpp"

namespace tomledit {

namespace {

// Turns any item into something an inline table can hold.
std::optional<Value> to_value(Item item) {
  if (Value* v = item.as_value()) return std::move(*v);
  if (Table* t = item.as_table()) {
    Value v = Value::inline_table(t->to_inline_table());
    return v;
  }
  if (ArrayOfTables* a = item.as_array_of_tables()) {
    Array arr;
    for (Table& t : a->tables()) arr.push(Value::inline_table(t.to_inline_table()));
    return Value::array(std::move(arr));
  }
  return std::nullopt;
}

// Largest line position among the leaves rendered inside `t`; nullopt-
// positioned leaves count as last.
std::size_t last_position(const TableLike& t) {
  std::size_t best = 0;
  for (const Entry& e : t.entries()) {
    std::size_t p = e.position ? *e.position + 1 : SIZE_MAX;
    const Value* v = e.item.as_value();
    if (v && v->as_inline_table() && v->as_inline_table()->is_dotted()) p = last_position(*v->as_inline_table());
    best = std::max(best, p);
  }
  return best;
}

bool is_blank(std::string_view s) {
  return !s.empty() && s.find_first_not_of(" \t") == std::string_view::npos;
}

// Is entries.back() a plain value that renders as the last one in braces?
Value* last_plain_value(InlineTable& t) {
  auto es = t.entries();
  if (es.empty()) return nullptr;
  Entry& last = es.back();
  Value* v = last.item.as_value();
  if (!v || (v->as_inline_table() && v->as_inline_table()->is_dotted()) || !last.dotted_path.empty()) return nullptr;
  std::size_t p = last.position ? *last.position + 1 : SIZE_MAX;
  return last_position(t) == p ? v : nullptr;
}

}  // namespace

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
  std::optional<Value> v = to_value(std::move(item));
  if (!v) throw std::invalid_argument("tomledit::InlineTable holds values only");
  if (Entry* e = find(key.name())) {
    e->key = std::move(key);
    e->item = Item(std::move(*v));
    return e->item;
  }
  if (entries_.empty() && detail::is_set(preamble_) &&
      (detail::view(preamble_).empty() || is_blank(detail::view(preamble_)))) {
    // `{}` gaining its first entry should read `{ b = 1 }`.
    preamble_ = detail::Text();
  }
  if (!v->decor().suffix()) {
    // `{ a = 1 }` plus b should read `{ a = 1, b = 2 }`: the space before
    // `}` moves behind the new last value.
    if (Value* last = last_plain_value(*this)) {
      std::optional<std::string_view> s = last->decor().suffix();
      if (s && is_blank(*s)) {
        v->decor().set_suffix(std::string(*s));
        last->decor().set_suffix("");
      }
    }
  }
  entries_.push_back(Entry{std::move(key), Item(std::move(*v)), std::nullopt, {}, {}});
  return entries_.back().item;
}

std::optional<std::pair<Key, Item>> InlineTable::remove(std::string_view name) {
  bool was_last = false;
  std::string moved_suffix;
  if (Value* last = last_plain_value(*this)) {
    if (entries_.back().key.name() == name) {
      std::optional<std::string_view> s = last->decor().suffix();
      if (s && is_blank(*s)) {
        was_last = true;
        moved_suffix = std::string(*s);
      }
    }
  }
  std::optional<std::pair<Key, Item>> out = TableLike::remove(name);
  if (out && was_last) {
    if (Value* now_last = last_plain_value(*this)) {
      std::optional<std::string_view> s = now_last->decor().suffix();
      if (!s || s->empty()) now_last->decor().set_suffix(std::move(moved_suffix));
    }
  }
  return out;
}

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
std::optional<std::string_view> InlineTable::preamble() const { return detail::view_if_set(preamble_); }
void InlineTable::set_preamble(std::string text) { preamble_ = detail::owned_text(text); }

}  // namespace tomledit
