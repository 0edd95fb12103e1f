// A framed group: content with an inner margin and a thin rounded outline,
// sized to what it holds. Open for the lifetime of the object.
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
  ImDrawListSplitter splitter_;
};

}  // namespace tuckfold::ui
