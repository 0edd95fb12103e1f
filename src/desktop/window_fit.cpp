/*
 * Turns a window size kept in logical points into a pixel rectangle on the display, and a pixel
 * size back into points, so a size remembered at one scale can be restored at another.
 */
#include "desktop/window_fit.hpp"

#include <algorithm>
#include <cmath>

namespace tuckfold::ui {

namespace {

int to_pixels(int points, float scale) { return static_cast<int>(std::lround(points * static_cast<double>(scale))); }

int to_points(int pixels, float scale) { return static_cast<int>(std::lround(pixels / static_cast<double>(scale))); }

}  // namespace

WindowFit fit_window(const ScreenArea& usable, float scale, const std::optional<WindowSize>& remembered) {
  // Written as a negation so that NaN, as well as zero and negative scales, falls back to 1.
  if (!(scale > 0)) scale = 1.0f;
  WindowFit fit;
  const bool known = usable.width > 0 && usable.height > 0;
  int width = to_pixels(kFirstWidthPoints, scale);
  int height = to_pixels(kFirstHeightPoints, scale);
  if (known) {
    // With 1280 × 720 usable at scale 2, 1800 × 1280 is cut to 1152 × 648.
    width = std::min(width, static_cast<int>(usable.width * kMostOfTheDisplay));
    height = std::min(height, static_cast<int>(usable.height * kMostOfTheDisplay));
  }
  if (remembered) {
    const int last_width = to_pixels(remembered->width, scale);
    const int last_height = to_pixels(remembered->height, scale);
    // Both sides must fit; otherwise the remembered size and its maximised flag are dropped
    // together.
    if (!known || (last_width <= usable.width && last_height <= usable.height)) {
      width = last_width;
      height = last_height;
      fit.maximised = remembered->maximised;
    }
  }
  // A remembered size of zero still gives a window of one pixel.
  fit.place.width = std::max(1, width);
  fit.place.height = std::max(1, height);
  if (known) {
    // Centred in the usable area, and never starting outside it.
    fit.place.x = usable.x + std::max(0, (usable.width - fit.place.width) / 2);
    fit.place.y = usable.y + std::max(0, (usable.height - fit.place.height) / 2);
  }
  return fit;
}

WindowSize size_to_remember(int width, int height, float scale, bool maximised) {
  if (!(scale > 0)) scale = 1.0f;
  return {to_points(width, scale), to_points(height, scale), maximised};
}

}  // namespace tuckfold::ui
