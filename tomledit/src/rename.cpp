// Renaming a key in place. The key's own entry only needs a new key object,
// but a key also appears, as written, in the headers of the sections below it
// (`[old.sub]`, `[[old]]`) and in the dotted lines that pass through it
// (`old.x = 1`). Those copies are renamed too, each keeping its own spacing,
// so the renderer can still write every line as it was read.
#include <vector>

#include "tomledit/tomledit.hpp"

namespace tomledit {

namespace detail {

struct KeyRenamer {
  std::string_view old_name;
  const std::string& new_name;

  // A key object of the new name carrying all four formatting texts of `k`.
  Key renamed(const Key& k) const {
    Key out(new_name);
    out.leaf_decor() = k.leaf_decor();
    out.dotted_decor() = k.dotted_decor();
    return out;
  }

  // What is left to visit: a table (or inline table) whose entries' keys
  // lie `distance + 1` keys below the renamed one.
  struct Pending {
    TableLike* table;
    std::size_t distance;
  };

  // A section header names the whole path from the root; the renamed key is
  // `distance` steps above the table's own key, counted from the end.
  void fix_header(Table& t, std::size_t distance) const {
    std::vector<Key>& keys = t.header_keys_;
    if (keys.size() <= distance) return;
    Key& k = keys[keys.size() - 1 - distance];
    if (k.name() == old_name) k = renamed(k);
  }

  // A dotted line holds the steps from its section (or braces) down to its
  // own key; the renamed key is among them only when the line starts above it.
  void fix_line(Entry& e, std::size_t distance) const {
    std::vector<Key>& steps = e.dotted_path;
    if (distance == 0 || steps.size() < distance) return;
    Key& k = steps[steps.size() - distance];
    if (k.name() == old_name) k = renamed(k);
  }

  void below(Item& item) const {
    // An explicit stack: documents are nested as deep as their author chose.
    std::vector<Pending> todo;
    auto visit = [&](Item& it, std::size_t distance) {
      if (Table* t = it.as_table()) {
        fix_header(*t, distance);
        todo.push_back({t, distance});
      } else if (ArrayOfTables* a = it.as_array_of_tables()) {
        for (Table& element : a->tables()) {
          fix_header(element, distance);
          todo.push_back({&element, distance});
        }
      } else if (Value* v = it.as_value()) {
        if (InlineTable* inl = v->as_inline_table()) todo.push_back({inl, distance});
      }
    };
    visit(item, 0);
    while (!todo.empty()) {
      const Pending p = todo.back();
      todo.pop_back();
      for (Entry& e : p.table->entries()) {
        fix_line(e, p.distance + 1);
        visit(e.item, p.distance + 1);
      }
    }
  }
};

}  // namespace detail

bool rename_key(TableLike& table, std::string_view old_name, std::string new_name) {
  if (new_name.empty() || new_name == old_name || table.contains(new_name)) return false;
  Entry* entry = table.find(old_name);
  if (!entry) return false;
  // `old_name` may be the very key object that is about to be replaced.
  const std::string old_copy(old_name);
  const detail::KeyRenamer renamer{old_copy, new_name};
  renamer.below(entry->item);
  entry->key = renamer.renamed(entry->key);
  return true;
}

}  // namespace tomledit
