/*
 * Answers the method calls a screen reader makes over D-Bus about the window, reading from the
 * access tree in Served. answer() finds the object a call's path names and passes the call to one
 * function per interface, which reads the arguments and builds a Reply. Those functions return 0
 * for a member they do not know, which answer() turns into an error reply, and a negative number
 * on failure. The tree is not changed here: clicks, edits, values and focus go out as requests
 * through Served::request, so a client reads the old state until the tree itself is updated.
 */
#include "platform/atspi_answers.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/atspi_protocol.hpp"

namespace tuckfold::platform::atspi {

namespace {

using access::Node;
using access::Role;
using access::State;

constexpr const char* kToolkit = "Tuckfold";
constexpr const char* kToolkitVersion = "1";
constexpr const char* kAtspiVersion = "2.1";
constexpr const char* kClick = "click";
// Component layer of a widget inside a window.
constexpr uint32_t kWidgetLayer = 3;
// These numbers arrive from the client as plain integers. extents_in treats any value other than
// Screen and Parent as Window.
enum Coordinates : uint32_t { Screen = 0, Window = 1, Parent = 2 };

// A call's target: the application object, or a node of the tree.
struct Target {
  // Points into the served tree's nodes, so a Target must not be kept after the call or across a
  // change of the tree.
  const Node* node = nullptr;  // none: the application
};

// Labels, headings and status bars carry no separate contents; their name is served as their text.
// text_of makes the same choice, so the two must be changed together.
bool has_text(const Node& node) {
  return node.text || node.role == Role::Label || node.role == Role::Heading || node.role == Role::StatusBar;
}
std::string_view text_of(const Node& node) { return node.text ? std::string_view(*node.text) : node.name; }
bool editable(const Node& node) { return node.text && node.states.has(State::Editable); }

// The conditions here decide which calls answer() lets through and which properties can be read.
// They have to agree with the checks in write_property, or an interface would be listed whose
// properties are then refused.
std::vector<const char*> interfaces_of(const Target& t) {
  if (!t.node) return {kAccessible, kApplication};
  std::vector<const char*> list = {kAccessible, kComponent};
  if (t.node->clickable) list.push_back(kAction);
  if (has_text(*t.node)) list.push_back(kText);
  if (editable(*t.node)) list.push_back(kEditableText);
  if (t.node->value) list.push_back(kValue);
  return list;
}

bool implements(const Target& t, std::string_view interface) {
  for (const char* i : interfaces_of(t)) {
    if (interface == i) return true;
  }
  return false;
}

// A method reply under construction. The first step that fails clears ok_, later steps then do
// nothing, and send() reports the failure, so callers need not check each append. It owns one
// reference to the message and must be passed by reference: a copy would release that reference
// twice.
class Reply {
 public:
  Reply(sd_bus_message* call, Served& served) : served_(served) {
    ok_ = sd_bus_message_new_method_return(call, &m_) >= 0;
  }
  // Also runs when an answer function returns early on bad arguments or an unknown member, which
  // drops the half-built reply unsent. Unref accepts null, for the case where the message could
  // not be created.
  ~Reply() { sd_bus_message_unref(m_); }
  sd_bus_message* m() { return m_; }
  template <class... A>
  void add(const char* types, A... values) {
    // The values go through C variable arguments, so each must have exactly the C type its
    // signature letter calls for: int32_t for "i", double for "d", and int, not bool, for "b".
    if (ok_) ok_ = sd_bus_message_append(m_, types, values...) >= 0;
  }
  void open(char type, const char* contents) {
    if (ok_) ok_ = sd_bus_message_open_container(m_, type, contents) >= 0;
  }
  void close() {
    if (ok_) ok_ = sd_bus_message_close_container(m_) >= 0;
  }
  void reference(const std::string& name, const std::string& path) { add("(so)", name.c_str(), path.c_str()); }
  void root() { reference(served_.own_name, kRootPath); }
  void node(const Node& n) { reference(served_.own_name, node_path(n.id)); }
  void null_reference() { reference(served_.own_name, kNullPath); }
  int send() {
    if (!ok_) return -ENOMEM;
    // With no bus given, sd-bus sends on the connection the message belongs to.
    return sd_bus_send(nullptr, m_, nullptr);
  }

