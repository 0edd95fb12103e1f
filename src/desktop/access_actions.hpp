// What a screen reader asked of the window's controls, done by the controls
// themselves on the next frame: a press, a new text or value, keyboard
// focus. Queued on the UI thread before the frame, each taken by the one
// control whose identity it names; what no control took is dropped after it.
#pragma once

#include <optional>
#include <string>

#include <imgui.h>

namespace tuckfold::ui {

void queue_press(ImGuiID id);
void queue_text(ImGuiID id, std::string text);
void queue_value(ImGuiID id, double value);
void queue_focus(ImGuiID id);

// Whether the control `id` is to act as if clicked in this frame.
bool take_press(ImGuiID id);
// A text or value set from outside for the control `id`.
std::optional<std::string> take_text(ImGuiID id);
std::optional<double> take_value(ImGuiID id);
// Whether the control `id` is to take keyboard focus.
bool take_focus(ImGuiID id);

// After the frame: forgets what no control took (it was not laid out).
void drop_untaken_actions();

}  // namespace tuckfold::ui
