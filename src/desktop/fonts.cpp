#include "desktop/fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "desktop/glyphs.hpp"
#include "desktop/font_set.hpp"

namespace tuckfold::ui {

namespace {

constexpr float kBodyPoints = 15.0f;
constexpr float kHeadingPoints = 21.0f;
// Enough fallback faces for any script a desktop has fonts for.
constexpr int kMaxFallbacks = 24;

struct Face {
  std::string file;
  int index = 0;
  FcCharSet* charset = nullptr;  // owned by the pattern set below
};

struct Faces {
  std::optional<Face> regular, italic, bold;
  std::vector<Face> fallbacks;  // in fontconfig's order of preference
  FcFontSet* sorted = nullptr;
  std::vector<FcPattern*> patterns;
};

Faces& faces() {
  static Faces f;
  return f;
}

std::optional<Face> face_of(FcPattern* font) {
  FcChar8* file = nullptr;
  if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
  Face face;
  face.file = reinterpret_cast<const char*>(file);
  FcPatternGetInteger(font, FC_INDEX, 0, &face.index);
  FcPatternGetCharSet(font, FC_CHARSET, 0, &face.charset);
  // ImGui's FreeType builder reads TrueType and OpenType outlines.
  const bool outline = face.file.ends_with(".ttf") || face.file.ends_with(".otf") || face.file.ends_with(".ttc");
  return outline ? std::optional<Face>(face) : std::nullopt;
}

std::optional<Face> match(const char* pattern_text) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text));
  if (!pattern) return std::nullopt;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* font = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!font) return std::nullopt;
  // The charset belongs to the matched pattern, which lives as long as the faces do.
  faces().patterns.push_back(font);
  return face_of(font);
}

// Character ranges for ImGui: pairs of first and last, ending in 0.
std::vector<ImWchar> ranges_of(const std::vector<ImWchar>& sorted) {
  std::vector<ImWchar> ranges;
  for (size_t i = 0; i < sorted.size();) {
    size_t j = i;
    while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
    ranges.push_back(sorted[i]);
    ranges.push_back(sorted[j]);
    i = j + 1;
  }
  ranges.push_back(0);
  return ranges;
}

bool covers(const Face& face, ImWchar c) { return face.charset && FcCharSetHasChar(face.charset, c); }

// Ranges must outlive the atlas build; they are kept until the next build.
std::vector<std::vector<ImWchar>>& kept_ranges() {
  static std::vector<std::vector<ImWchar>> kept;
  return kept;
}

const ImWchar* keep(std::vector<ImWchar> ranges) {
  kept_ranges().push_back(std::move(ranges));
  return kept_ranges().back().data();
}

// One ImGui font: `primary` for every wanted character it has, then each
// fallback face merged in for the characters still missing.
ImFont* add_font(ImFontAtlas* atlas, const Face& primary, float pixels, const std::vector<ImWchar>& wanted) {
  std::vector<ImWchar> own, rest;
  for (ImWchar c : wanted) (covers(primary, c) ? own : rest).push_back(c);
  ImFontConfig config;
  config.FontNo = primary.index;
  ImFont* font = atlas->AddFontFromFileTTF(primary.file.c_str(), pixels, &config, keep(ranges_of(own)));
  if (!font) return nullptr;
  for (const Face& fallback : faces().fallbacks) {
    if (rest.empty()) break;
    std::vector<ImWchar> taken, still;
    for (ImWchar c : rest) (covers(fallback, c) ? taken : still).push_back(c);
    rest.swap(still);
    if (taken.empty()) continue;
    ImFontConfig merge;
    merge.MergeMode = true;
    merge.FontNo = fallback.index;
    atlas->AddFontFromFileTTF(fallback.file.c_str(), pixels, &merge, keep(ranges_of(taken)));
  }
  return font;
}

}  // namespace

void discover_fonts() {
  if (!FcInit()) return;
  Faces& f = faces();
  f.regular = match("sans-serif");
  f.italic = match("sans-serif:italic");
  f.bold = match("sans-serif:bold");
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  if (!pattern) return;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  // Trimmed: only faces that add characters the earlier ones lack.
  f.sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
  FcPatternDestroy(pattern);
  if (!f.sorted) return;
  for (int i = 0; i < f.sorted->nfont && static_cast<int>(f.fallbacks.size()) < kMaxFallbacks; ++i) {
    if (auto face = face_of(f.sorted->fonts[i])) f.fallbacks.push_back(*face);
  }
}

void build_font_atlas(float scale) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  atlas->Clear();
  kept_ranges().clear();
  atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();

  std::vector<ImWchar> wanted;
  for (const ImWchar* r = base_glyph_ranges(); r[0]; r += 2) {
    for (unsigned c = r[0]; c <= r[1]; ++c) wanted.push_back(static_cast<ImWchar>(c));
  }
  const auto& extra = extra_characters();
  wanted.insert(wanted.end(), extra.begin(), extra.end());
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());

  Faces& f = faces();
  FontSet set;
  ImFont* body = f.regular ? add_font(atlas, *f.regular, kBodyPoints * scale, wanted) : nullptr;
  if (body) {
    set.heading = add_font(atlas, *f.regular, kHeadingPoints * scale, wanted);
    if (f.italic) set.italic = add_font(atlas, *f.italic, kBodyPoints * scale, wanted);
    if (f.bold) set.strong = add_font(atlas, *f.bold, kBodyPoints * scale, wanted);
  }
  if (!body || !atlas->Build()) {
    // No usable face: ImGui's built-in font still shows Latin text.
    atlas->Clear();
    kept_ranges().clear();
    ImFontConfig config;
    config.SizePixels = 13.0f * scale;
    atlas->AddFontDefault(&config);
    atlas->Build();
    set = FontSet{};
  }
  fonts() = set;
}

}  // namespace tuckfold::ui
