/*
 * Compares two accessibility trees and sends what differs as signals on the bus. emit_changes
 * reports a replaced frame first, then pairs nodes by id and goes over the new tree twice, once
 * for child lists and once for contents, and ends with focus. emit_window_shown needs one tree
 * only. Both send through an Emitter, which builds one signal at a time. Nothing is remembered
 * between calls, so `before` has to be the tree listeners were last told about.
 */
#include "platform/atspi_events.hpp"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/atspi_protocol.hpp"

namespace tuckfold::platform::atspi {

namespace {

using access::Node;
using access::State;
using access::Tree;

// The politeness of an announcement that waits for the current speech.
constexpr int32_t kPolite = 1;

// The states whose changes are worth telling; focus comes separately, last.
constexpr State kToldStates[] = {State::Enabled,  State::Checked,  State::Expanded, State::Collapsed,
                                 State::Showing,  State::Visible,  State::Editable, State::ReadOnly};

// Borrows the bus and never closes it. A signal that cannot be built is dropped, and the ones
// after it are still tried.
class Emitter {
 public:
  explicit Emitter(sd_bus* bus) : bus_(bus) {}

  // One Event.Object signal: detail, two numbers, any value, no properties.
  template <class Value>
  void emit(const std::string& path, const char* member, std::string_view detail, int32_t one, int32_t two,
            const char* value_type, Value value, const char* interface = kEventObject) {
    // Stays null when creation fails, so the early return has nothing to release.
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_signal(bus_, &m, path.c_str(), interface, member) < 0) return;
    // A string_view need not end in a NUL, which sd-bus expects of an "s" argument.
    const std::string d(detail);
    // The body is "siiva{sv}", built strictly in this order; the first failure skips the rest.
    // value_type must match the append overload that Value selects, as the compiler cannot check
    // the variadic call beneath.
    bool ok = sd_bus_message_append(m, "sii", d.c_str(), one, two) >= 0 &&
              sd_bus_message_open_container(m, 'v', value_type) >= 0 &&
              append(m, value_type, value) && sd_bus_message_close_container(m) >= 0 &&
              sd_bus_message_open_container(m, 'a', "{sv}") >= 0 && sd_bus_message_close_container(m) >= 0;
    if (ok) sd_bus_send(bus_, m, nullptr);
    // Runs whether or not the signal was sent: the bus holds a reference of its own to a queued
    // message.
    sd_bus_message_unref(m);
  }

  void reference_event(const std::string& path, const char* member, const char* detail, int32_t index,
                       const std::string& child_path) {
    // The string belongs to the bus. It stays null if the name cannot be had, and the reference
    // then carries an empty name.
    const char* own = nullptr;
    sd_bus_get_unique_name(bus_, &own);
    emit(path, member, detail, index, 0, "(so)", Ref{own ? own : "", child_path});
  }

  struct Ref {
    std::string name, path;
  };

