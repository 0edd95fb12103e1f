// A framed group: content with an inner margin and a thin rounded outline,
// as wide as the region it is in and as high as what it holds. Inside, the
// region ends at the inner margin, so that text wraps and names are cut
// there and the outline keeps its right side in view. Open for the lifetime
// of the object.
#pragma once

#include <imgui.h>

namespace tuckfold::ui {

class FrameGroup {
 public:
  explicit FrameGroup(float margin);
  ~FrameGroup();
  FrameGroup(const FrameGroup&) = delete;
  FrameGroup& operator=(const FrameGroup&) = delete;

 private:
  float margin_;
  ImVec2 start_;
  float outer_right_;  // the region's own right edge, put back at the end
  ImDrawListSplitter splitter_;
};

}  // namespace tuckfold::ui
