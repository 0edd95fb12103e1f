/*
 * Translates the tree's roles, states and node ids into the numbers, names and object paths of
 * AT-SPI, and a path back into its id. The functions keep no state. Those for roles and for states
 * come in pairs, a number and a name, so a new enumerator needs a case in both, and the two path
 * functions must agree on one format.
 */
#include "platform/atspi_protocol.hpp"

#include <charconv>
#include <cstdio>

namespace tuckfold::platform::atspi {

using access::Role;
using access::State;

// The numbers are fixed by the protocol and do not follow the enum's order, so a cast would not
// do. Without a default case, compilers can warn about an enumerator left out.
uint32_t role_number(Role role) {
  switch (role) {
    case Role::Frame: return 23;
    case Role::Panel: return 39;
    case Role::ToolBar: return 63;
    case Role::StatusBar: return 54;
    case Role::Heading: return 83;
    case Role::Label: return 29;
    case Role::PushButton: return 43;
    case Role::TextEntry: return 79;
    case Role::SpinButton: return 52;
    case Role::CheckBox: return 7;
    case Role::ComboBox: return 11;
    case Role::ProgressBar: return 42;
    case Role::Tree: return 65;
    case Role::TreeItem: return 91;
    case Role::TableRow: return 90;
    case Role::Separator: return 50;
    case Role::Dialog: return 16;
    case Role::Notification: return 101;
  }
  return 67;  // unknown
}

std::string_view role_name(Role role) {
  switch (role) {
    case Role::Frame: return "frame";
    case Role::Panel: return "panel";
    case Role::ToolBar: return "tool bar";
    case Role::StatusBar: return "status bar";
    case Role::Heading: return "heading";
    case Role::Label: return "label";
    case Role::PushButton: return "push button";
    case Role::TextEntry: return "entry";
    case Role::SpinButton: return "spin button";
    case Role::CheckBox: return "check box";
    case Role::ComboBox: return "combo box";
    case Role::ProgressBar: return "progress bar";
    case Role::Tree: return "tree";
    case Role::TreeItem: return "tree item";
    case Role::TableRow: return "table row";
    case Role::Separator: return "separator";
    case Role::Dialog: return "dialog";
    case Role::Notification: return "notification";
  }
  return "unknown";
}

// The number is a bit position in the state set, which AT-SPI sends as two 32-bit words:
// Checkable, 41, is bit 9 of the second.
uint32_t state_number(State state) {
  switch (state) {
    case State::Active: return 1;
    case State::Checked: return 4;
    case State::Collapsed: return 5;
    case State::Editable: return 7;
    case State::Enabled: return 8;
    case State::Expandable: return 9;
    case State::Expanded: return 10;
    case State::Focusable: return 11;
    case State::Focused: return 12;
    case State::HasTooltip: return 13;
    case State::Showing: return 25;
    case State::SingleLine: return 26;
    case State::MultiLine: return 17;
    case State::Visible: return 30;
    case State::Checkable: return 41;
    case State::ReadOnly: return 43;
  }
  // Zero is the protocol's invalid state, matching the name state_event_name falls back to.
  return 0;
}

std::string_view state_event_name(State state) {
  switch (state) {
    case State::Active: return "active";
    case State::Checked: return "checked";
    case State::Collapsed: return "collapsed";
    case State::Editable: return "editable";
    case State::Enabled: return "enabled";
    case State::Expandable: return "expandable";
    case State::Expanded: return "expanded";
    case State::Focusable: return "focusable";
    case State::Focused: return "focused";
    case State::HasTooltip: return "has-tooltip";
    case State::Showing: return "showing";
    case State::SingleLine: return "single-line";
    case State::MultiLine: return "multi-line";
    case State::Visible: return "visible";
    case State::Checkable: return "checkable";
    case State::ReadOnly: return "read-only";
  }
  return "invalid";
}

std::string node_path(access::NodeId id) {
  // Sixteen digits and the terminating NUL.
  char hex[17];
  // Zero padding gives each path the same length, which node_of_path relies on: id 0x2a ends in
  // "/n000000000000002a". The cast matches the type %llx expects.
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(id));
  return std::string(kAccessiblePrefix) + "/n" + hex;
}

std::optional<access::NodeId> node_of_path(std::string_view path) {
  const std::string prefix = std::string(kAccessiblePrefix) + "/n";
  // The exact length is checked first, which also turns away the root path and anything below a
  // node.
  if (path.size() != prefix.size() + 16 || path.substr(0, prefix.size()) != prefix) return std::nullopt;
  access::NodeId id = 0;
  const char* first = path.data() + prefix.size();
  const auto [end, error] = std::from_chars(first, path.data() + path.size(), id, 16);
  // Parsing stops at the first character that is not a hex digit, so all sixteen must have been
  // consumed; a "g" among them gives none.
  if (error != std::errc() || end != path.data() + path.size()) return std::nullopt;
  return id;
}

}  // namespace tuckfold::platform::atspi
