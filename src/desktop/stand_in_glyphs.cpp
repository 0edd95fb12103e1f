#include "desktop/stand_in_glyphs.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "desktop/drawn_text.hpp"

namespace tuckfold::ui {

namespace {

FT_Library library() {
  // Initialised on the first call; a failure is kept as null and not tried again.
  static FT_Library lib = [] {
    FT_Library made = nullptr;
    return FT_Init_FreeType(&made) == 0 ? made : nullptr;
  }();
  return lib;
}

// Faces stay open for the run: a handful of fallback files at most.
FT_Face open_face(const FaceFile& where) {
  // Keyed by index too, since one font file can hold several faces. A failed opening is stored as
  // null, so the file is tried only once.
  static std::map<std::pair<std::string, int>, FT_Face> open;
  const auto key = std::make_pair(where.file, where.index);
  if (auto found = open.find(key); found != open.end()) return found->second;
  FT_Face face = nullptr;
  if (!library() || FT_New_Face(library(), where.file.c_str(), where.index, &face) != 0) face = nullptr;
  open.emplace(key, face);
  return face;
}

ImU32 rgba(unsigned r, unsigned g, unsigned b, unsigned a) { return IM_COL32(r, g, b, a); }

// A colour strike (premultiplied BGRA) scaled by area averaging to `height`
// rows, with straight alpha as ImGui blends.
StandInGlyphs::Bitmap scaled_colour(const FT_Bitmap& source, int height) {
  StandInGlyphs::Bitmap out;
  out.colour = true;
  // Source pixels per output pixel, used on both axes to keep the proportions: a strike 136 wide
  // and 128 high scaled to 32 rows has step 4 and becomes 34 wide.
  const float step = static_cast<float>(source.rows) / static_cast<float>(height);
  out.height = height;
  out.width = std::max(1, static_cast<int>(std::lround(source.width / step)));
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    const int y0 = static_cast<int>(y * step);
    // At least one source row, even when enlarging: with step 0.5, row 0 would otherwise run from
    // 0 to 0 and average nothing.
    const int y1 = std::min(static_cast<int>(source.rows), std::max(y0 + 1, static_cast<int>((y + 1) * step)));
    for (int x = 0; x < out.width; ++x) {
      const int x0 = static_cast<int>(x * step);
      const int x1 = std::min(static_cast<int>(source.width), std::max(x0 + 1, static_cast<int>((x + 1) * step)));
      unsigned long sum[4] = {0, 0, 0, 0};
      unsigned long count = 0;
      for (int sy = y0; sy < y1; ++sy) {
        const unsigned char* row = source.buffer + static_cast<long>(sy) * source.pitch;
        for (int sx = x0; sx < x1; ++sx) {
          for (int k = 0; k < 4; ++k) sum[k] += row[sx * 4 + k];
          ++count;
        }
      }
      // The pixel stays zero, fully transparent, as `resize` left it.
      if (count == 0) continue;
      const unsigned a = static_cast<unsigned>(sum[3] / count);
      auto straight = [&](unsigned long premultiplied) {
        // Undoes the premultiplication: an average of 64 under alpha 128 becomes 127. Alpha 0
        // would divide by zero, and the cap keeps a colour above its alpha from spilling into the
        // next channel.
        return a == 0 ? 0u : std::min(255u, static_cast<unsigned>(premultiplied / count * 255 / a));
      };
      out.pixels[static_cast<std::size_t>(y) * out.width + x] = rgba(straight(sum[2]), straight(sum[1]), straight(sum[0]), a);
    }
  }
  return out;
}

// Coverage (grey or one bit a pixel) as white with that alpha: ImGui tints it
// with the text's colour.
StandInGlyphs::Bitmap coverage(const FT_Bitmap& source) {
  StandInGlyphs::Bitmap out;
  out.width = static_cast<int>(source.width);
  out.height = static_cast<int>(source.rows);
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    const unsigned char* row = source.buffer + static_cast<long>(y) * source.pitch;
    for (int x = 0; x < out.width; ++x) {
      unsigned a = 0;
      // The leftmost pixel is the highest bit: x = 10 is read from byte 1, shifted right by 5.
      if (source.pixel_mode == FT_PIXEL_MODE_MONO) a = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
      else a = row[x];
      out.pixels[static_cast<std::size_t>(y) * out.width + x] = rgba(255, 255, 255, a);
    }
  }
  return out;
}

