#include "desktop/visual_field.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "desktop/drawn_text.hpp"
#include "desktop/glyphs.hpp"
#include "desktop/widgets.hpp"
#include "lib/visual_text.hpp"

namespace tuckfold::ui {

VisualField::VisualField(const char* id, std::string_view text) {
  if (ImGui::GetActiveID() == ImGui::GetID(id) || !needs_visual_order(text)) return;
  shown_ = wide_characters().narrow_for_drawing(visual_order(text));
  note_text(shown_);
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 0));
}

VisualField::~VisualField() {
  if (shown_.empty()) return;
  ImGui::PopStyleColor();
  // Clicked this frame: the field is being edited from the next frame on,
  // in logical order.
  if (ImGui::IsItemActive()) return;
  const ImGuiContext& g = *GImGui;
  const ImRect frame = g.LastItemData.Rect;
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  const ImVec4 clip(frame.Min.x + padding.x, frame.Min.y, frame.Max.x - padding.x, frame.Max.y);
  ImGui::GetWindowDrawList()->AddText(g.Font, g.FontSize, ImVec2(frame.Min.x + padding.x, frame.Min.y + padding.y),
                                      ImGui::GetColorU32(ImGuiCol_Text), shown_.data(), end_of(shown_), 0, &clip);
  set_shown_for_last_item(shown_);
}

}  // namespace tuckfold::ui
