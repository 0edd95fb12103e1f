// Glyphs for the stand-ins of characters above U+FFFF (see WideCharacters).
// The atlas cannot be asked for those characters, so each stand-in gets a
// rectangle of its own in the atlas, into which FreeType's rendering of the
// real character is painted once the atlas is built: colour emoji from
// their bitmap strikes, scaled to the line, other scripts from outlines.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

struct FT_FaceRec_;

namespace tuckfold::ui {

struct FaceFile {
  std::string file;
  int index = 0;
};
// The face to draw a character with, if any face has it.
using FaceFinder = std::function<std::optional<FaceFile>(char32_t)>;

class StandInGlyphs {
 public:
  // Before the atlas is built: a rectangle in `font` for each stand-in whose
  // character some face has, rendered at `pixels`.
  void reserve(ImFontAtlas* atlas, ImFont* font, float pixels, const std::vector<ImWchar>& stand_ins,
               const FaceFinder& find_face);
  // After the atlas is built: paints the glyphs and places them on the line.
  void paint(ImFontAtlas* atlas);

  struct Bitmap {
    int width = 0, height = 0;
    int left = 0, top = 0;  // from the pen position to the top left, y up
    bool colour = false;
    std::vector<ImU32> pixels;
  };

 private:
  struct Reserved {
    int rect = 0;
    ImFont* font = nullptr;
    ImWchar stand_in = 0;
    Bitmap bitmap;
  };
  std::vector<Reserved> reserved_;
};

// The whole pixels a face of `pixels` is drawn at: ImGui's atlas makes a
// face of that size as high as that from its ascent to its descent, not
// one em, and so does every glyph drawn beside its text.
inline float sized_pixels(float pixels) { return pixels < 1 ? 1.0f : static_cast<float>(static_cast<unsigned>(pixels)); }

// A glyph by its id in a face, rendered at `pixels` (colour strikes scaled
// to the line); none when the face cannot be opened or the glyph is empty.
std::optional<StandInGlyphs::Bitmap> render_glyph(const FaceFile& where, unsigned glyph, float pixels);
// The face opened with FreeType for the run (null when it cannot be).
::FT_FaceRec_* opened_face(const FaceFile& where);

// An emoji fills this much of the line's height.
constexpr float kEmojiHeight = 0.95f;
// Room between one colour glyph and the next.
constexpr int kEmojiSpacing = 1;

}  // namespace tuckfold::ui
