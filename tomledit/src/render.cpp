// Turns the tree back into text. Sections (headers) are written in the order
// of their positions, and inside a section the key/value lines, including
// those of dotted tables, in the order of their own positions; everything
// that has no position yet (added by edits) comes after what has one.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <cstdint>

#include "internal.hpp"
#include "text.hpp"
#include "tomledit/tomledit.hpp"

namespace tomledit::detail {

namespace {

std::size_t order_of(const std::optional<std::size_t>& p) { return p ? *p : SIZE_MAX; }

// One step of a key path, linked to the step before it.
struct PathNode {
  const Key* key;
  int parent;
};

}  // namespace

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
  void put_or(const Text& t, std::string_view fallback) { put(is_set(t) ? view(t) : fallback); }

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

  void scalar_default(const Value& v) {
    switch (v.kind()) {
      case ValueKind::String: {
        std::string q;
        append_quoted(q, *v.as_string());
        put(q);
        break;
      }
      case ValueKind::Integer: {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, *v.as_integer());
        put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
        break;
      }
      case ValueKind::Float: {
        std::string f;
        append_float(f, *v.as_float());
        put(f);
        break;
      }
      case ValueKind::Boolean: put(*v.as_bool() ? "true" : "false"); break;
      case ValueKind::Datetime: put(v.as_datetime()->to_string()); break;
      case ValueKind::Array:
      case ValueKind::InlineTable: break;
    }
  }

  void value(const Value& v) {
    if (const Array* a = std::get_if<Array>(&v.data_)) return array(*a);
    if (const InlineTable* t = std::get_if<InlineTable>(&v.data_)) return inline_table(*t);
    if (is_set(v.repr_)) {
      put(view(v.repr_));
      return;
    }
    scalar_default(v);
  }

  void decorated(const Value& v, std::string_view default_prefix, std::string_view default_suffix) {
    put_or(v.decor_.prefix_, default_prefix);
    value(v);
    put_or(v.decor_.suffix_, default_suffix);
  }

  void array(const Array& a) {
    put('[');
    for (std::size_t i = 0; i < a.values_.size(); ++i) {
      if (i) put(',');
      decorated(a.values_[i], i == 0 ? "" : " ", "");
    }
    if (a.trailing_comma_ && !a.values_.empty()) put(',');
    put(view(a.trailing_));
    put(']');
  }

  void gather_inline(const InlineTable& t, int parent, std::vector<Leaf>& leaves) {
    for (const Entry& e : t.entries_) {
      const Value* v = e.item.as_value();
      if (!v) continue;
      const InlineTable* sub = v->as_inline_table();
      // An emptied dotted table keeps its key as `key = {}`.
      if (sub && sub->dotted_ && !sub->entries_.empty()) {
        nodes.push_back({&e.key, parent});
        gather_inline(*sub, static_cast<int>(nodes.size()) - 1, leaves);
      } else {
        leaves.push_back({&e, parent, order_of(e.position)});
      }
    }
  }

  static void sort_leaves(std::vector<Leaf>& leaves) {
    bool sorted = std::is_sorted(leaves.begin(), leaves.end(),
                                 [](const Leaf& a, const Leaf& b) { return a.order < b.order; });
    if (!sorted)
      std::stable_sort(leaves.begin(), leaves.end(), [](const Leaf& a, const Leaf& b) { return a.order < b.order; });
  }

  // Writes the key of a key/value line: the dotted steps from the section
  // (or braces) down to the entry, then the entry's own key and `=`.
  void key_path(const Leaf& leaf, std::string_view first_prefix) {
    const Entry& e = *leaf.entry;
    // Steps from the outermost down.
    const Key* steps[64];
    std::size_t n = 0;
    std::vector<const Key*> many;
    for (int p = leaf.parent; p >= 0; p = nodes[p].parent) {
      if (n < 64) steps[n] = nodes[p].key;
      else many.push_back(nodes[p].key);
      ++n;
    }
    auto step = [&](std::size_t i) -> const Key* {
      // Index i counts from the outermost step.
      std::size_t from_inner = n - 1 - i;
      return from_inner < 64 ? steps[from_inner] : many[from_inner - 64];
    };
    bool as_written = e.dotted_path.size() == n;
    for (std::size_t i = 0; as_written && i < n; ++i)
      as_written = e.dotted_path[i].name() == step(i)->name();
    for (std::size_t i = 0; i < n; ++i) {
      const Key& k = as_written ? e.dotted_path[i] : *step(i);
      const Decor& d = k.dotted_decor_;
      put_or(d.prefix_, i == 0 ? first_prefix : "");
      key_text(k);
      put_or(d.suffix_, "");
      put('.');
    }
    const Decor& d = e.key.leaf_decor_;
    put_or(d.prefix_, n == 0 ? first_prefix : "");
    key_text(e.key);
    put_or(d.suffix_, " ");
    put('=');
  }

  void inline_table(const InlineTable& t) {
    std::size_t mark = nodes.size();
    std::vector<Leaf> leaves;
    gather_inline(t, -1, leaves);
    sort_leaves(leaves);
    put('{');
    for (std::size_t i = 0; i < leaves.size(); ++i) {
      if (i) put(',');
      key_path(leaves[i], " ");
      decorated(*leaves[i].entry->item.as_value(), " ", "");
    }
    if (is_set(t.preamble_)) put(view(t.preamble_));
    else if (!leaves.empty()) put(' ');
    put('}');
    nodes.resize(mark);
  }

  // ---- document ------------------------------------------------------------

  void collect(const Table& t, int path, bool array, int element, std::vector<Section>& sections) {
    std::size_t index = sections.size();
    sections.push_back({&t, path, array, t.position_, element, 0});
    collect_children(t, path, array ? static_cast<int>(index) : element, sections);
    sections[index].subtree_end = sections.size();
  }

  void collect_children(const Table& t, int path, int element, std::vector<Section>& sections) {
    for (const Entry& e : t.entries_) {
      if (const Table* sub = e.item.as_table()) {
        nodes.push_back({&e.key, path});
        int p = static_cast<int>(nodes.size()) - 1;
        if (sub->dotted_) collect_children(*sub, p, element, sections);
        else collect(*sub, p, false, element, sections);
      } else if (const ArrayOfTables* a = e.item.as_array_of_tables()) {
        nodes.push_back({&e.key, path});
        int p = static_cast<int>(nodes.size()) - 1;
        for (const Table& elem : a->tables()) collect(elem, p, true, element, sections);
      }
    }
  }

  // A header without a position goes after every section, except inside an
  // element of an array of tables: there it must come before the next
  // element's header, so it follows the last section of its own element.
  static void sort_keys(std::vector<Section>& sections) {
    for (std::size_t i = 1; i < sections.size(); ++i) {
      Section& s = sections[i];
      s.minor = i;
      if (s.order != SIZE_MAX) {
        s.major = s.order;
        s.minor = 0;
      } else if (s.enclosing_element >= 0) {
        const Section& e = sections[static_cast<std::size_t>(s.enclosing_element)];
        std::size_t m = e.major;
        for (std::size_t k = static_cast<std::size_t>(s.enclosing_element); k < e.subtree_end; ++k)
          if (sections[k].order != SIZE_MAX) m = std::max(m, sections[k].order);
        s.major = m;
      } else {
        s.major = SIZE_MAX;
      }
    }
  }

  void gather_table(const Table& t, int parent, std::vector<Leaf>& leaves) {
    for (const Entry& e : t.entries_) {
      if (std::holds_alternative<Value>(e.item.data_)) {
        leaves.push_back({&e, parent, order_of(e.position)});
      } else if (const Table* sub = e.item.as_table()) {
        if (!sub->dotted_) continue;
        if (sub->entries_.empty()) {
          // A dotted table emptied by edits has no line left to keep its key;
          // it renders as `key = {}` so the key stays in the document.
          leaves.push_back({&e, parent, SIZE_MAX});
          continue;
        }
        nodes.push_back({&e.key, parent});
        gather_table(*sub, static_cast<int>(nodes.size()) - 1, leaves);
      }
    }
  }

  std::vector<const Key*> header_path;

  void header(const Section& s) {
    const Table& t = *s.table;
    std::vector<const Key*>& path = header_path;
    path.clear();
    for (int p = s.path; p >= 0; p = nodes[p].parent) path.push_back(nodes[p].key);
    std::reverse(path.begin(), path.end());
    bool as_written = t.header_keys_.size() == path.size();
    for (std::size_t i = 0; as_written && i < path.size(); ++i)
      as_written = t.header_keys_[i].name() == path[i]->name();
    line_start();
    put_or(t.decor_.prefix_, nothing_written() ? "" : nl);
    put(s.array ? "[[" : "[");
    for (std::size_t i = 0; i < path.size(); ++i) {
      if (i) put('.');
      if (as_written) {
        const Key& k = t.header_keys_[i];
        put_or(k.leaf_decor_.prefix_, "");
        key_text(k);
        put_or(k.leaf_decor_.suffix_, "");
      } else {
        key_text(*path[i]);
      }
    }
    put(s.array ? "]]" : "]");
    put_or(t.decor_.suffix_, "");
    line_end(t.header_eol_);
  }

  std::vector<Leaf> section_leaves;

  void section(const Section& s, bool is_root) {
    std::size_t mark = nodes.size();
    std::vector<Leaf>& leaves = section_leaves;
    leaves.clear();
    gather_table(*s.table, -1, leaves);
    sort_leaves(leaves);
    // An implicit table left without any entry needs its header to exist.
    if (!is_root && (!s.table->implicit_ || !leaves.empty() || s.table->entries_.empty())) header(s);
    for (const Leaf& leaf : leaves) {
      line_start();
      key_path(leaf, "");
      if (const Value* v = std::get_if<Value>(&leaf.entry->item.data_)) decorated(*v, " ", "");
      else put(" {}");
      line_end(leaf.entry->eol);
    }
    nodes.resize(mark);
  }

  void document(const Table& root, const std::string& trailing) {
    std::vector<Section> sections;
    collect(root, -1, false, -1, sections);
    sort_keys(sections);
    // The root section always comes first; the others by header position.
    auto by_order = [](const Section& a, const Section& b) {
      return a.major != b.major ? a.major < b.major : a.minor < b.minor;
    };
    if (!std::is_sorted(sections.begin() + 1, sections.end(), by_order))
      std::stable_sort(sections.begin() + 1, sections.end(), by_order);
    for (std::size_t i = 0; i < sections.size(); ++i) section(sections[i], i == 0);
    if (!trailing.empty()) {
      line_start();
      put(trailing);
    }
  }
};

}  // namespace tomledit::detail

namespace tomledit {

void Document::render_to(std::string& out) const {
  detail::Renderer r(out, newline_);
  r.document(root_, trailing_);
}

std::string Value::render() const {
  std::string out;
  detail::Renderer r(out, "\n");
  r.value(*this);
  r.finish();
  return out;
}

std::string Value::render_decorated() const {
  std::string out;
  detail::Renderer r(out, "\n");
  r.decorated(*this, "", "");
  r.finish();
  return out;
}

}  // namespace tomledit
