// The window's side of the accessibility bridge: each frame is traced while
// the desktop says a screen reader listens, its tree is handed over when it changed,
// and what the bus asked for reaches the controls on the next frame.
#pragma once

#include <functional>
#include <memory>

#include "desktop/access_tree_builder.hpp"
#include "desktop/widgets.hpp"
#include "platform/atspi_bridge.hpp"

namespace tuckfold::ui {

class WindowAccess {
 public:
  // Starts the bridge; with no accessibility bus it ends by itself, and
  // frames are drawn untraced as before. `wake` may be called from any thread.
  explicit WindowAccess(std::function<void()> wake);

  // Before the frame's prologue: queues the bus's requests for the controls,
  // and gives the trace the frame is to be recorded into, or null while
  // nobody listens.
  FrameTrace* before_frame();
  // After the frame's epilogue: publishes its tree if it differs from the last.
  void after_frame(const WindowPlace& place);
  // Tells the desktop of a key, while a screen reader listens.
  void report_key(access::KeyReport key) { bridge_.report_key(std::move(key)); }
  // Whether frames may be traced: false once the bridge found no bus.
  bool tracing_possible() const { return bridge_.running(); }
  // Whether frames are traced now: a screen reader listens.
  bool listened_to() const { return bridge_.running() && bridge_.listened_to(); }

 private:
  platform::AtspiBridge bridge_;
  FrameTrace trace_;
  bool tracing_ = false;
  std::shared_ptr<const access::Tree> last_;
};

}  // namespace tuckfold::ui
