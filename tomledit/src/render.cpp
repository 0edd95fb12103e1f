// Turns the tree back into text. Sections (headers) are written in the order
// of their positions, and inside a section the key/value lines, including
// those of dotted tables, in the order of their own positions; everything
// that has no position yet (added by edits) comes after what has one.
#include <algorithm>
#include <charconv>

#include "internal.hpp"
#include "tomledit/tomledit.hpp"

namespace tomledit::detail {

namespace {

std::string_view pick(std::optional<std::string_view> s, std::string_view fallback) { return s ? *s : fallback; }

std::size_t order_of(const std::optional<std::size_t>& p) { return p ? *p : SIZE_MAX; }

// One step of a key path, linked to the step before it.
struct PathNode {
  const Key* key;
  int parent;
};

}  // namespace

struct Renderer {
  Renderer(std::string& o, std::string_view newline) : out(o), nl(newline) {}

  std::string& out;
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

  // Text that starts a new line; an earlier last line that had no line end
  // (the end of the parsed text) needs one now.
  void line_start() {
    if (pending_newline) {
      out += nl;
      pending_newline = false;
    }
  }

  // Appends a key's source text, or its default quoting, without a temporary.
  void key_text(const Key& k) {
    if (std::optional<std::string_view> r = k.repr()) out += *r;
    else out += quote_key(k.name());
  }

  void scalar_default(const Value& v) {
    switch (v.data_.index()) {
      case 0: append_quoted(out, std::get<0>(v.data_)); break;
      case 1: {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, std::get<1>(v.data_));
        out.append(buf, r.ptr);
        break;
      }
      case 2: append_float(out, std::get<2>(v.data_)); break;
      case 3: out += std::get<3>(v.data_) ? "true" : "false"; break;
      case 4: out += std::get<4>(v.data_).to_string(); break;
      default: break;
    }
  }

  void value(const Value& v) {
    if (const Array* a = v.as_array()) return array(*a);
    if (const InlineTable* t = v.as_inline_table()) return inline_table(*t);
    if (v.repr_) {
      out += *v.repr_;
      return;
    }
    scalar_default(v);
  }

  void decorated(const Value& v, std::string_view default_prefix, std::string_view default_suffix) {
    out += pick(v.decor().prefix(), default_prefix);
    value(v);
    out += pick(v.decor().suffix(), default_suffix);
  }

  void array(const Array& a) {
    out += '[';
    for (std::size_t i = 0; i < a.values_.size(); ++i) {
      if (i) out += ',';
      decorated(a.values_[i], i == 0 ? "" : " ", "");
    }
    if (a.trailing_comma_ && !a.values_.empty()) out += ',';
    if (a.trailing_) out += *a.trailing_;
    out += ']';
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
      const Decor& d = k.dotted_decor();
      out += pick(d.prefix(), i == 0 ? first_prefix : "");
      key_text(k);
      out += pick(d.suffix(), "");
      out += '.';
    }
    const Decor& d = e.key.leaf_decor();
    out += pick(d.prefix(), n == 0 ? first_prefix : "");
    key_text(e.key);
    out += pick(d.suffix(), " ");
    out += '=';
  }

  void inline_table(const InlineTable& t) {
    std::size_t mark = nodes.size();
    std::vector<Leaf> leaves;
    gather_inline(t, -1, leaves);
    sort_leaves(leaves);
    out += '{';
    for (std::size_t i = 0; i < leaves.size(); ++i) {
      if (i) out += ',';
      key_path(leaves[i], " ");
      decorated(*leaves[i].entry->item.as_value(), " ", "");
    }
    if (t.preamble_) out += *t.preamble_;
    else if (!leaves.empty()) out += ' ';
    out += '}';
    nodes.resize(mark);
  }

  // ---- document ------------------------------------------------------------

  void collect(const Table& t, int path, bool array, int element, std::vector<Section>& sections) {
    std::size_t index = sections.size();
    sections.push_back({&t, path, array, order_of(t.position_), element, 0});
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
      if (e.item.is_value()) {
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
    out += pick(t.decor_.prefix(), out.empty() ? "" : nl);
    out += s.array ? "[[" : "[";
    for (std::size_t i = 0; i < path.size(); ++i) {
      if (i) out += '.';
      if (as_written) {
        const Key& k = t.header_keys_[i];
        out += pick(k.leaf_decor().prefix(), "");
        key_text(k);
        out += pick(k.leaf_decor().suffix(), "");
      } else {
        key_text(*path[i]);
      }
    }
    out += s.array ? "]]" : "]";
    out += pick(t.decor_.suffix(), "");
    if (t.header_eol_) {
      out += *t.header_eol_;
      if (t.header_eol_->empty()) pending_newline = true;
    } else {
      out += nl;
    }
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
      if (const Value* v = leaf.entry->item.as_value()) decorated(*v, " ", "");
      else out += " {}";
      const std::optional<std::string>& eol = leaf.entry->eol;
      if (eol) {
        out += *eol;
        if (eol->empty()) pending_newline = true;
      } else {
        out += nl;
      }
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
      out += trailing;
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
  return out;
}

std::string Value::render_decorated() const {
  std::string out;
  detail::Renderer r(out, "\n");
  r.decorated(*this, "", "");
  return out;
}

}  // namespace tomledit
