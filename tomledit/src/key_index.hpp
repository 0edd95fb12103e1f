// Finding entries by name in the tables a parser fills, so that a duplicate
// key is refused without making the parse of a big table quadratic. Not part
// of the public API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "keyed_hash.hpp"
#include "tomledit/tomledit.hpp"

namespace tomledit::detail {

// Entry lookup by name for a table while it is being filled: open addressing
// over entry indices, so that big tables do not make duplicate checks
// quadratic. Entries are only appended during parsing, so indices stay valid.
// The keys come from the document's author, so the hash is keyed per process
// (keyed_hash.hpp): with a fixed hash, keys computed to share one run of
// slots would make every probe walk all of them.
struct KeyIndex {
  std::vector<std::uint32_t> slots;  // entry index + 1, 0 for free
  std::size_t count = 0;

  static std::size_t hash(std::string_view name) { return static_cast<std::size_t>(keyed_hash(name)); }

  void rebuild(const std::vector<Entry>& entries) {
    std::size_t cap = 32;
    while (cap < entries.size() * 2 + 2) cap *= 2;
    slots.assign(cap, 0);
    count = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) place(entries[k].key.name(), k);
  }

  void place(std::string_view name, std::size_t index) {
    std::size_t mask = slots.size() - 1;
    std::size_t h = hash(name) & mask;
    while (slots[h]) h = (h + 1) & mask;
    slots[h] = static_cast<std::uint32_t>(index + 1);
    ++count;
  }

  void add(const std::vector<Entry>& entries) {
    if ((count + 1) * 2 > slots.size()) rebuild(entries);
    else place(entries.back().key.name(), entries.size() - 1);
  }

  Entry* find(std::vector<Entry>& entries, std::string_view name) const {
    std::size_t mask = slots.size() - 1;
    for (std::size_t h = hash(name) & mask; slots[h]; h = (h + 1) & mask) {
      Entry& e = entries[slots[h] - 1];
      if (e.key.name() == name) return &e;
    }
    return nullptr;
  }
};

// The lookups of one parse. Small tables are searched linearly; a table that
// grows past a few dozen entries gets a KeyIndex, kept here rather than in
// the table. It is found by the address of the table's entry storage: that
// address stays when the table itself moves (its parent's entries grow, an
// array of tables gains an element), and when the storage grows, which only
// happens in add() below, the index is filed under the new address.
class KeyIndexes {
 public:
  static constexpr std::size_t kIndexFrom = 24;

  Entry* find(std::vector<Entry>& entries, std::string_view name) {
    if (entries.size() >= kIndexFrom) return index_of(entries.data()).find(entries, name);
    for (Entry& e : entries)
      if (e.key.name() == name) return &e;
    return nullptr;
  }

  // Appends `entry` to `entries`, the entries of a table being parsed.
  Entry& add(std::vector<Entry>& entries, Entry&& entry) {
    const Entry* before = entries.data();
    entries.push_back(std::move(entry));
    if (entries.size() > kIndexFrom) {
      KeyIndex& index = before == entries.data() ? index_of(before) : refile(before, entries.data());
      index.add(entries);
    } else if (entries.size() == kIndexFrom) {
      KeyIndex& index = by_storage_[entries.data()];
      index.rebuild(entries);
      remember(entries.data(), index);
    }
    return entries.back();
  }

 private:
  // Tables move by their move constructors, which keep the entry storage;
  // a copy would give it a new address unknown here.
  static_assert(std::is_nothrow_move_constructible_v<Entry> && std::is_nothrow_move_constructible_v<Table>);

  // The table last looked up answers most lookups: a header and the lines
  // below it, or the lines of an inline table, all go to one table.
  KeyIndex& index_of(const Entry* storage) {
    if (storage != last_storage_) remember(storage, by_storage_.find(storage)->second);
    return *last_index_;
  }

  KeyIndex& refile(const Entry* before, const Entry* after) {
    auto node = by_storage_.extract(before);
    node.key() = after;
    auto placed = by_storage_.insert(std::move(node));
    // Storage freed elsewhere could have left its address behind.
    if (!placed.inserted) placed.position->second = std::move(placed.node.mapped());
    remember(after, placed.position->second);
    return *last_index_;
  }

  void remember(const Entry* storage, KeyIndex& index) {
    last_storage_ = storage;
    last_index_ = &index;
  }

  std::unordered_map<const Entry*, KeyIndex> by_storage_;
  const Entry* last_storage_ = nullptr;
  KeyIndex* last_index_ = nullptr;
};

}  // namespace tomledit::detail
