#include "desktop/theme.hpp"

#include <atomic>

#include "desktop/frame_context.hpp"
#include "desktop/window_wake.hpp"

namespace tuckfold::ui {

namespace {

ImVec4 rgb(int r, int g, int b) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }

// ImGui's own weak text is too faint to read on its backgrounds (light:
// (153,153,153) on (240,240,240)); these meet 4.5:1 on the window, the
// input fields and the hover texts of their theme.
ImVec4 readable_weak_text() { return dark_mode() ? rgb(160, 160, 160) : rgb(90, 90, 90); }
// How much of its colour a disabled control keeps: ImGui's 0.6 leaves weak
// text on a disabled control below 3:1 in the light theme.
constexpr float kDisabledAlpha = 0.7f;

}  // namespace

void request_theme(Theme theme) {
  frame_context().requested_theme.store(static_cast<int>(theme), std::memory_order_release);
  wake_window();
}

void apply_requested_theme() {
  FrameContext& context = frame_context();
  const int requested = context.requested_theme.exchange(FrameContext::kNoTheme, std::memory_order_acq_rel);
  if (requested == FrameContext::kNoTheme) return;
  context.dark = requested == static_cast<int>(Theme::Dark);
  if (context.dark) ImGui::StyleColorsDark();
  else ImGui::StyleColorsLight();
  // Field hints and every other weak text ImGui draws itself.
  ImGui::GetStyle().Colors[ImGuiCol_TextDisabled] = readable_weak_text();
  ImGui::GetStyle().DisabledAlpha = kDisabledAlpha;
}

bool dark_mode() { return frame_context().dark; }

ImVec4 weak_text_colour() { return readable_weak_text(); }
ImVec4 error_colour() { return dark_mode() ? rgb(255, 80, 80) : rgb(180, 0, 0); }
// ImGui's style has no warning colour of its own; this amber is the one its
// dark style pairs with its blue accents.
ImVec4 warning_colour() { return dark_mode() ? rgb(255, 143, 0) : rgb(180, 70, 0); }

}  // namespace tuckfold::ui
