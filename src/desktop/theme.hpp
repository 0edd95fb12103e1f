// The window's look: dark or light style, and the colours the window
// chooses itself.
#pragma once

#include <imgui.h>

namespace tuckfold::ui {

enum class Theme { Dark, Light };

// May be called from any thread; takes effect at the start of the next frame
// and wakes the window so that frame comes.
void request_theme(Theme theme);
// UI thread, at the start of a frame: applies a requested theme.
void apply_requested_theme();
bool dark_mode();

ImVec4 weak_text_colour();
// Failures: saving, a payload that cannot be read, a failed extraction.
ImVec4 error_colour();
// The payload panel's warnings.
ImVec4 warning_colour();

}  // namespace tuckfold::ui
