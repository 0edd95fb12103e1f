// The TOML parser: the Parser class shared by the files that read each
// part of the text (parser.cpp for the document, its lines and tables;
// parse_keys.cpp, parse_strings.cpp, parse_numbers.cpp, parse_values.cpp),
// and the character tests they have in common. Not part of the public API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal.hpp"
#include "key_index.hpp"
#include "text.hpp"
#include "tomledit/tomledit.hpp"

namespace tomledit::detail {

// A refused text: thrown where the fault is found, turned into a ParseError
// by the entry points.
struct Failure {
  std::size_t pos;
  std::size_t len;
  std::string message;
};

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

// Length of the UTF-8 sequence at `pos`, or 0 when it is not valid UTF-8
// (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t utf8_length(std::string_view s, std::size_t pos);

// A key as read, with where it sits for error messages and the offsets of
// the blanks around it.
struct RawKey {
  Key key;
  std::size_t start;
  std::size_t end;
  std::size_t pre;
  std::size_t post;
};

// Refusal of text nested past kMaxDepth; without it, hostile text could make
// every recursive walk of the tree (rendering, copying, destroying, editors)
// run out of stack.
const std::string& too_deep();

// The first `upto` + 1 keys of `keys` as a dotted key, for messages.
std::string quoted_path(const std::vector<RawKey>& keys, std::size_t upto);

// The full message for a refusal at s[pos, pos + len): position, the source
// line with carets under the culprit, and `reason`.
ParseError make_error(std::string_view s, std::size_t pos, std::size_t len, std::string reason);

class Parser {
 public:
  // A large bias on the source's reference count lets slices be handed out
  // with a plain counter; the exact count is settled once, when parsing ends.
  static constexpr std::size_t kBias = std::size_t(1) << 48;

  explicit Parser(std::string_view text) : block(TextBlock::make(text)), s(block->data(), text.size()), n(text.size()) {
    doc.source_ = adopt_slice(block, 0, 0);
    owned_slices = n >= kMaxSliced;
    // Last, so that a throw above leaves only the document's reference.
    block->refs.fetch_add(kBias, std::memory_order_relaxed);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  ~Parser() {
    std::size_t drop = kBias - slices;
    if (block->refs.fetch_sub(drop, std::memory_order_acq_rel) == drop) block->destroy();
  }

  static constexpr std::size_t kMaxSliced = UINT32_MAX - 1;
  TextBlock* block;
  std::string_view s;
  std::size_t n;
  std::size_t i = 0;
  std::size_t counter = 1;
  bool newline_seen = false;
  bool owned_slices = false;
  std::size_t slices = 0;
  KeyIndexes indexes;
  std::vector<RawKey> line_keys;
  // Level of the table that key/value lines go into: the number of keys of
  // the last header.
  std::size_t section_depth = 0;
  Document doc;

  // s[from, to) as a text of the tree, sharing the source.
  Text slice(std::size_t from, std::size_t to) {
    if (from == to) return empty_text();
    if (owned_slices) return owned_text(text(from, to));
    ++slices;
    return adopt_slice(block, static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to - from));
  }

  Entry* find_entry(TableLike& t, std::string_view name) { return indexes.find(t.entries_, name); }
  Entry& add_entry(TableLike& t, Entry&& e) { return indexes.add(t.entries_, std::move(e)); }

  [[noreturn]] void fail(std::size_t pos, std::size_t len, std::string message) {
    throw Failure{pos, len, std::move(message)};
  }

  char peek(std::size_t ahead = 0) const { return i + ahead < n ? s[i + ahead] : '\0'; }
  bool at_end() const { return i >= n; }
  std::string_view text(std::size_t from, std::size_t to) const { return s.substr(from, to - from); }

  void skip_ws() {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  }

  // Consumes a line end; a CR must be followed by LF.
  bool newline() {
    if (i >= n) return false;
    if (s[i] == '\n') {
      note_newline("\n");
      ++i;
      return true;
    }
    if (s[i] == '\r') {
      if (peek(1) != '\n') fail(i, 1, "carriage return must be followed by a line feed");
      note_newline("\r\n");
      i += 2;
      return true;
    }
    return false;
  }

  void note_newline(const char* nl) {
    if (!newline_seen) {
      newline_seen = true;
      doc.newline_ = nl;
    }
  }

  // Follows the steps of a dotted key (every key but the last) down from
  // `table` and returns the table the last key goes into. A missing step is
  // added holding `fresh()`; `enter(item, k)` gives the table that the item
  // of step k holds, or refuses it.
  template <class T, class Fresh, class Enter>
  T* descend(T& table, const std::vector<RawKey>& keys, Fresh fresh, Enter enter) {
    T* cur = &table;
    for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
      Entry* e = find_entry(*cur, keys[k].key.name());
      if (!e) e = &add_entry(*cur, Entry{keys[k].key, fresh(), std::nullopt, {}, {}});
      cur = enter(e->item, k);
    }
    return cur;
  }

  // Whitespace, comments and line ends: between the lines of the document,
  // and between the elements of an array.
  void skip_trivia() {
    for (;;) {
      skip_ws();
      if (i < n && s[i] == '#') comment();
      if (!newline()) return;
    }
  }

  // The document, its lines and tables: parser.cpp.
  void run();
  void check_utf8();
  void comment();
  Text line_end(const char* what);
  void keyval_line(std::size_t pre, Table& section);
  Table* header(std::size_t pre);

  // Keys: parse_keys.cpp.
  void key_path_into(std::vector<RawKey>& keys, std::size_t first_prefix_start, std::size_t max_parts);
  std::string simple_key();
  std::vector<Key> path_as_written(std::vector<RawKey>& keys);
  Decor leaf_decor(const RawKey& k);
  void add_leaf(TableLike& table, std::vector<RawKey>& keys, Value v, Text eol);

  // Strings: parse_strings.cpp.
  void escape(std::string& out, bool multiline);
  std::string basic_string();
  std::string literal_string();
  std::string multiline_string(char q);

  // Numbers: parse_numbers.cpp.
  bool digits_ok(std::string_view d, int base) const;
  Value number(std::size_t start);

  // Values: parse_values.cpp.
  Value value(std::size_t depth);
  // The value after a key's `=`, decorated with the spaces before and after
  // it and, at the end of a line, the comment that follows.
  Value value_after_equals(std::size_t depth, bool comment_may_follow);
  Value array(std::size_t depth);
  Value inline_table(std::size_t depth);
  void insert_inline(InlineTable& t, std::vector<RawKey>& keys, Value v);
};

}  // namespace tomledit::detail
