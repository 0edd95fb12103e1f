// A key of the window as the desktop's accessibility registry is told of it:
// X's keysym, keycode, modifier mask and name, which is what screen readers
// read from toolkits' reports.
#pragma once

#include <SDL.h>

#include <optional>
#include <string_view>

#include "platform/access_tree.hpp"

namespace tuckfold::ui {

// The report for a key press or release; `typed` is the text the press put
// in (SDL tells it as an event of its own, queued right behind the press).
// Nothing for keys a reader has no name for.
std::optional<access::KeyReport> key_report(const SDL_KeyboardEvent& key, std::string_view typed);

}  // namespace tuckfold::ui
