// What a screen reader is told about the window: plain data the UI thread
// builds from a frame and hands over whole, and the requests that come back.
// Nothing here knows the bus or the GUI library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tuckfold::access {

enum class Role : uint8_t {
  Frame,
  Panel,
  ToolBar,
  StatusBar,
  Heading,
  Label,
  PushButton,
  TextEntry,
  SpinButton,
  CheckBox,
  ComboBox,
  ProgressBar,
  Tree,
  TreeItem,
  TableRow,
  Separator,
  Dialog,  // a question the window asks, modal
  // The news a live line carries, under that line: screen readers that
  // speak no live region outside a browser speak a notification shown.
  Notification,
};

// The states a node can be in; a node's set is a bit per state.
enum class State : uint8_t {
  Enabled,
  Focusable,
  Focused,
  Editable,
  ReadOnly,
  Checkable,
  Checked,
  Expandable,
  Expanded,
  Collapsed,
  Showing,
  Visible,
  SingleLine,
  HasTooltip,
  Active,
  MultiLine,
};
// How many states there are: each is a number below this.
inline constexpr unsigned kStateCount = static_cast<unsigned>(State::MultiLine) + 1;

class StateSet {
 public:
  StateSet() = default;
  StateSet(std::initializer_list<State> states) {
    for (State s : states) set(s);
  }
  bool has(State s) const { return bits_ & bit(s); }
  void set(State s, bool on = true) { bits_ = on ? bits_ | bit(s) : bits_ & ~bit(s); }
  uint32_t bits() const { return bits_; }
  bool operator==(const StateSet&) const = default;

 private:
  static uint32_t bit(State s) { return uint32_t{1} << static_cast<unsigned>(s); }
  uint32_t bits_ = 0;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct ValueRange {
  double minimum = 0, maximum = 0, current = 0, step = 0;
  bool operator==(const ValueRange&) const = default;
};

// How changes of a node's name reach the listener: not at all beyond the
// usual property change, or spoken as they happen, as a live region is.
enum class Live : uint8_t { Off, Polite };

using NodeId = uint64_t;

struct Node {
  NodeId id = 0;  // stable across frames while the widget stays
  Role role = Role::Label;
  std::string name;
  std::string description;
  StateSet states;
  Rect extents;  // in window coordinates
  std::optional<std::string> text;  // a text field's contents
  int caret = 0;                    // in characters
  std::optional<ValueRange> value;
  // The one action a node offers ("click"), or none.
  bool clickable = false;
  Live live = Live::Off;
  std::vector<size_t> children;  // indices into Tree::nodes
  size_t parent = 0;             // index; the frame's own is itself

  // Everything but the links between nodes.
  bool same_content(const Node& other) const {
    return id == other.id && role == other.role && name == other.name && description == other.description &&
           states == other.states && extents == other.extents && text == other.text && caret == other.caret &&
           value == other.value && clickable == other.clickable && live == other.live;
  }
};

// One frame's tree. nodes[0] is the window's frame; the application object
// above it is implicit.
class Tree {
 public:
  std::vector<Node> nodes;
  // Where the window's top left corner is on the screen.
  int window_x = 0, window_y = 0;

  // Adds a node under `parent` (an index; none for the frame) and returns its index.
  size_t add(Node node, std::optional<size_t> parent);
  // The index of the node with `id`, looked up in a table built by index().
  std::optional<size_t> find(NodeId id) const;
  void index();
  bool operator==(const Tree& other) const;

 private:
  std::unordered_map<NodeId, size_t> by_id_;
};

// A node id from a stable name: the widget's GUI id, or a path of names for
// a node that has no widget of its own.
NodeId id_from(std::string_view path, NodeId seed = 0);

// What the listener asked a node to do, carried out on the next frame.
struct Click {
  NodeId id;
};
struct SetText {
  NodeId id;
  std::string text;
};
struct SetValue {
  NodeId id;
  double value;
};
struct GrabFocus {
  NodeId id;
};
using Request = std::variant<Click, SetText, SetValue, GrabFocus>;

// A key pressed or released in the window, told to the desktop's registry as
// toolkits tell it, so that a screen reader hears what is typed (its key
// echo) and knows the last input was a key.
struct KeyReport {
  bool pressed = true;
  uint32_t keysym = 0;    // X keysym: the character's for text, XK_Tab and the like otherwise
  int16_t keycode = 0;    // X keycode, 0 when not known
  int16_t modifiers = 0;  // X modifier mask: Shift 1, Lock 2, Control 4, Mod1 8, Mod4 64
  int32_t timestamp = 0;  // milliseconds
  std::string text;       // the character typed, or the key's X name ("Tab", "BackSpace")
  bool is_text = false;   // whether `text` is a typed character
};

// The most text a node carries in its name, description or contents, and the
// most a listener may set: as much as a container's metadata may hold. More
// would make every frame, event and answer as large as whatever was typed.
inline constexpr size_t kMostTextBytes = 262144;
// `text` cut to kMostTextBytes at the start of a UTF-8 sequence.
std::string clipped(std::string_view text);

// Counts characters (code points) of UTF-8 text, as the bus counts offsets.
int character_count(std::string_view text);
// The byte offset of character `index`, clamped to the text.
size_t byte_offset(std::string_view text, int index);

}  // namespace tuckfold::access
