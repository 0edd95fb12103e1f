// Text drawn as shaped glyphs. ImGui draws one glyph per character, left to
// right, which is right for Latin, Greek, Cyrillic and CJK. Other text (right
// to left, joined, with marks, Indic and Thai clusters, emoji sequences and
// flags, characters no face has) is shaped: FriBidi orders it, HarfBuzz
// turns each run into the glyphs its face designs for it, and those glyphs
// are drawn by id from rectangles of their own in the font atlas.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <imgui.h>

#include "desktop/glyphs.hpp"

namespace tuckfold::ui {

struct ShapedGlyph {
  std::uint32_t face = 0;   // the shaper's number for the face
  std::uint32_t glyph = 0;  // the glyph's id in it; for a box, the code point
  bool box = false;         // no face has the character: a box with its code point
  bool right_to_left = false;
  float x = 0;  // where it is drawn, from the line's left edge
  float y = 0;  // raised above the baseline by this much
  float advance = 0;
  std::uint32_t cluster = 0;  // the byte offset in the line where its characters start
};

struct ShapedLine {
  std::vector<ShapedGlyph> glyphs;  // left to right as drawn
  float width = 0;
  bool right_to_left = false;  // the paragraph's direction, from its first strong letter
};

// Shaping, done by the window's faces (see fonts.hpp); absent in headless
// frames, which draw every text through ImGui.
class TextShaper {
 public:
  virtual ~TextShaper() = default;
  // Whether the text holds something ImGui's one glyph per character cannot
  // draw right.
  virtual bool needs_shaping(std::string_view text) = 0;
  // One line (no line break) at `pixels`, in the faces of `slot`.
  virtual ShapedLine shape(std::string_view line, float pixels, FontSlot slot) = 0;
};
void set_text_shaper(TextShaper* shaper);
TextShaper* text_shaper();

// A glyph in the atlas, found by glyph_key.
struct AtlasGlyph {
  ImVec2 uv0, uv1;
  float left = 0, top = 0;  // from the pen on the baseline to the top left, y up
  float width = 0, height = 0;
  bool colour = false;  // its own colours, centred on the line
};
using AtlasGlyphs = std::unordered_map<std::uint64_t, AtlasGlyph>;
std::uint64_t glyph_key(std::uint32_t face, std::uint32_t glyph, float pixels);
struct GlyphKeyParts {
  std::uint32_t face, glyph;
  float pixels;
};
GlyphKeyParts glyph_key_parts(std::uint64_t key);
// The glyphs of the atlas in use; UI thread only.
void set_atlas_glyphs(std::shared_ptr<const AtlasGlyphs> glyphs);

// Every line of a text, shaped.
struct ShapedText {
  std::vector<ShapedLine> lines;
  std::vector<std::size_t> line_starts;  // byte offset of each line in the text
  float width = 0;
};

// `text` shaped in the current font, from a cache kept per text, face and
// size; null when ImGui draws it as it is.
const ShapedText* shaped(std::string_view text);
// The same broken into lines no wider than `wrap_width` where it can be, as
// ImGui wraps text: after spaces, and between clusters for a word wider
// than a line. Each line is ordered and shaped on its own and set on the
// side its paragraph's direction starts from.
const ShapedText* shaped_wrapped(std::string_view text, float wrap_width);

// Draws shaped text with its top left at `at`; a right-to-left line is put
// against the right edge of `width` when that is given.
void draw_shaped(ImDrawList* list, ImVec2 at, const ShapedText& text, ImU32 colour, const ImVec4* clip,
                 float width = 0);

// Lays out `text` as one item, as ImGui::TextUnformatted does, wrapped at
// `wrap_width` when that is above zero, when it needs shaping; false when
// it does not (ImGui draws it then).
bool shaped_text_item(std::string_view text, float wrap_width = 0);

// The x of a caret before the byte `offset` of a shaped line, from its left
// edge: at the leading edge of the cluster it starts, in that cluster's
// direction.
float caret_x(const ShapedLine& line, std::string_view text, std::size_t offset);

// Glyphs drawn by draw_shaped since the count was last reset (for tests).
std::size_t drawn_glyph_count();
void reset_drawn_glyph_count();

// Forgets the cached shapes (after the atlas's faces or sizes change).
void forget_shapes();

}  // namespace tuckfold::ui
