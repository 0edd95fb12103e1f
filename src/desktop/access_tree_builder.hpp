// The accessibility tree of a frame, built from what the frame traced: each
// group of controls a node with the controls inside it, each control a node
// with the role, name, states and rectangle a screen reader needs.
#pragma once

#include <string>

#include "desktop/widgets.hpp"
#include "platform/access_tree.hpp"

namespace tuckfold::ui {

// Where the window is on the screen and how large, in pixels.
inline constexpr const char* kWindowName = "Tuckfold";

struct WindowPlace {
  int x = 0, y = 0, width = 0, height = 0;
  // The window's title, which names its frame: a screen reader says it
  // when the window comes.
  std::string title = kWindowName;
};

access::Tree build_access_tree(const FrameTrace& trace, const WindowPlace& place);

// The control a node stands for, or 0 for a node that is no control of
// ImGui's (a label, a group, the frame).
ImGuiID widget_of(access::NodeId id);

}  // namespace tuckfold::ui
