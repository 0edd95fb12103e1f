#include "desktop/shaper.hpp"

#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <algorithm>
#include <cmath>

#include "desktop/graphemes.hpp"
#include "tomledit/utf8.hpp"

namespace tuckfold::ui {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Characters that take no face of their own: joiners, selectors, tags and
// direction marks are drawn (or not) by the face of their cluster.
bool ignorable(char32_t c) {
  return c == 0x200C || c == 0x200D || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0000 && c <= 0xE007F) ||
         (c >= 0xE0100 && c <= 0xE01EF) || c == 0x20E3;
}

// Emoji, flags and skin tones, and anything asked for in emoji style.
bool wants_colour(char32_t c) { return (c >= 0x1F000 && c <= 0x1FAFF) || c == 0xFE0F; }

// Ranges ImGui's one glyph per character draws wrongly: marks, scripts
// that join, reorder or stack, right-to-left ones, Hangul jamo, joiners and
// selectors, and everything above U+FFFF.
bool complex_character(char32_t c) {
  return c >= 0x10000 || (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) ||
         (c >= 0x0590 && c <= 0x08FF) || (c >= 0x0900 && c <= 0x0DFF) || (c >= 0x0E00 && c <= 0x0FFF) ||
         (c >= 0x1000 && c <= 0x109F) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x1700 && c <= 0x18AF) ||
         (c >= 0x1900 && c <= 0x1CFF) || (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xA800 && c <= 0xABFF) || (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xF8FF) ||
         (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) ||
         (c >= 0xFE70 && c <= 0xFEFF);
}

float box_advance(char32_t c, float pixels) {
  const float columns = c > 0xFFFF ? 3.0f : 2.0f;
  return std::round(pixels * (0.3f * columns + 0.2f));
}

struct Run {
  std::size_t begin = 0, end = 0;  // code points
  int level = 0;
  int face = -1;  // -1: boxes
  hb_script_t script = HB_SCRIPT_COMMON;
  std::vector<ShapedGlyph> glyphs;  // x from the run's left edge
  float width = 0;
};

bool weak_script(hb_script_t s) { return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN; }

}  // namespace

struct FaceShaper::Loaded {
  hb_font_t* font = nullptr;
  float upem = 1000;
  // From the top of the ascent to the bottom of the descent, in font units:
  // the height ImGui's atlas sizes its faces by, which shaped glyphs match.
  float height = 0;
  // Colour emoji come as bitmap strikes, drawn scaled to the line (see
  // render_glyph): their advances scale the same way.
  bool strikes = false;
  float strike_ppem = 0, strike_height = 0;
};

FaceShaper::FaceShaper(std::vector<ShapingFace> faces, std::array<int, kFontSlots> primary, int emoji,
                       std::vector<int> fallbacks)
    : faces_(std::move(faces)), primary_(primary), emoji_(emoji), fallbacks_(std::move(fallbacks)),
      loaded_(faces_.size()), coverage_(0x10000, 0) {}

FaceShaper::~FaceShaper() {
  for (auto& l : loaded_) {
    if (l && l->font) hb_font_destroy(l->font);
  }
}

const FaceFile* FaceShaper::face_file(std::uint32_t face) const {
  return face < faces_.size() ? &faces_[face].file : nullptr;
}

FaceShaper::Loaded* FaceShaper::loaded(int face) {
  if (face < 0 || static_cast<std::size_t>(face) >= faces_.size()) return nullptr;
  auto& slot = loaded_[static_cast<std::size_t>(face)];
  if (slot) return slot->font ? slot.get() : nullptr;
  slot = std::make_unique<Loaded>();
  const FaceFile& file = faces_[static_cast<std::size_t>(face)].file;
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(file.file.c_str());
  if (!blob) return nullptr;
  hb_face_t* hb_face = hb_face_create(blob, static_cast<unsigned>(file.index));
  hb_blob_destroy(blob);
  slot->font = hb_font_create(hb_face);
  slot->upem = static_cast<float>(std::max(1u, hb_face_get_upem(hb_face)));
  hb_face_destroy(hb_face);
  FT_Face ft = opened_face(file);
  if (ft && FT_IS_SCALABLE(ft) && ft->ascender > ft->descender) {
    slot->height = static_cast<float>(ft->ascender - ft->descender);
  }
  if (ft && !FT_IS_SCALABLE(ft) && ft->num_fixed_sizes > 0) {
    slot->strikes = true;
    // The strike render_glyph picks for a body-sized line: the largest.
    int best = 0;
    for (int i = 1; i < ft->num_fixed_sizes; ++i) {
      if (ft->available_sizes[i].y_ppem > ft->available_sizes[best].y_ppem) best = i;
    }
    slot->strike_ppem = static_cast<float>(ft->available_sizes[best].y_ppem) / 64.0f;
    slot->strike_height = static_cast<float>(std::max<short>(1, ft->available_sizes[best].height));
  }
  return slot.get();
}

