// Where the window first appears and how large: the size it had when it last
// closed where that still fits the display, else its first size, never more
// than most of the display, and always inside the display's usable area.
#pragma once

#include <optional>

#include "lib/state_file.hpp"

namespace tuckfold::ui {

// A rectangle in pixels.
struct ScreenArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ScreenArea&) const = default;
};

// The first size in logical points.
inline constexpr int kFirstWidthPoints = 900;
inline constexpr int kFirstHeightPoints = 640;
// The first size takes no more of the display's usable area than this.
inline constexpr double kMostOfTheDisplay = 0.9;

struct WindowFit {
  ScreenArea place;
  bool maximised = false;
};

// `usable` is the display's area without panels and docks, in pixels; an
// empty one (the display could not say) only leaves the first size as it is.
WindowFit fit_window(const ScreenArea& usable, float scale, const std::optional<WindowSize>& remembered);

// The size to remember of a window `width` × `height` pixels at `scale`.
WindowSize size_to_remember(int width, int height, float scale, bool maximised);

}  // namespace tuckfold::ui
