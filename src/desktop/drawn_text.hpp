// The characters the window draws for a text: right-to-left text in visual
// order, and characters above U+FFFF, which ImGui holds in 16 bits, as their
// private-use stand-ins, which the font atlas draws with the real glyphs.
#pragma once

#include <string>
#include <string_view>

#include "lib/wide_characters.hpp"

namespace tuckfold::ui {

// The window's one table of stand-ins, kept for the whole run so that a
// stand-in always means the same character to the atlas and the fields.
WideCharacters& wide_characters();

// `text` itself when it needs neither, else what to draw, kept in `storage`.
std::string_view drawn_text(std::string_view text, std::string& storage);

// Characters typed on the keyboard as ImGui's input queue must receive
// them. ImGui drops private-use characters typed, so from the first
// character that needs a stand-in on, the text is kept for the field being
// edited to insert (see take_typed_stand_ins).
std::string typed_text(std::string_view utf8);
// The kept typed text, stand-ins in place, handed over once.
std::string take_typed_stand_ins();
// After a frame: typed text that no field took is dropped.
void forget_typed_stand_ins();

}  // namespace tuckfold::ui
