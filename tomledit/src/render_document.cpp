// Turns the tree back into text. Sections (headers) are written in the order
// of their positions, and inside a section the key/value lines, including
// those of dotted tables, in the order of their own positions; everything
// that has no position yet (added by edits) comes after what has one.
#include "render.hpp"

namespace tomledit::detail {

void Renderer::collect(const Table& t, int path, bool array, int element, std::vector<Section>& sections) {
  std::size_t index = sections.size();
  sections.push_back({&t, path, array, t.position_, element, 0});
  collect_children(t, path, array ? static_cast<int>(index) : element, sections);
  sections[index].subtree_end = sections.size();
}

void Renderer::collect_children(const Table& t, int path, int element, std::vector<Section>& sections) {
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
void Renderer::sort_keys(std::vector<Section>& sections) {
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

void Renderer::gather_table(const Table& t, int parent, std::vector<Leaf>& leaves) {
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

void Renderer::header(const Section& s) {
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

void Renderer::section(const Section& s, bool is_root) {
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

void Renderer::document(const Table& root, const std::string& trailing) {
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

}  // namespace tomledit::detail

namespace tomledit {

void Document::render_to(std::string& out) const {
  detail::Renderer r(out, newline_);
  r.document(root_, trailing_);
}

}  // namespace tomledit
