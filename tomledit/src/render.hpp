// The renderer's shared parts: the Renderer class, whose jobs live in
// render_values.cpp (values, arrays, inline tables and key paths) and
// render_document.cpp (the order of sections and lines), and the writing
// of text pieces they share. Not part of the public API.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "internal.hpp"
#include "text.hpp"
#include "tomledit/tomledit.hpp"

namespace tomledit::detail {

// Where a position sorts: unpositioned things go after every positioned one.
inline std::size_t order_of(const std::optional<std::size_t>& p) { return p ? *p : SIZE_MAX; }

// One step of a key path, linked to the step before it.
struct PathNode {
  const Key* key;
  int parent;
};

struct Renderer {
  // Writes go straight into the string's spare room (grown as needed) and
  // the string is cut to the written length at the end: this avoids a call
  // into std::string per small piece of text.
  Renderer(std::string& o, std::string_view newline) : out(o), nl(newline) {
    std::size_t used = out.size();
    if (out.capacity() > used) out.resize(out.capacity());
    cur = out.data() + used;
    end = out.data() + out.size();
  }
  ~Renderer() { finish(); }
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  std::string& out;
  char* cur;  // next byte to write in `out`
  char* end;  // end of the room in `out`
  std::string_view nl;
  bool pending_newline = false;
  std::vector<PathNode> nodes;

  struct Leaf {
    const Entry* entry;
    int parent;  // path node of the dotted table holding it, -1 for none
    std::size_t order;
  };

  struct Section {
    const Table* table;
    int path;  // path node of the table's own key
    bool array;
    std::size_t order;      // header position, SIZE_MAX when none
    int enclosing_element;  // section of the nearest array-of-tables element above
    std::size_t subtree_end;
    std::size_t major = 0, minor = 0;  // sort key
  };

  bool nothing_written() const { return cur == out.data(); }

  // Most pieces are a few bytes: copy those with fixed-size moves (two
  // overlapping ones cover every length in a range) instead of a call.
  [[gnu::always_inline]] void put(std::string_view t) {
    std::size_t k = t.size();
    if (static_cast<std::size_t>(end - cur) < k) grow(k);
    const char* src = t.data();
    if (k >= 8) {
      if (k <= 16) {
        std::uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + k - 8, 8);
        std::memcpy(cur, &a, 8);
        std::memcpy(cur + k - 8, &b, 8);
      } else {
        std::memcpy(cur, src, k);
      }
    } else if (k >= 4) {
      std::uint32_t a, b;
      std::memcpy(&a, src, 4);
      std::memcpy(&b, src + k - 4, 4);
      std::memcpy(cur, &a, 4);
      std::memcpy(cur + k - 4, &b, 4);
    } else if (k) {
      cur[0] = src[0];
      cur[k >> 1] = src[k >> 1];
      cur[k - 1] = src[k - 1];
    }
    cur += k;
  }
  [[gnu::always_inline]] void put(char c) {
    if (cur == end) grow(1);
    *cur++ = c;
  }
  [[gnu::noinline]] void grow(std::size_t need) {
    std::size_t used = static_cast<std::size_t>(cur - out.data());
    out.resize(std::max(out.size() * 2, used + need + 256));
    cur = out.data() + used;
    end = out.data() + out.size();
  }
  void finish() {
    std::size_t used = static_cast<std::size_t>(cur - out.data());
    out.resize(used);
    cur = out.data() + used;
    end = cur;
  }
  // A decor part, or the default for this place when it is unset.
  [[gnu::always_inline]] void put_or(const Text& t, std::string_view fallback) { put(is_set(t) ? view(t) : fallback); }

  // Text that starts a new line; an earlier last line that had no line end
  // (the end of the parsed text) needs one now.
  void line_start() {
    if (pending_newline) {
      put(nl);
      pending_newline = false;
    }
  }

  // The line end of a header or key/value line: as read, "" for the last
  // line of the parsed text (a line written after it supplies one), or the
  // document's newline for lines added by edits.
  [[gnu::always_inline]] void line_end(const Text& eol) {
    if (!is_set(eol)) {
      put(nl);
      return;
    }
    put(view(eol));
    if (view(eol).empty()) pending_newline = true;
  }

  // Appends a key's source text, or its default quoting, without a temporary.
  void key_text(const Key& k) {
    if (is_set(k.repr_)) put(view(k.repr_));
    else put(quote_key(k.name()));
  }

  // Values: render_values.cpp.
  void scalar_default(const Value& v);
  void value(const Value& v);
  void decorated(const Value& v, std::string_view default_prefix, std::string_view default_suffix);
  void array(const Array& a);
  void gather_inline(const InlineTable& t, int parent, std::vector<Leaf>& leaves);
  static void sort_leaves(std::vector<Leaf>& leaves);
  void key_path(const Leaf& leaf, std::string_view first_prefix);
  void inline_table(const InlineTable& t);

  // The document: render_document.cpp.
  void collect(const Table& t, int path, bool array, int element, std::vector<Section>& sections);
  void collect_children(const Table& t, int path, int element, std::vector<Section>& sections);
  static void sort_keys(std::vector<Section>& sections);
  void gather_table(const Table& t, int parent, std::vector<Leaf>& leaves);
  void header(const Section& s);
  void section(const Section& s, bool is_root);
  void document(const Table& root, const std::string& trailing);

  // Scratch of header() and section(), kept to reuse their room.
  std::vector<const Key*> header_path;
  std::vector<Leaf> section_leaves;
};

}  // namespace tomledit::detail
