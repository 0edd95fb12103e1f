// The text of an input field as the reader sees it. ImGui edits a field's
// text in logical order, one glyph per character; a text that needs shaping
// (right to left, joined, marks, emoji sequences) has ImGui's drawing hidden
// and its shaped glyphs drawn over it, focused or not, so that editing looks
// exactly as reading. While the field is edited, the caret and the selection
// are drawn at their visual places, Left and Right move the caret visually
// over whole clusters, and Backspace and Delete remove a whole cluster.
// A paragraph that starts right to left is drawn against the right edge.
//
// Without a shaper (headless frames), right-to-left text is drawn in visual
// order with Arabic presentation forms while not edited.
#pragma once

#include <string>
#include <string_view>

#include <imgui.h>

namespace tuckfold::ui {

class VisualField {
 public:
  // Before the field, with its ImGui label and the buffer ImGui edits (its
  // characters above U+FFFF as their stand-ins).
  VisualField(const char* id, const std::string& buffer);
  // After the field: draws the text over it.
  ~VisualField();
  VisualField(const VisualField&) = delete;
  VisualField& operator=(const VisualField&) = delete;

 private:
  void move_by_cluster();
  void draw_shaped_over();

  const std::string& buffer_;
  ImGuiID id_ = 0;
  bool shaped_ = false;  // drawn by the shaper
  bool active_ = false;
  ImU32 text_colour_ = 0, selection_colour_ = 0;
  // Keys taken from ImGui for this field's call, given back after it.
  struct TakenKey {
    int index = -1;
    float duration = 0;
  } taken_[3];
  std::string shown_;  // without a shaper: the visual order drawn; empty when ImGui draws
};

}  // namespace tuckfold::ui