bool FaceShaper::covers(int face, char32_t c) const {
  if (face < 0 || static_cast<std::size_t>(face) >= faces_.size()) return false;
  const FcCharSet* set = faces_[static_cast<std::size_t>(face)].charset;
  return set && FcCharSetHasChar(set, c);
}

bool FaceShaper::any_covers(char32_t c) {
  if (c < coverage_.size() && coverage_[c] != 0) return coverage_[c] == 1;
  bool found = false;
  for (std::size_t f = 0; f < faces_.size() && !found; ++f) found = covers(static_cast<int>(f), c);
  if (c < coverage_.size()) coverage_[c] = found ? 1 : 2;
  return found;
}

bool FaceShaper::needs_shaping(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const tomledit::CodePoint c = tomledit::decode_utf8(text, i);
    if (c.length == 0) {
      ++i;
      continue;
    }
    i += c.length;
    if (c.value < 0x0300) continue;
    // Also a character no face has: it is drawn as a box with its code point.
    if (complex_character(c.value) || !any_covers(c.value)) return true;
  }
  return false;
}

int FaceShaper::face_for(const char32_t* cluster, std::size_t count, int previous, FontSlot slot) {
  char32_t base = 0;
  bool colour = false, common = true;
  for (std::size_t i = 0; i < count; ++i) {
    if (wants_colour(cluster[i])) colour = true;
    if (ignorable(cluster[i])) continue;
    if (base == 0) base = cluster[i];
    if (!weak_script(hb_unicode_script(hb_unicode_funcs_get_default(), cluster[i]))) common = false;
  }
  if (base == 0) return previous >= 0 ? previous : primary_[static_cast<std::size_t>(slot)];
  if (colour && emoji_ >= 0 && covers(emoji_, base)) return emoji_;
  auto has_all = [&](int face) {
    if (face < 0) return false;
    for (std::size_t i = 0; i < count; ++i) {
      if (!ignorable(cluster[i]) && !covers(face, cluster[i])) return false;
    }
    return true;
  };
  const int own = primary_[static_cast<std::size_t>(slot)] >= 0 ? primary_[static_cast<std::size_t>(slot)] : primary_[0];
  // Spaces, digits and punctuation stay in the run they are in, so a run of
  // Arabic words is shaped as one.
  if (common && previous >= 0 && previous != emoji_ && has_all(previous)) return previous;
  if (has_all(own)) return own;
  if (previous >= 0 && previous != emoji_ && has_all(previous)) return previous;
  for (int f : fallbacks_) {
    if (has_all(f)) return f;
  }
  // No face has the whole cluster: the first with its base character.
  if (covers(own, base)) return own;
  for (int f : fallbacks_) {
    if (covers(f, base)) return f;
  }
  if (emoji_ >= 0 && covers(emoji_, base)) return emoji_;
  return -1;
}

