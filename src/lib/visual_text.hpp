// Text from a file is kept in logical order (the order it is typed and
// stored in); a window that draws characters one after another left to right
// must be given it in visual order, with Arabic letters in their joined forms.
#pragma once

#include <string>
#include <string_view>

namespace tuckfold {

// Whether `text` holds anything that draws differently in visual order:
// right-to-left letters (Arabic among them). Plain ASCII is answered from its
// bytes alone.
bool needs_visual_order(std::string_view text);

// `text` in the order its characters appear on screen, each line taken as a
// paragraph whose direction comes from its first strong letter; Arabic
// letters become the presentation forms that show them joined. Text that
// needs nothing, or is not valid UTF-8, comes back unchanged.
std::string visual_order(std::string_view text);

// The text to draw: `text` itself when it needs nothing, else its visual
// order kept in `storage`.
std::string_view visual_text(std::string_view text, std::string& storage);

}  // namespace tuckfold