std::optional<StandInGlyphs::Bitmap> rasterise_index(FT_Face face, FT_UInt index, float pixels) {
  if (!FT_IS_SCALABLE(face) && face->num_fixed_sizes > 0) {
    // Bitmap strikes (colour emoji): the smallest at least the line's size.
    const FT_Pos want = static_cast<FT_Pos>(pixels * 64);
    auto ppem = [&](int i) { return face->available_sizes[i].y_ppem; };
    int best = -1;
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
      if (ppem(i) >= want && (best < 0 || ppem(i) < ppem(best))) best = i;
    }
    // No strike is large enough, so the largest is enlarged: of 20, 32 and 64, a wish for 24 takes
    // 32 and one for 100 takes 64.
    if (best < 0) {
      best = 0;
      for (int i = 1; i < face->num_fixed_sizes; ++i) {
        if (ppem(i) > ppem(best)) best = i;
      }
    }
    if (FT_Select_Size(face, best) != 0) return std::nullopt;
  } else {
    // The width stays zero, which FreeType takes as the same scale as the height.
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.height = static_cast<FT_Long>(sized_pixels(pixels)) * 64;
    if (FT_Request_Size(face, &request) != 0) return std::nullopt;
  }
  if (FT_Load_Glyph(face, index, FT_LOAD_COLOR | FT_LOAD_RENDER) != 0) return std::nullopt;
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  // A space, for one, loads without error but has no pixels.
  if (bitmap.width == 0 || bitmap.rows == 0) return std::nullopt;
  if (bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) {
    // At 20 pixels the emoji is 19 rows high. `left` and `top` stay zero, as `paint` centres
    // colour glyphs without them.
    return scaled_colour(bitmap, std::max(1, static_cast<int>(std::lround(pixels * kEmojiHeight))));
  }
  // `coverage` can read only these two layouts.
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return std::nullopt;
  StandInGlyphs::Bitmap out = coverage(bitmap);
  out.left = slot->bitmap_left;
  out.top = slot->bitmap_top;
  return out;
}

std::optional<StandInGlyphs::Bitmap> rasterise(FT_Face face, char32_t c, float pixels) {
  const FT_UInt index = FT_Get_Char_Index(face, c);
  // Index 0 is the face's missing-glyph box, which must not pass for the character.
  if (index == 0) return std::nullopt;
  return rasterise_index(face, index, pixels);
}

}  // namespace

std::optional<StandInGlyphs::Bitmap> render_glyph(const FaceFile& where, unsigned glyph, float pixels) {
  FT_Face face = open_face(where);
  if (!face) return std::nullopt;
  return rasterise_index(face, glyph, pixels);
}

// This is the cached face itself: closing it would leave a dangling pointer in the cache, and a
// later rendering changes its size.
FT_FaceRec_* opened_face(const FaceFile& where) { return open_face(where); }

void StandInGlyphs::reserve(ImFontAtlas* atlas, ImFont* font, float pixels, const std::vector<ImWchar>& stand_ins,
                            const FaceFinder& find_face) {
  for (ImWchar stand_in : stand_ins) {
    const char32_t c = wide_characters().stands_for(stand_in);
    if (c == 0) continue;
    const std::optional<FaceFile> where = find_face(c);
    FT_Face face = where ? open_face(*where) : nullptr;
    if (!face) continue;
    std::optional<Bitmap> bitmap = rasterise(face, c, pixels);
    if (!bitmap) continue;
    // The slot's advance belongs to the unscaled strike, so a colour glyph advances by its scaled
    // width. The other branch reads the slot `rasterise` has just filled, in 64ths of a pixel.
    const float advance = bitmap->colour ? static_cast<float>(bitmap->width + kEmojiSpacing)
                                         : static_cast<float>(face->glyph->advance.x) / 64.0f;
    const int rect = atlas->AddCustomRectFontGlyph(font, stand_in, bitmap->width, bitmap->height, advance);
    reserved_.push_back(Reserved{rect, font, stand_in, std::move(*bitmap)});
  }
}

void StandInGlyphs::paint(ImFontAtlas* atlas) {
  if (reserved_.empty()) return;
  unsigned char* bytes = nullptr;
  int width = 0, height = 0;
  atlas->GetTexDataAsRGBA32(&bytes, &width, &height);
  if (!bytes) return;
  auto* pixels = reinterpret_cast<ImU32*>(bytes);
  for (const Reserved& r : reserved_) {
    const ImFontAtlasCustomRect* rect = atlas->GetCustomRectByIndex(r.rect);
    // A rectangle the atlas found no room for has no position to paint at.
    if (!rect->IsPacked()) continue;
    for (int y = 0; y < r.bitmap.height && rect->Y + y < height; ++y) {
      for (int x = 0; x < r.bitmap.width && rect->X + x < width; ++x) {
        pixels[static_cast<std::size_t>(rect->Y + y) * width + rect->X + x] =
            r.bitmap.pixels[static_cast<std::size_t>(y) * r.bitmap.width + x];
      }
    }
    // Placed on the line now that the font's ascent is known.
    auto* glyph = const_cast<ImFontGlyph*>(r.font->FindGlyphNoFallback(r.stand_in));
    // The lookup avoids the fallback glyph, which other characters share and which must not be
    // moved.
    if (!glyph) continue;
    const float w = static_cast<float>(r.bitmap.width), h = static_cast<float>(r.bitmap.height);
    if (r.bitmap.colour) {
      glyph->X0 = 0;
      glyph->Y0 = std::round((r.font->FontSize - h) / 2);
      glyph->Colored = 1;  // drawn in its own colours, not the text's
    } else {
      glyph->X0 = static_cast<float>(r.bitmap.left);
      // `top` counts up from the baseline, Y0 down from the line's top: ascent 15 and top 12 give
      // 3.
      glyph->Y0 = std::round(r.font->Ascent) - static_cast<float>(r.bitmap.top);
    }
    glyph->X1 = glyph->X0 + w;
    glyph->Y1 = glyph->Y0 + h;
  }
  // The rectangle ids hold only for this atlas build; the next needs a new `reserve`.
  reserved_.clear();
}

}  // namespace tuckfold::ui
