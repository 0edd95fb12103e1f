#include "desktop/frame_group.hpp"

namespace tuckfold::ui {

// The outline is drawn behind the content once the content's size is known,
// so the content goes to a channel in front of it.
FrameGroup::FrameGroup(float margin) : margin_(margin), start_(ImGui::GetCursorScreenPos()) {
  splitter_.Split(ImGui::GetWindowDrawList(), 2);
  splitter_.SetCurrentChannel(ImGui::GetWindowDrawList(), 1);
  ImGui::SetCursorScreenPos(ImVec2(start_.x + margin_, start_.y + margin_));
  ImGui::BeginGroup();
  ImGui::PushItemWidth(ImGui::GetContentRegionAvail().x - 2 * margin_);
}

FrameGroup::~FrameGroup() {
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 content_max = ImGui::GetItemRectMax();
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  const ImVec2 max(right > content_max.x + margin_ ? right : content_max.x + margin_, content_max.y + margin_);
  splitter_.SetCurrentChannel(draw, 0);
  const ImGuiStyle& style = ImGui::GetStyle();
  draw->AddRect(start_, max, ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding, 0, 1.0f);
  splitter_.Merge(draw);
  ImGui::SetCursorScreenPos(start_);
  ImGui::Dummy(ImVec2(max.x - start_.x, max.y - start_.y));
}

}  // namespace tuckfold::ui
