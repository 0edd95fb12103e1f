/*
 * Blends and fades ImGui colours and compares them by luminance; contrast_ratio ignores alpha, so
 * a translucent colour has to go through over first.
 */
#include "desktop/contrast.hpp"

#include <algorithm>
#include <cmath>

namespace tuckfold::ui {

namespace {

// sRGB channel to linear light.
float linear(float channel) {
  return channel <= 0.04045f ? channel / 12.92f : std::pow((channel + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

ImVec4 over(const ImVec4& top, const ImVec4& below) {
  // White at alpha 0.5 over black gives 0.5 in each channel; without the clamp, an alpha above 1
  // would give below a negative weight.
  const float a = std::clamp(top.w, 0.0f, 1.0f);
  return ImVec4(top.x * a + below.x * (1 - a), top.y * a + below.y * (1 - a), top.z * a + below.z * (1 - a), 1.0f);
}

ImVec4 faded(ImVec4 colour, float alpha) {
  colour.w *= alpha;
  return colour;
}

float relative_luminance(const ImVec4& c) {
  return 0.2126f * linear(c.x) + 0.7152f * linear(c.y) + 0.0722f * linear(c.z);
}

float contrast_ratio(const ImVec4& a, const ImVec4& b) {
  const float la = relative_luminance(a);
  const float lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

}  // namespace tuckfold::ui
