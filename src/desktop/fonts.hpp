// The window's fonts: faces found through fontconfig, rasterised by
// FreeType into ImGui's atlas.
#pragma once

#include <imgui.h>

namespace tuckfold::ui {

// Finds the faces once. Without any, the atlas falls back to ImGui's own font.
void discover_fonts();
// (Re)builds the atlas for the characters noted so far at `scale`, and
// points fonts() at the new faces. The renderer's texture must be remade after.
void build_font_atlas(float scale);

}  // namespace tuckfold::ui
