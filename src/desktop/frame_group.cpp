#include "desktop/frame_group.hpp"

#include <imgui_internal.h>

namespace tuckfold::ui {

namespace {

// Moves the right edge of the region the next items go into by `dx`: what
// the rest of a line, wrapping and items' own widths are measured against.
void move_region_right(float dx) {
  ImGuiWindow* window = GImGui->CurrentWindow;
  window->WorkRect.Max.x += dx;
  window->ContentRegionRect.Max.x += dx;
}

}  // namespace

// The outline is drawn behind the content once the content's size is known,
// so the content goes to a channel in front of it.
FrameGroup::FrameGroup(float margin)
    : margin_(margin), start_(ImGui::GetCursorScreenPos()), outer_right_(GImGui->CurrentWindow->ContentRegionRect.Max.x) {
  splitter_.Split(ImGui::GetWindowDrawList(), 2);
  splitter_.SetCurrentChannel(ImGui::GetWindowDrawList(), 1);
  ImGui::SetCursorScreenPos(ImVec2(start_.x + margin_, start_.y + margin_));
  move_region_right(-margin_);
  ImGui::BeginGroup();
  ImGui::PushItemWidth(ImGui::GetContentRegionAvail().x);
}

FrameGroup::~FrameGroup() {
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  move_region_right(margin_);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 content_max = ImGui::GetItemRectMax();
  // Content that still cannot be made narrower (a row of buttons) widens the
  // frame rather than crossing it.
  const float right = std::max(outer_right_, content_max.x + margin_);
  const ImVec2 max(right, content_max.y + margin_);
  splitter_.SetCurrentChannel(draw, 0);
  const ImGuiStyle& style = ImGui::GetStyle();
  draw->AddRect(start_, max, ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding, 0, 1.0f);
  splitter_.Merge(draw);
  ImGui::SetCursorScreenPos(start_);
  ImGui::Dummy(ImVec2(max.x - start_.x, max.y - start_.y));
}

}  // namespace tuckfold::ui
