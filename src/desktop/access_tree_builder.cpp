#include "desktop/access_tree_builder.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace tuckfold::ui {

namespace {

using access::Node;
using access::Role;
using access::State;

// Nodes not made from one of ImGui's controls carry this bit, so that their
// ids never meet a control's 32-bit identity.
constexpr access::NodeId kDerived = access::NodeId{1} << 63;
// Groups nest as deep as the editor descends and a little more; anything
// deeper is hung on the deepest group allowed.
constexpr size_t kDeepestGroup = 64;

Role group_role(GroupKind kind) {
  switch (kind) {
    case GroupKind::TopBar: return Role::ToolBar;
    case GroupKind::Editor: return Role::Tree;
    case GroupKind::Row:
    case GroupKind::AddRow: return Role::TableRow;
    case GroupKind::Dialog: return Role::Dialog;
    case GroupKind::WelcomeView:
    case GroupKind::DocumentView:
    case GroupKind::PayloadPanel:
    case GroupKind::Table:
    case GroupKind::None: break;
  }
  return Role::Panel;
}

bool focusable(ItemKind kind) {
  switch (kind) {
    case ItemKind::Button:
    case ItemKind::IconButton:
    case ItemKind::TextField:
    case ItemKind::NumberField:
    case ItemKind::CheckBox:
    case ItemKind::ComboBox:
    case ItemKind::Header: return true;
    default: return false;
  }
}

access::Rect rect_of(const TracedItem& item) {
  const int x = static_cast<int>(std::floor(item.min.x)), y = static_cast<int>(std::floor(item.min.y));
  return {x, y, std::max(0, static_cast<int>(std::ceil(item.max.x)) - x),
          std::max(0, static_cast<int>(std::ceil(item.max.y)) - y)};
}

class Builder {
 public:
  explicit Builder(const WindowPlace& place) {
    tree_.window_x = place.x;
    tree_.window_y = place.y;
    Node frame;
    frame.id = kDerived | access::id_from("frame");
    frame.role = Role::Frame;
    frame.name = access::clipped(place.title);
    frame.states = {State::Enabled, State::Showing, State::Visible, State::Active};
    frame.extents = {0, 0, place.width, place.height};
    open_.push_back(add(std::move(frame), std::nullopt, 0));
  }

  void item(const TracedItem& item) {
    switch (item.kind) {
      case ItemKind::GroupStart: start_group(item); return;
      case ItemKind::GroupEnd: end_group(item); return;
      // A hover text is its control's description; separators say nothing;
      // an open list's entries come and go with it.
      case ItemKind::Tooltip:
      case ItemKind::Separator:
      case ItemKind::Choice: return;
      default: control(item); return;
    }
  }

  access::Tree take() { return std::move(tree_); }

 private:
  size_t parent() const { return open_.back(); }
  const Node& parent_node() const { return tree_.nodes[parent()]; }

  size_t add(Node node, std::optional<size_t> parent, ImGuiID widget) {
    // A control keeps ImGui's identity, so its node keeps its object path
    // from frame to frame; anything else is named by where it is.
    access::NodeId id = widget;
    if (id == 0 || !used_.insert(id).second) {
      const access::NodeId seed = parent ? tree_.nodes[*parent].id : 0;
      const size_t ordinal = parent ? tree_.nodes[*parent].children.size() : 0;
      id = node.id ? node.id : kDerived | access::id_from(std::to_string(static_cast<int>(node.role)) + "#" +
                                                              std::to_string(ordinal) + "#" + std::to_string(widget),
                                                          seed);
      id |= kDerived;
      while (!used_.insert(id).second) id = kDerived | access::id_from("again", id);
    }
    node.id = id;
    return tree_.add(std::move(node), parent);
  }

  // A group becomes a node only when something inside it does: a table
  // scrolled out of sight lays out nothing and is no place a listener can
  // go, and most groups of a large document are such tables.
  void start_group(const TracedItem& item) {
    if (open_.size() + pending_.size() >= kDeepestGroup) {
      ++overflow_;
      return;
    }
    pending_.push_back(&item);
  }

  void end_group(const TracedItem& item) {
    if (overflow_ > 0) {
      --overflow_;
      return;
    }
    if (!pending_.empty()) {
      pending_.pop_back();
      return;
    }
    if (open_.size() <= 1) return;  // an end without its start: the frame stays
    tree_.nodes[open_.back()].extents = rect_of(item);
    open_.pop_back();
  }

  // Makes nodes of the groups around the control about to be added.
  void open_pending_groups() {
    for (const TracedItem* group : pending_) {
      Node n;
      n.role = group_role(group->group);
      n.name = access::clipped(group->text);
      n.states = {State::Enabled, State::Showing, State::Visible};
      n.extents = rect_of(*group);
      open_.push_back(add(std::move(n), parent(), group->id));
    }
    pending_.clear();
  }