 private:
  Served& served_;
  sd_bus_message* m_ = nullptr;
  bool ok_ = false;
};

// None for the frame, which is its own parent. That test compares addresses, so `node` must be the
// element inside tree.nodes and not a copy of it.
const Node* parent_of(const access::Tree& tree, const Node& node) {
  if (node.parent >= tree.nodes.size() || &tree.nodes[node.parent] == &node) return nullptr;
  return &tree.nodes[node.parent];
}

std::vector<const Node*> children_of(const access::Tree& tree, const Target& t) {
  std::vector<const Node*> list;
  // The application object has one child, the frame, or none while the tree is empty.
  if (!t.node) {
    if (!tree.nodes.empty()) list.push_back(&tree.nodes[0]);
    return list;
  }
  for (size_t i : t.node->children) {
    if (i < tree.nodes.size()) list.push_back(&tree.nodes[i]);
  }
  return list;
}

// Nodes store window coordinates, so Window needs no change. With the window at (100, 50), a node
// at (10, 20) is at (110, 70) on the screen; relative to a parent at (4, 15) it is at (6, 5). The
// frame has no parent and keeps its own position.
access::Rect extents_in(const access::Tree& tree, const Node& node, uint32_t coordinates) {
  access::Rect r = node.extents;
  if (coordinates == Screen) {
    r.x += tree.window_x;
    r.y += tree.window_y;
  } else if (coordinates == Parent) {
    if (const Node* p = parent_of(tree, node)) {
      r.x -= p->extents.x;
      r.y -= p->extents.y;
    }
  }
  return r;
}

bool contains(const access::Rect& r, int x, int y) {
  // The right and bottom edges lie outside: x = 10 with width 5 covers 10 to 14. Adjoining
  // rectangles thus never share a point, and one without width or height contains none.
  return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

// The deepest node under the point, searched from the frame down; bounded
// by the tree's size since every node is visited at most once.
const Node* node_at(const access::Tree& tree, const Node& from, int x, int y, uint32_t coordinates) {
  const Node* found = nullptr;
  std::vector<const Node*> stack = {&from};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (!contains(extents_in(tree, *n, coordinates == Parent ? Window : coordinates), x, y)) continue;
    found = n;
    // Once a node contains the point, its remaining siblings are dropped and the search goes on
    // among its children only. Where siblings overlap, the last in child order wins, as it is on
    // top of the stack.
    stack.clear();
    for (size_t i : n->children) {
      if (i < tree.nodes.size()) stack.push_back(&tree.nodes[i]);
    }
  }
  return found;
}

// Packs the node's states into the two 32-bit words the protocol uses. The bit comes from
// state_number and not from the enum's own value: a protocol number of 33 would be bit 1 of
// words[1]. The application object has no states, so both words stay 0.
void state_words(const Target& t, uint32_t words[2]) {
  words[0] = words[1] = 0;
  if (!t.node) return;
  for (unsigned s = 0; s < access::kStateCount; ++s) {
    const State state = static_cast<State>(s);
    if (!t.node->states.has(state)) continue;
    const uint32_t number = state_number(state);
    words[number / 32] |= uint32_t{1} << (number % 32);
    // Sensitive goes with enabled, as every toolkit sets them together.
    if (state == State::Enabled) words[0] |= uint32_t{1} << 24;
  }
}

// A piece of text and its character range, for the Text interface.
struct Piece {
  // start and end count characters, not bytes, and are the range after clamping, which may be
  // smaller than the one asked for.
  std::string text;
  int start = 0, end = 0;
};

Piece piece(std::string_view text, int start, int end) {
  const int count = access::character_count(text);
  // start is clamped first so that it can serve as the lower bound for end; a reversed range
  // becomes an empty one at start. In "héllo", 1 to 3 is "él": characters 1 and 3 begin at bytes 1
  // and 4, so three bytes are taken.
  start = std::clamp(start, 0, count);
  end = std::clamp(end, start, count);
  const size_t from = access::byte_offset(text, start);
  const size_t to = access::byte_offset(text, end);
  return {std::string(text.substr(from, to - from)), start, end};
}

bool is_space_at(std::string_view text, int index) {
  const size_t at = access::byte_offset(text, index);
  // An index at or past the end gives the text's size as its offset and counts as no space.
  return at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n');
}

// The text around `offset` at a granularity: 0 a character, 1 a word,
// anything larger the whole text (every field holds one line).
Piece piece_at(std::string_view text, int offset, uint32_t granularity) {
  const int count = access::character_count(text);
  // An offset equal to count is allowed, being the caret's place after the last character; there a
  // single character is an empty piece. Anything further out gives an empty piece at 0, which the
  // calls for the text before and after an offset rely on at the ends.
  if (offset < 0 || offset > count) return {};
  if (granularity == 0) return piece(text, offset, offset + 1);
  if (granularity == 1) {
    // Grows outwards to the nearest space on each side. In "open file", offset 6 gives "file", 5
    // to 9. Offset 4, the space itself, gives "open", 0 to 4, because only the backward step finds
    // letters.
    int start = offset, end = offset;
    while (start > 0 && !is_space_at(text, start - 1)) --start;
    while (end < count && !is_space_at(text, end)) ++end;
    return piece(text, start, end);
  }
  return piece(text, 0, count);
}

// Boundary types of the older calls: 0 a character, 1 and 2 a word, the
// rest a line.
uint32_t granularity_of_boundary(uint32_t boundary) { return boundary == 0 ? 0 : boundary <= 2 ? 1 : 3; }

int error(sd_bus_message* call, const char* name, const char* text) {
  // The text is passed as an argument to "%s", so a percent sign in it would not be read as a
  // format.
  return sd_bus_reply_method_errorf(call, name, "%s", text);
}

void request(Served& served, access::Request r) {
  // Without a handler the request is dropped; the replies sent by the callers do not depend on it.
  if (served.request) served.request(std::move(r));
}

// Writes one property's value as a variant; false when there is no such
// property.
bool write_property(Reply& r, Served& served, const Target& t, std::string_view interface, std::string_view name) {
  const access::Tree& tree = *served.tree;
  // Wraps one value as a D-Bus variant. `type` describes both the variant's contents and the C
  // type of `value`, which is why sizes and counts are cast to int32_t before they get here.
  auto variant = [&](const char* type, auto value) {
    r.open('v', type);
    r.add(type, value);
    r.close();
  };
  // In each interface's branch an unknown name returns false before anything is written, so the
  // caller may still put something else into the reply. AccessibleId is the node's path without
  // its prefix and the character after that; the temporary string behind the pointer lives until
  // the call has copied it.
  if (interface == kAccessible) {
    if (name == "Name") variant("s", t.node ? t.node->name.c_str() : kToolkit);
    else if (name == "Description") variant("s", t.node ? t.node->description.c_str() : "");
    else if (name == "Parent") {
      r.open('v', "(so)");
      // The application's parent is the desktop object; until its bus name is known, our own name
      // stands in for it. The frame's parent is the application's root object.
      if (!t.node) r.reference(served.desktop_name.empty() ? served.own_name : served.desktop_name, served.desktop_path);
      else if (const Node* p = parent_of(tree, *t.node)) r.node(*p);
      else r.root();
      r.close();
    } else if (name == "ChildCount") variant("i", static_cast<int32_t>(children_of(tree, t).size()));
    else if (name == "Locale") variant("s", "");
    else if (name == "AccessibleId") variant("s", t.node ? node_path(t.node->id).c_str() + std::strlen(kAccessiblePrefix) + 1 : "");
    else if (name == "HelpText") variant("s", "");
    else return false;
    return true;
  }
  if (interface == kApplication && !t.node) {
    if (name == "ToolkitName") variant("s", kToolkit);
    else if (name == "Version") variant("s", kToolkitVersion);
    else if (name == "AtspiVersion") variant("s", kAtspiVersion);
    else if (name == "Id") variant("i", served.application_id);
    else return false;
    return true;
  }
  // From here on the properties belong to nodes; the application object has none of them.
  if (!t.node) return false;
  const Node& n = *t.node;
  if (interface == kAction && n.clickable) {
    if (name == "NActions") variant("i", int32_t{1});
    else return false;
    return true;
  }
  if (interface == kText && has_text(n)) {
    if (name == "CharacterCount") variant("i", static_cast<int32_t>(access::character_count(text_of(n))));
    else if (name == "CaretOffset") variant("i", static_cast<int32_t>(n.text ? n.caret : 0));
    else return false;
    return true;
  }
  if (interface == kValue && n.value) {
    if (name == "MinimumValue") variant("d", n.value->minimum);
    else if (name == "MaximumValue") variant("d", n.value->maximum);
    else if (name == "MinimumIncrement") variant("d", n.value->step);
    else if (name == "CurrentValue") variant("d", n.value->current);
    else if (name == "Text") variant("s", n.text ? n.text->c_str() : "");
    else return false;
    return true;
  }
  return false;
}

// The names GetAll lists for an interface, to be kept in step with write_property: a property
// missing here can still be read with Get but does not show up in GetAll.
std::vector<const char*> property_names(std::string_view interface) {
  if (interface == kAccessible) return {"Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId", "HelpText"};
  if (interface == kApplication) return {"ToolkitName", "Version", "AtspiVersion", "Id"};
  if (interface == kAction) return {"NActions"};
  if (interface == kText) return {"CharacterCount", "CaretOffset"};
  if (interface == kValue) return {"MinimumValue", "MaximumValue", "MinimumIncrement", "CurrentValue", "Text"};
  return {};
}

int answer_properties(sd_bus_message* call, Served& served, const Target& t, std::string_view member) {
  const char* interface = nullptr;
  if (member == "Get") {
    const char* name = nullptr;
    // The strings read point into `call` and stay valid as long as that message does.
    if (sd_bus_message_read(call, "ss", &interface, &name) < 0) return -EINVAL;
    Reply r(call, served);
    if (!implements(t, interface) || !write_property(r, served, t, interface, name))
      return error(call, "org.freedesktop.DBus.Error.UnknownProperty", "no such property");
    return r.send();
  }
  if (member == "GetAll") {
    if (sd_bus_message_read(call, "s", &interface) < 0) return -EINVAL;
    Reply r(call, served);
    r.open('a', "{sv}");
    // An interface the object does not implement gives an empty dictionary, where Get answers with
    // an error.
    if (implements(t, interface)) {
      for (const char* name : property_names(interface)) {
        r.open('e', "sv");
        r.add("s", name);
        // The entry is already open with its key written, and a dictionary entry must have a
        // value, so a refused name gets an empty string.
        if (!write_property(r, served, t, interface, name)) {
          r.open('v', "s");
          r.add("s", "");
          r.close();
        }
        r.close();
      }
    }
    r.close();
    return r.send();
  }
  if (member == "Set") {
    const char* name = nullptr;
    if (sd_bus_message_read(call, "ss", &interface, &name) < 0) return -EINVAL;
    const std::string_view i(interface), n(name);
    // The one property that is stored at once: whoever assigns the application its number writes
    // it here, and reading Id gives it back.
    if (!t.node && i == kApplication && n == "Id") {
      int32_t id = 0;
      if (sd_bus_message_read(call, "v", "i", &id) < 0) return -EINVAL;
      served.application_id = id;
      return sd_bus_reply_method_return(call, "");
    }
    if (t.node && t.node->value && i == kValue && n == "CurrentValue") {
      double value = 0;
      // The first read stopped after the two names, so this one goes on at the third argument, a
      // variant that has to hold a double.
      if (sd_bus_message_read(call, "v", "d", &value) < 0) return -EINVAL;
      // With a range of 0 to 10, a value of 12 is requested as 10. The clamp requires a minimum
      // that is not above the maximum.
      request(served, access::SetValue{t.node->id, std::clamp(value, t.node->value->minimum, t.node->value->maximum)});
      return sd_bus_reply_method_return(call, "");
    }
    return error(call, "org.freedesktop.DBus.Error.PropertyReadOnly", "read-only property");
  }
  return 0;
}

// Serves the interface that both the application object and nodes have, so each branch must cope
// with a target that has no node.
int answer_accessible(sd_bus_message* call, Served& served, const Target& t, std::string_view member) {
  const access::Tree& tree = *served.tree;
  Reply r(call, served);
  if (member == "GetChildAtIndex") {
    int32_t index = 0;
    if (sd_bus_message_read(call, "i", &index) < 0) return -EINVAL;
    const auto children = children_of(tree, t);
    // The sign is checked before the cast, as -1 would otherwise become a huge index. An index out
    // of range is answered with the null reference, not an error.
    if (index >= 0 && static_cast<size_t>(index) < children.size()) r.node(*children[index]);
    else r.null_reference();
  } else if (member == "GetChildren") {
    r.open('a', "(so)");
    for (const Node* child : children_of(tree, t)) r.node(*child);
    r.close();
  } else if (member == "GetIndexInParent") {
    // -1 stays for the application object. The frame has no parent node but is the application's
    // first child, hence 0.
    int32_t index = -1;
    if (t.node) {
      if (const Node* p = parent_of(tree, *t.node)) {
        const auto it = std::find_if(p->children.begin(), p->children.end(),
                                     [&](size_t i) { return &tree.nodes[i] == t.node; });
        index = static_cast<int32_t>(it - p->children.begin());
      } else {
        index = 0;
      }
    }
    r.add("i", index);
  } else if (member == "GetRelationSet") {
    r.open('a', "(ua(so))");
    r.close();
  } else if (member == "GetRole") {
    r.add("u", t.node ? role_number(t.node->role) : kApplicationRole);
  } else if (member == "GetRoleName" || member == "GetLocalizedRoleName") {
    // The copy gives the role's name the terminating zero that appending a string needs, and it
    // lives until the append is done.
    r.add("s", t.node ? std::string(role_name(t.node->role)).c_str() : "application");
  } else if (member == "GetState") {
    uint32_t words[2];
    state_words(t, words);
    r.open('a', "u");
    r.add("u", words[0]);
    r.add("u", words[1]);
    r.close();
  } else if (member == "GetAttributes") {
    r.open('a', "{ss}");
    // Tells the screen reader to speak changes of this node's name as they happen; other nodes get
    // an empty dictionary.
    if (t.node && t.node->live == access::Live::Polite) {
      r.add("{ss}", "live", "polite");
      r.add("{ss}", "container-live", "polite");
    }
    r.close();
  } else if (member == "GetApplication") {
    r.root();
  } else if (member == "GetInterfaces") {
    r.open('a', "s");
    for (const char* i : interfaces_of(t)) r.add("s", i);
    r.close();
  } else {
    return 0;
  }
  return r.send();
}

int answer_component(sd_bus_message* call, Served& served, const Node& n, std::string_view member) {
  const access::Tree& tree = *served.tree;
  Reply r(call, served);
  if (member == "GetExtents" || member == "GetPosition") {
    uint32_t coordinates = 0;
    if (sd_bus_message_read(call, "u", &coordinates) < 0) return -EINVAL;
    const access::Rect e = extents_in(tree, n, coordinates);
    if (member == "GetExtents") r.add("(iiii)", e.x, e.y, e.width, e.height);
    else r.add("ii", e.x, e.y);
  } else if (member == "GetSize") {
    r.add("ii", n.extents.width, n.extents.height);
  } else if (member == "Contains" || member == "GetAccessibleAtPoint") {
    int32_t x = 0, y = 0;
    uint32_t coordinates = 0;
    if (sd_bus_message_read(call, "iiu", &x, &y, &coordinates) < 0) return -EINVAL;
    if (member == "Contains") {
      r.add("b", static_cast<int>(contains(extents_in(tree, n, coordinates), x, y)));
    } else if (const Node* at = node_at(tree, n, x, y, coordinates); at && at != &n) {
      r.node(*at);
    } else {
      r.null_reference();
    }
  } else if (member == "GetLayer") {
    r.add("u", kWidgetLayer);
  } else if (member == "GetMDIZOrder") {
    r.add("n", int16_t{0});
  } else if (member == "GetAlpha") {
    r.add("d", 1.0);
  } else if (member == "GrabFocus") {
    // The answer says whether the node can take the focus; the focus itself moves only when the
    // request is carried out.
    const bool can = n.states.has(State::Focusable);
    if (can) request(served, access::GrabFocus{n.id});
    r.add("b", static_cast<int>(can));
  } else if (member == "SetExtents" || member == "SetPosition" || member == "SetSize" || member == "ScrollTo" ||
             member == "ScrollToPoint") {
    r.add("b", 0);  // the window lays itself out
  } else {
    return 0;
  }
  return r.send();
}

// A clickable node offers exactly one action, so 0 is the only index that names or does anything.
// Description and key binding are empty, here as in GetActions.
int answer_action(sd_bus_message* call, Served& served, const Node& n, std::string_view member) {
  Reply r(call, served);
  if (member == "GetActions") {
    r.open('a', "(sss)");
    r.add("(sss)", kClick, "", "");
    r.close();
  } else if (member == "DoAction") {
    int32_t index = 0;
    if (sd_bus_message_read(call, "i", &index) < 0) return -EINVAL;
    // A disabled node still lists its action, but asking for it is answered with false and makes
    // no request.
    const bool done = index == 0 && n.states.has(State::Enabled);
    if (done) request(served, access::Click{n.id});
    r.add("b", static_cast<int>(done));
  } else if (member == "GetName" || member == "GetLocalizedName" || member == "GetDescription" ||
             member == "GetKeyBinding") {
    int32_t index = 0;
    if (sd_bus_message_read(call, "i", &index) < 0) return -EINVAL;
    const bool named = index == 0 && (member == "GetName" || member == "GetLocalizedName");
    r.add("s", named ? kClick : "");
  } else {
    return 0;
  }
  return r.send();
}

// Offsets in these calls count characters. `text` is a view into the tree, while the pieces sent
// are copies, which gives them their own terminating zero.
int answer_text(sd_bus_message* call, Served& served, const Node& n, std::string_view member) {
  const std::string_view text = text_of(n);
  const int count = access::character_count(text);
  Reply r(call, served);
  // Text pieces and character rectangles are flat replies, not structures.
  auto add_piece = [&](const Piece& p) { r.add("sii", p.text.c_str(), p.start, p.end); };
  if (member == "GetText") {
    int32_t start = 0, end = 0;
    if (sd_bus_message_read(call, "ii", &start, &end) < 0) return -EINVAL;
    // A negative end means up to the end of the text; piece clamps everything else.
    r.add("s", piece(text, start, end < 0 ? count : end).text.c_str());
  } else if (member == "GetStringAtOffset") {
    int32_t offset = 0;
    uint32_t granularity = 0;
    if (sd_bus_message_read(call, "iu", &offset, &granularity) < 0) return -EINVAL;
    add_piece(piece_at(text, offset, granularity));
  } else if (member == "GetTextAtOffset" || member == "GetTextBeforeOffset" || member == "GetTextAfterOffset") {
    int32_t offset = 0;
    uint32_t boundary = 0;
    if (sd_bus_message_read(call, "iu", &offset, &boundary) < 0) return -EINVAL;
    // For words and lines the calls before and after an offset answer with an empty piece. For
    // characters they take the neighbour: in "abc" at offset 1, "a" before and "c" after.
    const uint32_t granularity = granularity_of_boundary(boundary);
    if (member == "GetTextAtOffset") add_piece(piece_at(text, offset, granularity));
    else if (granularity != 0) add_piece({});  // one line: nothing before or after it
    else add_piece(piece_at(text, member == "GetTextBeforeOffset" ? offset - 1 : offset + 1, 0));
  } else if (member == "GetCharacterAtOffset") {
    int32_t offset = 0;
    if (sd_bus_message_read(call, "i", &offset) < 0) return -EINVAL;
    const Piece p = piece(text, offset, offset + 1);
    // The code point of the UTF-8 sequence, 0 past the end.
    int32_t code = 0;
    if (!p.text.empty()) {
      const auto* b = reinterpret_cast<const unsigned char*>(p.text.data());
      const size_t len = p.text.size();
      // Joins the payload bits of the lead byte and its continuation bytes. For é, bytes C3 A9,
      // that is 3 << 6 plus 0x29, or 0xE9.
      code = len == 1 ? b[0]
             : len == 2 ? ((b[0] & 0x1F) << 6) | (b[1] & 0x3F)
             : len == 3 ? ((b[0] & 0x0F) << 12) | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F)
                        : ((b[0] & 0x07) << 18) | ((b[1] & 0x3F) << 12) | ((b[2] & 0x3F) << 6) | (b[3] & 0x3F);
    }
    r.add("i", code);
  } else if (member == "SetCaretOffset") {
    r.add("b", 0);
  } else if (member == "GetNSelections") {
    // Selections are not offered: the count is 0, the range is 0 to 0, and attempts to change one
    // are answered with false.
    r.add("i", int32_t{0});
  } else if (member == "GetSelection") {
    r.add("i", int32_t{0});
    r.add("i", int32_t{0});
  } else if (member == "AddSelection" || member == "RemoveSelection" || member == "SetSelection") {
    r.add("b", 0);
  } else if (member == "GetAttributes" || member == "GetAttributeRun") {
    // One run without attributes that covers the whole text, from 0 to count.
    r.open('a', "{ss}");
    r.close();
    r.add("i", int32_t{0});
    r.add("i", static_cast<int32_t>(count));
  } else if (member == "GetDefaultAttributes" || member == "GetDefaultAttributeSet") {
    r.open('a', "{ss}");
    r.close();
  } else if (member == "GetAttributeValue") {
    r.add("s", "");
  } else if (member == "GetCharacterExtents" || member == "GetRangeExtents") {
    // Only the whole field's rectangle is known; the last argument is the
    // coordinate kind for both calls.
    int32_t a = 0, b = 0;
    uint32_t coordinates = 0;
    // The two calls differ in how many offsets come first. These are read just to reach the
    // coordinate kind behind them and do not affect the answer.
    if (member == "GetCharacterExtents") {
      if (sd_bus_message_read(call, "iu", &a, &coordinates) < 0) return -EINVAL;
    } else if (sd_bus_message_read(call, "iiu", &a, &b, &coordinates) < 0) {
      return -EINVAL;
    }
    const access::Rect e = extents_in(*served.tree, n, coordinates);
    r.add("iiii", e.x, e.y, e.width, e.height);
  } else if (member == "GetOffsetAtPoint") {
    r.add("i", int32_t{-1});
  } else {
    return 0;
  }
  return r.send();
}

// Edits become the whole new contents, committed as typing and leaving the
// field would.
int answer_editable_text(sd_bus_message* call, Served& served, const Node& n, std::string_view member) {
  // The field's own text is neither copied nor counted for a whole new
  // contents: a client that sets long texts in a loop costs one read each.
  const std::string_view text = n.text ? std::string_view(*n.text) : std::string_view();
  // Each branch that does not return sets this, so it holds a value at the size check and the
  // request below.
  std::optional<std::string> changed;
  if (member == "SetTextContents") {
    const char* contents = nullptr;
    if (sd_bus_message_read(call, "s", &contents) < 0) return -EINVAL;
    changed = contents;
  } else if (member == "InsertText") {
    const int count = access::character_count(text);
    int32_t position = 0, length = 0;
    const char* inserted = nullptr;
    if (sd_bus_message_read(call, "isi", &position, &inserted, &length) < 0) return -EINVAL;
    const size_t at = access::byte_offset(text, std::clamp(position, 0, count));
    const std::string_view piece_in(inserted);
    // Checked before the characters are counted, so an oversized insertion is refused without
    // being scanned. The result is checked again below, as two texts within the limit can exceed
    // it together.
    if (piece_in.size() > access::kMostTextBytes)
      return error(call, SD_BUS_ERROR_LIMITS_EXCEEDED, "The text is longer than a field may hold.");
    // length counts characters, negative meaning all of them. Inserting "XY" with length 1 at
    // position 1 of "abc" gives "aXbc".
    const size_t bytes = access::byte_offset(piece_in, length < 0 ? access::character_count(piece_in) : length);
    changed = std::string(text.substr(0, at)).append(piece_in.substr(0, bytes)).append(text.substr(at));
  } else if (member == "DeleteText" || member == "CutText") {
    int32_t start = 0, end = 0;
    if (sd_bus_message_read(call, "ii", &start, &end) < 0) return -EINVAL;
    // piece is used for its clamped range: deleting 1 to 3 from "abcd" keeps "a" and "d".
    const Piece p = piece(text, start, end);
    changed = std::string(text.substr(0, access::byte_offset(text, p.start)))
                  .append(text.substr(access::byte_offset(text, p.end)));
  } else if (member == "CopyText") {
    return sd_bus_reply_method_return(call, "");
  } else if (member == "PasteText") {
    return sd_bus_reply_method_return(call, "b", 0);
  } else {
    return 0;
  }
  // No more than the window shows a listener: the whole of a container's
  // metadata. Larger text would weigh on every frame and every answer.
  if (changed->size() > access::kMostTextBytes)
    return error(call, SD_BUS_ERROR_LIMITS_EXCEEDED, "The text is longer than a field may hold.");
  request(served, access::SetText{n.id, std::move(*changed)});
  return sd_bus_reply_method_return(call, "b", 1);
}

}  // namespace