 private:
  // These overloads turn C++ values into what a variadic call can carry: strings go as C strings,
  // and a Ref is spread into the two fields of "(so)".
  static bool append(sd_bus_message* m, const char* type, int32_t value) { return sd_bus_message_append(m, type, value) >= 0; }
  static bool append(sd_bus_message* m, const char* type, double value) { return sd_bus_message_append(m, type, value) >= 0; }
  static bool append(sd_bus_message* m, const char* type, const std::string& value) {
    return sd_bus_message_append(m, type, value.c_str()) >= 0;
  }
  static bool append(sd_bus_message* m, const char* type, const Ref& ref) {
    return sd_bus_message_append(m, type, ref.name.c_str(), ref.path.c_str()) >= 0;
  }
  sd_bus* bus_;
};

std::string path_of(const Node& node) { return node_path(node.id); }

// A notification is spoken when it is shown; each new text is shown anew.
void show_notification(Emitter& e, const Node& n) {
  e.emit(path_of(n), "StateChanged", "showing", 1, 0, "i", int32_t{0});
}

// True inside a UTF-8 character, where bytes have the form 10xxxxxx: 0xA9 & 0xC0 is 0x80. The end
// of the text counts as a boundary.
bool continues_character(std::string_view text, size_t at) {
  return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// What an edit took out and put in at one place, found from the start and
// the end the two texts share: a typed character is told as itself, not as
// the whole field removed and written again.
struct Edit {
  int32_t at = 0;  // in characters
  std::string removed, inserted;
};

// Compares bytes, then draws both limits back to whole characters. "cat" to "cart" gives head 2
// and tail 1, so "r" is inserted at 2. "é" to "è" shares its first byte, but head falls back to 0
// and the whole character is replaced.
Edit edit_between(std::string_view was, std::string_view now) {
  size_t head = 0;
  while (head < was.size() && head < now.size() && was[head] == now[head]) ++head;
  while (head > 0 && (continues_character(was, head) || continues_character(now, head))) --head;
  // The tail may not reach into the head, or repeated letters would count twice: "aa" to "aaa" has
  // head 2 and tail 0, an "a" inserted at 2. Tail bytes are equal in both texts, so checking `was`
  // for a split character is enough.
  size_t tail = 0;
  while (tail < was.size() - head && tail < now.size() - head &&
         was[was.size() - 1 - tail] == now[now.size() - 1 - tail])
    ++tail;
  while (tail > 0 && continues_character(was, was.size() - tail)) --tail;
  return {access::character_count(was.substr(0, head)), std::string(was.substr(head, was.size() - head - tail)),
          std::string(now.substr(head, now.size() - head - tail))};
}

// Children are indices into their own tree's nodes, so the two lists can only be compared by id.
// Removals carry the position in the old list, additions that in the new: from A, B to B, C, A is
// removed at 0 and C added at 1.
void emit_children(Emitter& e, const Tree& before, const Node& old_node, const Tree& after, const Node& new_node) {
  std::unordered_set<access::NodeId> old_ids, new_ids;
  for (size_t i : old_node.children) old_ids.insert(before.nodes[i].id);
  for (size_t i : new_node.children) new_ids.insert(after.nodes[i].id);
  const std::string path = path_of(new_node);
  for (size_t k = 0; k < old_node.children.size(); ++k) {
    const Node& child = before.nodes[old_node.children[k]];
    if (!new_ids.count(child.id))
      e.reference_event(path, "ChildrenChanged", "remove", static_cast<int32_t>(k), path_of(child));
  }
  for (size_t k = 0; k < new_node.children.size(); ++k) {
    const Node& child = after.nodes[new_node.children[k]];
    if (!old_ids.count(child.id))
      e.reference_event(path, "ChildrenChanged", "add", static_cast<int32_t>(k), path_of(child));
  }
}

void emit_content(Emitter& e, const Node& old_node, const Node& n) {
  const std::string path = path_of(n);
  for (State s : kToldStates) {
    if (old_node.states.has(s) == n.states.has(s)) continue;
    const int32_t on = n.states.has(s) ? 1 : 0;
    e.emit(path, "StateChanged", state_event_name(s), on, 0, "i", int32_t{0});
    // AT-SPI keeps enabled and sensitive as two states; here both follow Enabled.
    if (s == State::Enabled) e.emit(path, "StateChanged", "sensitive", on, 0, "i", int32_t{0});
  }
  if (old_node.name != n.name) {
    e.emit(path, "PropertyChange", "accessible-name", 0, 0, "s", n.name);
    if (n.live == access::Live::Polite && !n.name.empty()) e.emit(path, "Announcement", "", kPolite, 0, "s", n.name);
    if (n.role == access::Role::Notification && !n.name.empty()) show_notification(e, n);
  }
  if (old_node.description != n.description)
    e.emit(path, "PropertyChange", "accessible-description", 0, 0, "s", n.description);
  // A missing text compares as an empty one, so a text that first appears is told as one insertion
  // at 0.
  if (old_node.text != n.text) {
    const Edit edit = edit_between(old_node.text.value_or(""), n.text.value_or(""));
    // The deletion goes first and both share one offset, so a listener can replay them: "cat" to
    // "cut" deletes "a" at 1, then inserts "u" at 1.
    if (!edit.removed.empty())
      e.emit(path, "TextChanged", "delete", edit.at, access::character_count(edit.removed), "s", edit.removed);
    if (!edit.inserted.empty())
      e.emit(path, "TextChanged", "insert", edit.at, access::character_count(edit.inserted), "s", edit.inserted);
  }
  // Sent after the text signals, because the caret's position counts in the new text.
  if (n.text && old_node.caret != n.caret) e.emit(path, "TextCaretMoved", "", n.caret, 0, "i", int32_t{0});
  if (old_node.value != n.value && n.value)
    e.emit(path, "PropertyChange", "accessible-value", 0, 0, "d", n.value->current);
}

}  // namespace

void emit_changes(sd_bus* bus, const Tree& before, const Tree& after) {
  Emitter e(bus);
  const std::string root = kRootPath;
  // The frame itself replaced or appearing: the application's one child changes.
  const bool old_frame = !before.nodes.empty(), new_frame = !after.nodes.empty();
  if (old_frame && (!new_frame || before.nodes[0].id != after.nodes[0].id))
    e.reference_event(root, "ChildrenChanged", "remove", 0, path_of(before.nodes[0]));
  if (new_frame && (!old_frame || before.nodes[0].id != after.nodes[0].id))
    e.reference_event(root, "ChildrenChanged", "add", 0, path_of(after.nodes[0]));

  // Points into before.nodes, which must stay unchanged while the map is in use.
  std::unordered_map<access::NodeId, const Node*> old_by_id;
  old_by_id.reserve(before.nodes.size());
  for (const Node& n : before.nodes) old_by_id.emplace(n.id, &n);

  // Child lists of the whole tree go out before any content, so a listener knows of new nodes
  // before hearing more about them. A node without an old counterpart is skipped, as its parent's
  // list announces it.
  for (const Node& n : after.nodes) {
    auto it = old_by_id.find(n.id);
    if (it == old_by_id.end()) continue;
    // Skips only two empty lists; lists of equal length may still hold different children.
    if (it->second->children.size() != n.children.size() || !n.children.empty())
      emit_children(e, before, *it->second, after, n);
  }
  for (const Node& n : after.nodes) {
    auto it = old_by_id.find(n.id);
    if (it == old_by_id.end()) {
      // A new live node with a text says it as it appears.
      if (n.live == access::Live::Polite && !n.name.empty())
        e.emit(path_of(n), "Announcement", "", kPolite, 0, "s", n.name);
      if (n.role == access::Role::Notification && !n.name.empty()) show_notification(e, n);
      continue;
    }
    if (!it->second->same_content(n)) emit_content(e, *it->second, n);
  }
  // Focus last: the focused node and everything around it are current by then.
  const Node* lost = nullptr;
  const Node* gained = nullptr;
  for (const Node& n : before.nodes) {
    if (n.states.has(State::Focused)) lost = &n;
  }
  for (const Node& n : after.nodes) {
    if (n.states.has(State::Focused)) gained = &n;
  }
  // Compared by id, so focus that stays on the same node is silent. Otherwise the old node loses
  // focus before the new one gains it, and either half may be missing.
  if (lost && gained && lost->id == gained->id) return;
  if (lost) {
    e.emit(path_of(*lost), "StateChanged", "focused", 0, 0, "i", int32_t{0});
  }
  if (gained) {
    e.emit(path_of(*gained), "StateChanged", "focused", 1, 0, "i", int32_t{0});
  }
}

// An empty tree has no frame to activate, so nothing is sent.
void emit_window_shown(sd_bus* bus, const Tree& tree) {
  if (tree.nodes.empty()) return;
  Emitter e(bus);
  const Node& frame = tree.nodes[0];
  // Activation belongs to the window event interface, hence the explicit last argument in place of
  // the default object one.
  e.emit(path_of(frame), "Activate", "", 0, 0, "s", frame.name, kEventWindow);
  for (const Node& n : tree.nodes) {
    if (n.states.has(State::Focused)) e.emit(path_of(n), "StateChanged", "focused", 1, 0, "i", int32_t{0});
  }
}

}  // namespace tuckfold::platform::atspi
