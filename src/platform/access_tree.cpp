/*
 * Keeps a frame's nodes in one vector linked by index, with a table from id to index beside it,
 * and offers the UTF-8 helpers that translate between character and byte offsets. A tree is built
 * through add, parents before children; comparing two trees looks at nodes, links and window
 * position, not at the table.
 */
#include "platform/access_tree.hpp"

namespace tuckfold::access {

// Any links `node` came with are replaced. A node without a parent becomes its own, and when an id
// is repeated the table keeps the later node.
size_t Tree::add(Node node, std::optional<size_t> parent) {
  const size_t index = nodes.size();
  node.parent = parent.value_or(index);
  node.children.clear();
  nodes.push_back(std::move(node));
  if (parent) nodes[*parent].children.push_back(index);
  by_id_[nodes.back().id] = index;
  return index;
}

std::optional<size_t> Tree::find(NodeId id) const {
  auto it = by_id_.find(id);
  if (it == by_id_.end()) return std::nullopt;
  return it->second;
}

// Needed after `nodes` is changed directly, as find looks only in the table.
void Tree::index() {
  by_id_.clear();
  for (size_t i = 0; i < nodes.size(); ++i) by_id_[nodes[i].id] = i;
}

bool Tree::operator==(const Tree& other) const {
  if (nodes.size() != other.nodes.size() || window_x != other.window_x || window_y != other.window_y) return false;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Node& a = nodes[i];
    const Node& b = other.nodes[i];
    if (!a.same_content(b) || a.parent != b.parent || a.children != b.children) return false;
  }
  return true;
}

NodeId id_from(std::string_view path, NodeId seed) {
  // FNV-1a over the seed and the path: stable across runs, so a node keeps
  // its object path while the widget stays.
  uint64_t hash = 1469598103934665603ull ^ seed;
  for (unsigned char c : path) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

int character_count(std::string_view text) {
  int count = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

// In "aéb" character 2 starts at byte 3, since é takes two bytes.
size_t byte_offset(std::string_view text, int index) {
  if (index <= 0) return 0;
  int seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == index) return i;
      ++seen;
    }
  }
  return text.size();
}

std::string clipped(std::string_view text) {
  if (text.size() <= kMostTextBytes) return std::string(text);
  size_t end = kMostTextBytes;
  // Back over continuation bytes to the start of the sequence cut in two.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

}  // namespace tuckfold::access
