// Keys: bare and quoted parts of dotted keys with the blanks around them,
// and the entry a key/value pair adds.
#include "parser.hpp"

namespace tomledit::detail {

// Reads a dotted key of at most `max_parts` parts; the first part past
// that is refused as nesting too deep.
void Parser::key_path_into(std::vector<RawKey>& keys, std::size_t first_prefix_start, std::size_t max_parts) {
  keys.clear();
  for (;;) {
    std::size_t pre = keys.empty() ? first_prefix_start : i;
    skip_ws();
    std::size_t start = i;
    std::string name = simple_key();
    std::size_t end = i;
    if (keys.size() == max_parts) fail(start, end - start, too_deep());
    skip_ws();
    RawKey& rk = keys.emplace_back(RawKey{Key(std::move(name)), start, end, pre, i});
    rk.key.repr_ = slice(start, end);
    if (peek() != '.') return;
    ++i;
  }
}

std::string Parser::simple_key() {
  char c = peek();
  if (c == '"') {
    if (peek(1) == '"' && peek(2) == '"') fail(i, 3, "multi-line strings are not allowed as keys");
    return basic_string();
  }
  if (c == '\'') {
    if (peek(1) == '\'' && peek(2) == '\'') fail(i, 3, "multi-line strings are not allowed as keys");
    return literal_string();
  }
  std::size_t start = i;
  while (i < n && is_bare_key_char(s[i])) ++i;
  if (i == start) {
    if (at_end() || c == '\n' || c == '\r') fail(i, 1, "expected a key");
    fail(i, 1, "invalid key, expected letters, digits, `_`, `-` or a quoted key");
  }
  return std::string(text(start, i));
}

std::vector<Key> Parser::path_as_written(std::vector<RawKey>& keys) {
  std::vector<Key> path;
  path.reserve(keys.size() - 1);
  for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
    Key& key = path.emplace_back(keys[k].key);
    key.dotted_decor_ = Decor(slice(keys[k].pre, keys[k].start), slice(keys[k].end, keys[k].post));
  }
  return path;
}

Decor Parser::leaf_decor(const RawKey& k) { return Decor(slice(k.pre, k.start), slice(k.end, k.post)); }

// The last key of a key/value pair, in the table its dotted steps led to.
void Parser::add_leaf(TableLike& table, std::vector<RawKey>& keys, Value v, Text eol) {
  RawKey& leaf = keys.back();
  if (find_entry(table, leaf.key.name()))
    fail(leaf.start, leaf.end - leaf.start, "duplicate key `" + quoted_path(keys, keys.size() - 1) + "`");
  leaf.key.leaf_decor_ = leaf_decor(leaf);
  std::vector<Key> path;
  if (keys.size() > 1) path = path_as_written(keys);
  add_entry(table, Entry{std::move(leaf.key), Item(std::move(v)), counter++, std::move(path), std::move(eol)});
}

}  // namespace tomledit::detail