// Returns 0 for a message that is no method call or lacks a path or member, leaving it to other
// handlers, 1 once a call has been dealt with, and a negative number when reading or replying
// failed. Where the call is refused, the result is that of sending the error.
int answer(sd_bus_message* call, Served& served) {
  uint8_t type = 0;
  sd_bus_message_get_type(call, &type);
  if (type != SD_BUS_MESSAGE_METHOD_CALL) return 0;
  const char* path = sd_bus_message_get_path(call);
  const char* interface_c = sd_bus_message_get_interface(call);
  const char* member_c = sd_bus_message_get_member(call);
  if (!path || !member_c) return 0;
  const std::string_view interface = interface_c ? interface_c : "";
  const std::string_view member = member_c;

  Target t;
  if (std::string_view(path) != kRootPath) {
    const auto id = node_of_path(path);
    // find uses the tree's id table, and its result is used as an index unchecked, so the table
    // must match the nodes. A widget that has gone since the client learned its path ends in the
    // error below.
    const auto index = id ? served.tree->find(*id) : std::nullopt;
    if (!index) return error(call, "org.freedesktop.DBus.Error.UnknownObject", "no such accessible object");
    t.node = &served.tree->nodes[*index];
  }
  int handled = 0;
  // A call without an interface, which D-Bus allows, is taken as one to the accessible interface.
  // The others need a node that implements them, so a call to the text interface of a plain button
  // is refused as an unknown method.
  if (interface == kProperties) handled = answer_properties(call, served, t, member);
  else if (interface == kAccessible || interface.empty()) handled = answer_accessible(call, served, t, member);
  else if (t.node && implements(t, interface)) {
    if (interface == kComponent) handled = answer_component(call, served, *t.node, member);
    else if (interface == kAction) handled = answer_action(call, served, *t.node, member);
    else if (interface == kText) handled = answer_text(call, served, *t.node, member);
    else if (interface == kEditableText) handled = answer_editable_text(call, served, *t.node, member);
  }
  if (handled == 0) return error(call, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
  return handled < 0 ? handled : 1;
}

}  // namespace tuckfold::platform::atspi