  void control(const TracedItem& item) {
    if (!pending_.empty()) open_pending_groups();
    Node n;
    n.extents = rect_of(item);
    n.states = {State::Showing, State::Visible};
    n.states.set(State::Enabled, item.enabled);
    n.states.set(State::Focused, item.focused);
    n.states.set(State::Focusable, focusable(item.kind));
    n.states.set(State::HasTooltip, !item.hover.empty());
    n.description = access::clipped(item.hover);
    // A field is named by its key, else by its row.
    const std::string& row_name = parent_node().role == Role::TableRow ? parent_node().name : access::clipped(item.name);
    const std::string& field_name = item.name.empty() ? row_name : access::clipped(item.name);
    switch (item.kind) {
      case ItemKind::Heading:
        n.role = Role::Heading;
        n.name = access::clipped(item.text);
        break;
      case ItemKind::Label:
        n.role = item.live && parent_node().role == Role::ToolBar ? Role::StatusBar : Role::Label;
        n.name = access::clipped(item.text);
        if (item.live) n.live = access::Live::Polite;
        break;
      case ItemKind::Button:
        n.role = Role::PushButton;
        // A button whose label is shared (Add, Remove) is named for what it acts on.
        n.name = item.name.empty() ? access::clipped(item.text) : access::clipped(item.name);
        n.clickable = true;
        break;
      case ItemKind::IconButton:
        n.role = Role::PushButton;
        n.name = !item.name.empty() ? access::clipped(item.name) : item.hover.empty() ? access::clipped(item.text) : access::clipped(item.hover);
        n.clickable = true;
        break;
      case ItemKind::TextField:
        n.role = Role::TextEntry;
        n.name = field_name;
        n.text = access::clipped(item.text);
        n.caret = access::character_count(*n.text);
        n.states.set(item.multi_line ? State::MultiLine : State::SingleLine);
        n.states.set(State::Editable, !item.read_only && item.enabled);
        n.states.set(State::ReadOnly, item.read_only || !item.enabled);
        break;
      case ItemKind::NumberField: {
        n.role = Role::SpinButton;
        n.name = field_name;
        n.text = access::clipped(item.text);
        n.caret = access::character_count(*n.text);
        const double current = item.number.value_or(0);
        constexpr double kMost = std::numeric_limits<double>::max();
        n.value = access::ValueRange{-kMost, kMost, std::isfinite(current) ? current : 0, 1};
        n.states.set(State::Editable, item.enabled);
        n.states.set(State::ReadOnly, !item.enabled);
        break;
      }
      case ItemKind::CheckBox:
        n.role = Role::CheckBox;
        n.name = field_name;
        n.clickable = true;
        n.states.set(State::Checkable);
        n.states.set(State::Checked, item.checked);
        break;
      case ItemKind::ComboBox:
        n.role = Role::ComboBox;
        n.name = item.name.empty() ? access::clipped(item.text) : access::clipped(item.name);
        // The current choice, read as a line of text that cannot be edited.
        if (!item.name.empty()) n.text = access::clipped(item.text);
        n.states.set(State::Expandable);
        n.states.set(State::Expanded, item.expanded);
        n.states.set(State::Collapsed, !item.expanded);
        break;
      case ItemKind::Header:
        n.role = Role::TreeItem;
        n.name = access::clipped(item.text);
        n.clickable = true;
        n.states.set(State::Expandable);
        n.states.set(State::Expanded, item.expanded);
        n.states.set(State::Collapsed, !item.expanded);
        break;
      case ItemKind::ProgressBar: {
        n.role = Role::ProgressBar;
        n.name = access::clipped(item.text);
        n.value = access::ValueRange{0, 100, item.number.value_or(0), 1};
        break;
      }
      default: return;
    }
    const bool live = n.live == access::Live::Polite;
    const size_t at = add(std::move(n), parent(), item.id);
    // The live line's news, also as a notification under it, which readers
    // that ignore announcements speak when it is shown.
    if (live) {
      Node news;
      news.id = kDerived | access::id_from("news", tree_.nodes[at].id);
      news.role = Role::Notification;
      news.name = access::clipped(item.text);
      news.states = {State::Enabled, State::Showing, State::Visible};
      news.extents = tree_.nodes[at].extents;
      add(std::move(news), at, 0);
    }
  }

  access::Tree tree_;
  std::vector<size_t> open_;
  std::vector<const TracedItem*> pending_;  // groups started with nothing in them yet
  size_t overflow_ = 0;
  std::unordered_set<access::NodeId> used_;
};

}  // namespace

access::Tree build_access_tree(const FrameTrace& trace, const WindowPlace& place) {
  Builder builder(place);
  for (const TracedItem& item : trace.items) builder.item(item);
  return builder.take();
}

ImGuiID widget_of(access::NodeId id) {
  if (id & kDerived || id > std::numeric_limits<ImGuiID>::max()) return 0;
  return static_cast<ImGuiID>(id);
}

}  // namespace tuckfold::ui
