// Which characters the font atlas must hold. The atlas starts with Latin
// text and holds, besides, the characters the window drew lately: met for
// the first time, they join it after the frame; no longer drawn, they make
// room for others. The number held is bounded, so neither a long run nor
// one text of thousands of distinct characters grows the atlas without end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace tuckfold::ui {

// Characters held beyond the base ranges: more than a window full of
// distinct CJK characters, at a few megabytes of atlas per face. Beyond it,
// ImGui draws U+FFFD until held characters leave the view.
constexpr std::size_t kHeldCharacterLimit = 4096;

// The atlas's fonts. A character is rasterised only into the fonts that
// drew it: the CJK of a value need not be in the heading font.
enum class FontSlot { Body, Heading, Italic, Strong, Mono };
constexpr std::size_t kFontSlots = 5;
// Which ImGui font is which (null where there is none); characters drawn
// in any other font count as the body's.
void set_font_slots(const std::array<ImFont*, kFontSlots>& fonts);

// The ImGui font of a slot (null where there is none).
ImFont* font_in_slot(FontSlot slot);

// Shaped glyphs the atlas holds, by their keys (see shaped_text.hpp): as
// for characters, those drawn lately, at most this many, the ones drawn
// longest ago leaving first when room is needed.
constexpr std::size_t kHeldGlyphLimit = 2048;
// Notes that the frame draws the glyph.
void note_glyph(std::uint64_t key);
// The glyphs held, sorted.
const std::vector<std::uint64_t>& held_glyphs();
void set_held_glyph_limit(std::size_t limit);

// Characters every atlas holds, as ImGui glyph range pairs ending in 0.
const ImWchar* base_glyph_ranges();

// Notes that the frame draws the characters of `text` in the current font
// (at most the first `most` of them, for a field that shows its start).
void note_text(std::string_view text, std::size_t most = static_cast<std::size_t>(-1));
void note_character(unsigned int c);

// After each frame: admits the characters and glyphs the frame drew that
// the atlas lacks, evicting those it did not draw when the limit requires. Returns
// whether the held set changed, that is whether the atlas must be rebuilt.
bool update_held_characters();
// The characters held beyond the base ranges, sorted: for any font, and
// for one.
const std::vector<ImWchar>& extra_characters();
std::vector<ImWchar> extra_characters(FontSlot font);

// The limit in force (kHeldCharacterLimit unless changed, for measuring).
void set_held_character_limit(std::size_t limit);
// Forgets every held character, for tests that start afresh.
void reset_held_characters();

}  // namespace tuckfold::ui