ShapedLine FaceShaper::shape(std::string_view line, float pixels, FontSlot slot) {
  ShapedLine out;
  std::vector<char32_t> chars;
  std::vector<std::uint32_t> offsets;
  for (std::size_t i = 0; i < line.size();) {
    const tomledit::CodePoint c = tomledit::decode_utf8(line, i);
    offsets.push_back(static_cast<std::uint32_t>(i));
    chars.push_back(c.length == 0 ? kReplacement : c.value);
    i += c.length == 0 ? 1 : c.length;
  }
  const std::size_t n = chars.size();
  if (n == 0) return out;
  offsets.push_back(static_cast<std::uint32_t>(line.size()));

  // The paragraph's levels, its direction from its first strong letter.
  std::vector<FriBidiChar> bidi_chars(chars.begin(), chars.end());
  std::vector<FriBidiCharType> types(n);
  std::vector<FriBidiBracketType> brackets(n);
  std::vector<FriBidiLevel> levels(n, 0);
  const auto length = static_cast<FriBidiStrIndex>(n);
  fribidi_get_bidi_types(bidi_chars.data(), length, types.data());
  fribidi_get_bracket_types(bidi_chars.data(), length, types.data(), brackets.data());
  FriBidiParType direction = FRIBIDI_PAR_ON;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction, levels.data()) == 0) {
    std::fill(levels.begin(), levels.end(), 0);
    direction = FRIBIDI_PAR_LTR;
  }
  out.right_to_left = direction == FRIBIDI_PAR_RTL;

  // A face for each cluster; a run is a stretch of one face, level and script.
  std::vector<int> face_of(n, -1);
  {
    const std::vector<std::size_t> starts = grapheme_starts(line);
    std::size_t cp = 0;
    int previous = -1;
    for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
      const std::size_t begin = cp;
      while (cp < n && offsets[cp] < starts[k + 1]) ++cp;
      const int face = face_for(chars.data() + begin, cp - begin, previous, slot);
      std::fill(face_of.begin() + static_cast<long>(begin), face_of.begin() + static_cast<long>(cp), face);
      if (face >= 0) previous = face;
    }
  }
  std::vector<Run> runs;
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  for (std::size_t i = 0; i < n; ++i) {
    const hb_script_t script = hb_unicode_script(unicode, chars[i]);
    Run* last = runs.empty() ? nullptr : &runs.back();
    const bool same = last && last->level == levels[i] && last->face == face_of[i] && face_of[i] >= 0 &&
                      (weak_script(script) || weak_script(last->script) || script == last->script);
    if (same) {
      last->end = i + 1;
      if (weak_script(last->script)) last->script = script;
      continue;
    }
    runs.push_back(Run{i, i + 1, levels[i], face_of[i], script, {}, 0});
  }

  hb_buffer_t* buffer = hb_buffer_create();
  for (Run& run : runs) {
    const bool rtl = (run.level & 1) != 0;
    Loaded* font = loaded(run.face);
    if (!font) {
      // Boxes, one for each character that shows, in the run's direction.
      for (std::size_t k = 0; k < run.end - run.begin; ++k) {
        const std::size_t i = rtl ? run.end - 1 - k : run.begin + k;
        if (ignorable(chars[i])) continue;
        ShapedGlyph g;
        g.box = true;
        g.glyph = chars[i];
        g.right_to_left = rtl;
        g.x = run.width;
        g.advance = box_advance(chars[i], pixels);
        g.cluster = offsets[i];
        run.width += g.advance;
        run.glyphs.push_back(g);
      }
      continue;
    }
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf8(buffer, line.data(), static_cast<int>(line.size()), offsets[run.begin],
                       static_cast<int>(offsets[run.end] - offsets[run.begin]));
    hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, weak_script(run.script) ? HB_SCRIPT_LATIN : run.script);
    hb_buffer_set_language(buffer, hb_language_get_default());
    hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
    hb_shape(font->font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
    float scale = sized_pixels(pixels) / (font->height > 0 ? font->height : font->upem);
    float spacing = 0;
    if (font->strikes) {
      scale = font->strike_ppem / font->upem * std::round(pixels * kEmojiHeight) / font->strike_height;
      spacing = static_cast<float>(kEmojiSpacing);
    }
    for (unsigned k = 0; k < count; ++k) {
      ShapedGlyph g;
      g.face = static_cast<std::uint32_t>(run.face);
      g.glyph = info[k].codepoint;
      g.right_to_left = rtl;
      g.x = run.width + static_cast<float>(position[k].x_offset) * scale;
      g.y = static_cast<float>(position[k].y_offset) * scale;
      g.advance = static_cast<float>(position[k].x_advance) * scale;
      if (g.advance > 0) g.advance += spacing;
      g.cluster = info[k].cluster;
      run.width += g.advance;
      run.glyphs.push_back(g);
    }
  }
  hb_buffer_destroy(buffer);

  // Runs from logical to visual order: from the highest level down to the
  // lowest odd one, every stretch of runs at that level or above reverses.
  std::vector<std::size_t> order(runs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  int highest = 0, lowest_odd = 255;
  for (const Run& run : runs) {
    highest = std::max(highest, run.level);
    if (run.level & 1) lowest_odd = std::min(lowest_odd, run.level);
  }
  for (int level = highest; level >= lowest_odd && level > 0; --level) {
    for (std::size_t i = 0; i < order.size();) {
      if (runs[order[i]].level < level) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < order.size() && runs[order[j]].level >= level) ++j;
      std::reverse(order.begin() + static_cast<long>(i), order.begin() + static_cast<long>(j));
      i = j;
    }
  }
  float x = 0;
  for (std::size_t r : order) {
    for (ShapedGlyph g : runs[r].glyphs) {
      g.x += x;
      out.glyphs.push_back(g);
    }
    x += runs[r].width;
  }
  out.width = x;
  return out;
}

}  // namespace tuckfold::ui
