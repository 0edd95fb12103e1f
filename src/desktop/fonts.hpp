// The window's fonts: faces found through fontconfig, rasterised by
// FreeType into ImGui's atlas.
#pragma once

#include <imgui.h>

#include <array>
#include <memory>

#include "desktop/font_set.hpp"
#include "desktop/glyphs.hpp"
#include "desktop/shaped_text.hpp"

namespace tuckfold::ui {

// The faces of one atlas build, for use_fonts to put in place.
struct BuiltFonts {
  FontSet set;
  std::array<ImFont*, kFontSlots> slots{};
  std::shared_ptr<const AtlasGlyphs> glyphs;  // the shaped glyphs painted into the atlas
};

// Finds the faces once. Without any, the atlas falls back to ImGui's own font.
void discover_fonts();
// Builds `atlas` for the characters noted so far at `scale`. It needs no
// ImGui context, so the first build can run on another thread while the
// window and its renderer are made.
BuiltFonts build_fonts(ImFontAtlas& atlas, float scale);
// Points fonts() and the glyph slots at a build's faces; UI thread only.
void use_fonts(const BuiltFonts& built);
// Rebuilds the context's atlas and uses it. The renderer's texture must be
// remade after.
void build_font_atlas(float scale);

}  // namespace tuckfold::ui
