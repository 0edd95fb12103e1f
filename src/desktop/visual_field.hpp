// Right-to-left text in an input field. ImGui edits and draws a field's text
// in logical order; while the field is not being edited, that drawing is
// hidden and the text drawn over it in visual order, Arabic joined. Editing
// shows the logical order, where the cursor moves as the text is stored.
#pragma once

#include <string>
#include <string_view>

namespace tuckfold::ui {

class VisualField {
 public:
  // Before the field, with its ImGui label and its text.
  VisualField(const char* id, std::string_view text);
  // After the field: draws the visual order over it.
  ~VisualField();
  VisualField(const VisualField&) = delete;
  VisualField& operator=(const VisualField&) = delete;

 private:
  std::string shown_;  // empty: the field draws its own text
};

}  // namespace tuckfold::ui
