// Which characters the font atlas must hold. The atlas starts with Latin
// text and grows when the window draws or the user types other characters,
// so start-up never rasterises scripts the user's files do not use.
#pragma once

#include <string_view>
#include <vector>

#include <imgui.h>

namespace tuckfold::ui {

// Characters every atlas holds, as ImGui glyph range pairs ending in 0.
const ImWchar* base_glyph_ranges();

// Notes the characters of `text` that the atlas does not hold yet.
void note_text(std::string_view text);
void note_character(unsigned int c);

// The characters noted since the last call (each only once in the run).
std::vector<ImWchar> take_new_characters();
// Every character noted so far beyond the base ranges, sorted.
const std::vector<ImWchar>& extra_characters();

}  // namespace tuckfold::ui
