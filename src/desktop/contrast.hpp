// How readable one colour is on another, by the WCAG 2.1 measures: relative
// luminance and the contrast ratio between two luminances.
#pragma once

#include <imgui.h>

namespace tuckfold::ui {

// Ratios below which text is hard to read: body text, and the text of a
// control shown as disabled.
constexpr float kReadableContrast = 4.5f;
constexpr float kDisabledContrast = 3.0f;

// `top` drawn with its alpha over the opaque `below`; the result is opaque.
ImVec4 over(const ImVec4& top, const ImVec4& below);
// The colour's alpha multiplied by `alpha`, as ImGui draws disabled items.
ImVec4 faded(ImVec4 colour, float alpha);
float relative_luminance(const ImVec4& opaque);
// From 1 (same luminance) to 21 (black on white), whichever is lighter.
float contrast_ratio(const ImVec4& a, const ImVec4& b);

}  // namespace tuckfold::ui
