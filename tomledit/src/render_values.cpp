// Values as text: scalars in their source or default form, arrays and inline
// tables with the formatting inside them, and the key path of an entry.
#include <charconv>

#include "render.hpp"

namespace tomledit::detail {

// Reached from value() when a scalar has no source text, as after an edit. The two container kinds
// write nothing here because value() hands them to array() and inline_table() first.
void Renderer::scalar_default(const Value& v) {
  switch (v.kind()) {
    case ValueKind::String: {
      std::string q;
      append_quoted(q, *v.as_string());
      put(q);
      break;
    }
    case ValueKind::Integer: {
      // A 64-bit integer needs at most 20 characters with its sign, so the conversion cannot run
      // out of room and its error code is not looked at.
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

// Containers are rebuilt from their children without a look at `repr_`, so an edit deep inside
// them shows up. For a scalar the source text wins: an integer read from `0x10` is written as
// `0x10`, not as 16.
void Renderer::value(const Value& v) {
  if (const Array* a = std::get_if<Array>(&v.data_)) return array(*a);
  if (const InlineTable* t = std::get_if<InlineTable>(&v.data_)) return inline_table(*t);
  if (is_set(v.repr_)) {
    put(view(v.repr_));
    return;
  }
  scalar_default(v);
}

void Renderer::decorated(const Value& v, std::string_view default_prefix, std::string_view default_suffix) {
  put_or(v.decor_.prefix_, default_prefix);
  value(v);
  put_or(v.decor_.suffix_, default_suffix);
}

void Renderer::array(const Array& a) {
  put('[');
  for (std::size_t i = 0; i < a.values_.size(); ++i) {
    if (i) put(',');
    // Elements without decor get a blank before each but the first, which gives `[1, 2, 3]`.
    decorated(a.values_[i], i == 0 ? "" : " ", "");
  }
  // An emptied array drops its trailing comma, since `[,]` is not valid TOML.
  if (a.trailing_comma_ && !a.values_.empty()) put(',');
  put(view(a.trailing_));
  put(']');
}

// Flattens dotted tables depth first. For `a.b.c = 1` it pushes a node for `a` and one for `b`
// whose parent is `a`, then a leaf for `c` that refers to `b` by index. The nodes must stay in
// place until key_path() has walked them.
void Renderer::gather_inline(const InlineTable& t, int parent, std::vector<Leaf>& leaves) {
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

// The sort is stable, so leaves of equal order, such as several added by edits, keep the order of
// their entries.
void Renderer::sort_leaves(std::vector<Leaf>& leaves) {
  bool sorted = std::is_sorted(leaves.begin(), leaves.end(),
                               [](const Leaf& a, const Leaf& b) { return a.order < b.order; });
  if (!sorted)
    std::stable_sort(leaves.begin(), leaves.end(), [](const Leaf& a, const Leaf& b) { return a.order < b.order; });
}

// Writes the key of a key/value line: the dotted steps from the section
// (or braces) down to the entry, then the entry's own key and `=`.
void Renderer::key_path(const Leaf& leaf, std::string_view first_prefix) {
  const Entry& e = *leaf.entry;
  // Steps from the outermost down.
  const Key* steps[64];
  std::size_t n = 0;
  std::vector<const Key*> many;
  // The parent links run from the innermost step outwards. The first 64 steps go into the fixed
  // array, and only deeper paths use the vector.
  for (int p = leaf.parent; p >= 0; p = nodes[p].parent) {
    if (n < 64) steps[n] = nodes[p].key;
    else many.push_back(nodes[p].key);
    ++n;
  }
  auto step = [&](std::size_t i) -> const Key* {
    // Index i counts from the outermost step.
    std::size_t from_inner = n - 1 - i;
    // With n = 3, step(0) reads slot 2, the outermost key. With n = 66 it reads slot 65, which is
    // `many[1]`.
    return from_inner < 64 ? steps[from_inner] : many[from_inner - 64];
  };
  // The path as written is used only if it still matches the tree in length and names. After a
  // rename or a move the keys of the tree nodes are written instead.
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
  // `first_prefix` belongs to whatever comes first on the line: the outermost step if there is
  // one, otherwise the entry's own key.
  put_or(d.prefix_, n == 0 ? first_prefix : "");
  key_text(e.key);
  put_or(d.suffix_, " ");
  put('=');
}

void Renderer::inline_table(const InlineTable& t) {
  std::size_t mark = nodes.size();
  // This list is local because decorated() below can come back here for a nested table while the
  // loop is still running. The nested call adds its nodes above ours and trims them again, and
  // ours stay valid because leaves hold indexes, not pointers.
  std::vector<Leaf> leaves;
  gather_inline(t, -1, leaves);
  sort_leaves(leaves);
  put('{');
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    if (i) put(',');
    key_path(leaves[i], " ");
    decorated(*leaves[i].entry->item.as_value(), " ", "");
  }
  // Supplies the blank before the closing brace, so a table without formatting reads `{ a = 1 }`
  // and an empty one `{}`.
  if (is_set(t.preamble_)) put(view(t.preamble_));
  else if (!leaves.empty()) put(' ');
  put('}');
  nodes.resize(mark);
}

}  // namespace tomledit::detail

namespace tomledit {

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
  // Empty defaults mean that only decor the value really has is added around it.
  r.decorated(*this, "", "");
  r.finish();
  return out;
}

}  // namespace tomledit
