// TableLike: the key-level interface shared by tables and inline tables.
#include "tomledit/tomledit.hpp"

namespace tomledit {

TableLike::~TableLike() = default;

std::size_t TableLike::size() const { return entries_.size(); }
bool TableLike::empty() const { return entries_.empty(); }
// The span points into the entry storage, so an insert or remove makes it invalid.
std::span<Entry> TableLike::entries() { return entries_; }
std::span<const Entry> TableLike::entries() const { return entries_; }

std::vector<std::string> TableLike::key_names() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const Entry& e : entries_) names.push_back(e.key.name());
  return names;
}

bool TableLike::contains(std::string_view name) const { return find(name) != nullptr; }

// A linear search that compares name(), not the key's source text. The insert methods of Table
// call it before they append, which is what keeps names unique there.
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

Item* TableLike::get(std::string_view name) {
  Entry* e = find(name);
  return e ? &e->item : nullptr;
}
const Item* TableLike::get(std::string_view name) const {
  const Entry* e = find(name);
  return e ? &e->item : nullptr;
}

// Null means either that the name is missing or that its item is not a table of some kind. Use
// get() to tell the two apart.
TableLike* TableLike::get_table_like(std::string_view name) {
  Item* it = get(name);
  return it ? it->as_table_like() : nullptr;
}
const TableLike* TableLike::get_table_like(std::string_view name) const {
  const Item* it = get(name);
  return it ? it->as_table_like() : nullptr;
}

// Key and item are moved out before the erase destroys their entry, and the loop ends there
// because its iterator is no longer valid. The entry's position is not returned, so an item
// inserted again goes to the end.
std::optional<std::pair<Key, Item>> TableLike::remove(std::string_view name) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key.name() != name) continue;
    std::pair<Key, Item> out(std::move(it->key), std::move(it->item));
    entries_.erase(it);
    return out;
  }
  return std::nullopt;
}

}  // namespace tomledit
