#include "desktop/theme.hpp"

#include <atomic>

#include "desktop/window_wake.hpp"

namespace tuckfold::ui {

namespace {

constexpr int kNoRequest = -1;
std::atomic<int> g_requested{kNoRequest};
bool g_dark = true;  // ImGui starts with its dark style

ImVec4 rgb(int r, int g, int b) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }

}  // namespace

void request_theme(Theme theme) {
  g_requested.store(static_cast<int>(theme), std::memory_order_release);
  wake_window();
}

void apply_requested_theme() {
  const int requested = g_requested.exchange(kNoRequest, std::memory_order_acq_rel);
  if (requested == kNoRequest) return;
  g_dark = requested == static_cast<int>(Theme::Dark);
  if (g_dark) ImGui::StyleColorsDark();
  else ImGui::StyleColorsLight();
}

bool dark_mode() { return g_dark; }

ImVec4 weak_text_colour() { return ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled); }
ImVec4 error_colour() { return g_dark ? rgb(255, 80, 80) : rgb(180, 0, 0); }
// ImGui's style has no warning colour of its own; this amber is the one its
// dark style pairs with its blue accents.
ImVec4 warning_colour() { return g_dark ? rgb(255, 143, 0) : rgb(180, 70, 0); }

}  // namespace tuckfold::ui
