#include "desktop/window_access.hpp"

#include <type_traits>
#include <variant>

#include "desktop/access_actions.hpp"

namespace tuckfold::ui {

WindowAccess::WindowAccess(std::function<void()> wake) : bridge_(std::move(wake)) {}

FrameTrace* WindowAccess::before_frame() {
  tracing_ = bridge_.running() && bridge_.listened_to();
  if (!tracing_) {
    // The reader went: what it was shown is taken back, so that a stale tree
    // is never served, and a returning reader is shown the window anew.
    if (last_) bridge_.publish(std::make_shared<access::Tree>());
    last_.reset();
    return nullptr;
  }
  for (const access::Request& request : bridge_.take_requests()) {
    std::visit(
        [](const auto& r) {
          using R = std::decay_t<decltype(r)>;
          const ImGuiID widget = widget_of(r.id);
          if (widget == 0) return;
          if constexpr (std::is_same_v<R, access::Click>) queue_press(widget);
          else if constexpr (std::is_same_v<R, access::SetText>) queue_text(widget, r.text);
          else if constexpr (std::is_same_v<R, access::SetValue>) queue_value(widget, r.value);
          else queue_focus(widget);
        },
        request);
  }
  return &trace_;
}

void WindowAccess::after_frame(const WindowPlace& place) {
  if (!tracing_) return;
  auto tree = std::make_shared<access::Tree>(build_access_tree(trace_, place));
  // Most frames show what the last one did: nothing goes to the bus then.
  if (last_ && *last_ == *tree) return;
  last_ = tree;
  bridge_.publish(std::move(tree));
}

}  // namespace tuckfold::ui
