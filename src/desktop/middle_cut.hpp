// Shortening a name to its line without hiding how it ends.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tuckfold::ui {

// How wide a text is drawn.
using TextWidth = std::function<float(std::string_view text)>;

// `text` as is when it fits `width`; otherwise its start and end around an
// ellipsis, as much of both as fits. The end is kept first, from the last
// dot on, so that the extension stays in view. An escape such as \u{2003}
// and a UTF-8 sequence are never cut through.
std::string cut_middle_to_fit(std::string_view text, float width, const TextWidth& measure);

}  // namespace tuckfold::ui
