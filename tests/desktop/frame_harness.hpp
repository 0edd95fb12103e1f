// Runs real ImGui frames without a window or renderer, feeds them mouse and
// keyboard input, and keeps what each frame drew (see ui::FrameTrace), so
// tests can assert on the window as a user would see and use it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "desktop/widgets.hpp"

namespace test {

class FrameHarness {
 public:
  using Body = std::function<void()>;

  FrameHarness(float width = 900, float height = 640);
  ~FrameHarness();
  FrameHarness(const FrameHarness&) = delete;
  FrameHarness& operator=(const FrameHarness&) = delete;

  // One frame of `body`; returns what it drew.
  const tuckfold::ui::FrameTrace& frame(const Body& body);
  // Frames until the layout has settled (ImGui sizes some windows a frame late).
  const tuckfold::ui::FrameTrace& settle(const Body& body, int frames = 3);
  // Frames until `done` holds, then settles; false when it has not held
  // within a minute. Workers on a loaded machine may take long, and a frame
  // does not wait for them.
  bool frames_until(const Body& body, const std::function<bool()>& done);
  const tuckfold::ui::FrameTrace& last() const { return trace_; }

  // Moves the mouse onto the item, presses and releases the primary button
  // over three frames; returns the trace of the frame that saw the click.
  const tuckfold::ui::FrameTrace& click(const tuckfold::ui::TracedItem& item, const Body& body);
  // Clicks the first item of `kind` whose text is `text` in the last frame;
  // fails the test when there is none.
  const tuckfold::ui::FrameTrace& click(tuckfold::ui::ItemKind kind, std::string_view text, const Body& body);
  // Moves the mouse onto the item and leaves it there for a few frames.
  const tuckfold::ui::FrameTrace& hover(const tuckfold::ui::TracedItem& item, const Body& body);
  // Presses and releases a key (an ImGuiKey_ value) over two frames.
  const tuckfold::ui::FrameTrace& press(int imgui_key, const Body& body, bool ctrl = false, bool shift = false);
  // Types text into the focused widget, one frame.
  const tuckfold::ui::FrameTrace& type(std::string_view text, const Body& body);

  // The first item of `kind` with exactly `text` in the last frame, or null.
  const tuckfold::ui::TracedItem* find(tuckfold::ui::ItemKind kind, std::string_view text) const;
  // The first item of `kind` whose text starts with `prefix`, or null.
  const tuckfold::ui::TracedItem* find_prefix(tuckfold::ui::ItemKind kind, std::string_view prefix) const;
  // The first item of `kind` with exactly `text` in the last frame; fails
  // the test, and gives an empty item, when there is none.
  const tuckfold::ui::TracedItem& item(tuckfold::ui::ItemKind kind, std::string_view text) const;
  // The texts of every item of `kind`, in drawing order.
  std::vector<std::string> texts(tuckfold::ui::ItemKind kind) const;

 private:
  void next_frame_time();
  tuckfold::ui::FrameTrace trace_;
  std::string ini_;
};

}  // namespace test
