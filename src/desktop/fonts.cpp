#include "desktop/fonts.hpp"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/glyphs.hpp"
#include "desktop/font_set.hpp"
#include "desktop/shaper.hpp"
#include "desktop/stand_in_glyphs.hpp"
#include "lib/wide_characters.hpp"

namespace tuckfold::ui {

namespace {

constexpr float kBodyPoints = 15.0f;
constexpr float kHeadingPoints = 21.0f;
// Characters from here on (pictographs, emoji) are drawn in colour where a
// colour face has them, though outline faces may have them too.
constexpr char32_t kFirstEmojiBlock = 0x1F000;
// Every face that adds characters the earlier ones lack: fontconfig's
// trimmed list holds a few hundred at most, and a face is read only for the
// characters it is asked for.
constexpr int kMaxFallbacks = 512;

struct Face {
  std::string file;
  int index = 0;
  FcCharSet* charset = nullptr;  // owned by the pattern set below
};

struct Faces {
  std::optional<Face> regular, italic, bold, mono;
  std::optional<Face> emoji;  // a colour face, preferred for emoji over outline ones
  std::vector<Face> fallbacks;  // in fontconfig's order of preference
  FcFontSet* sorted = nullptr;
  std::vector<FcPattern*> patterns;
  // Given back at exit: the faces above point into these until then.
  ~Faces() {
    for (FcPattern* pattern : patterns) FcPatternDestroy(pattern);
    if (sorted) FcFontSetDestroy(sorted);
  }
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

bool covers(const Face& face, char32_t c) { return face.charset && FcCharSetHasChar(face.charset, c); }

bool is_stand_in(ImWchar c) { return c >= WideCharacters::kFirstStandIn && c <= WideCharacters::kLastStandIn; }

// The first face, in the order of preference, that has `c`.
std::optional<FaceFile> face_with(char32_t c) {
  const Faces& f = faces();
  if (c >= kFirstEmojiBlock && f.emoji && covers(*f.emoji, c)) return FaceFile{f.emoji->file, f.emoji->index};
  if (f.regular && covers(*f.regular, c)) return FaceFile{f.regular->file, f.regular->index};
  for (const Face& fallback : f.fallbacks) {
    if (covers(fallback, c)) return FaceFile{fallback.file, fallback.index};
  }
  return std::nullopt;
}

// The window's shaper, made once the faces are found; it lives for the run.
std::unique_ptr<FaceShaper>& shaper() {
  static std::unique_ptr<FaceShaper> made;
  return made;
}

void make_shaper() {
  const Faces& f = faces();
  std::vector<ShapingFace> list;
  auto index_of = [&](const std::optional<Face>& face) {
    if (!face) return -1;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].file.file == face->file && list[i].file.index == face->index) return static_cast<int>(i);
    }
    list.push_back(ShapingFace{FaceFile{face->file, face->index}, face->charset});
    return static_cast<int>(list.size() - 1);
  };
  const int regular = index_of(f.regular);
  const int italic = index_of(f.italic), bold = index_of(f.bold), mono = index_of(f.mono);
  const int emoji = index_of(f.emoji);
  std::vector<int> fallbacks;
  for (const Face& face : f.fallbacks) fallbacks.push_back(index_of(face));
  const std::array<int, kFontSlots> primary = {regular, regular, italic >= 0 ? italic : regular,
                                               bold >= 0 ? bold : regular, mono >= 0 ? mono : regular};
  shaper() = std::make_unique<FaceShaper>(std::move(list), primary, emoji, std::move(fallbacks));
}

// A shaped glyph waiting for its rectangle in the atlas.
struct PendingGlyph {
  std::uint64_t key = 0;
  int rect = 0;
  StandInGlyphs::Bitmap bitmap;
};

// Before the atlas is built: a rectangle for each held glyph that has pixels.
std::vector<PendingGlyph> reserve_shaped(ImFontAtlas* atlas) {
  std::vector<PendingGlyph> pending;
  if (!shaper()) return pending;
  for (std::uint64_t key : held_glyphs()) {
    const GlyphKeyParts parts = glyph_key_parts(key);
    const FaceFile* file = shaper()->face_file(parts.face);
    if (!file) continue;
    std::optional<StandInGlyphs::Bitmap> bitmap = render_glyph(*file, parts.glyph, parts.pixels);
    if (!bitmap) continue;
    const int rect = atlas->AddCustomRectRegular(bitmap->width, bitmap->height);
    pending.push_back(PendingGlyph{key, rect, std::move(*bitmap)});
  }
  return pending;
}

// After it is built: paints them and says where each is.
std::shared_ptr<const AtlasGlyphs> paint_shaped(ImFontAtlas* atlas, const std::vector<PendingGlyph>& pending) {
  auto table = std::make_shared<AtlasGlyphs>();
  if (pending.empty()) return table;
  unsigned char* bytes = nullptr;
  int width = 0, height = 0;
  atlas->GetTexDataAsRGBA32(&bytes, &width, &height);
  if (!bytes) return table;
  auto* pixels = reinterpret_cast<ImU32*>(bytes);
  for (const PendingGlyph& p : pending) {
    const ImFontAtlasCustomRect* rect = atlas->GetCustomRectByIndex(p.rect);
    if (!rect->IsPacked()) continue;
    for (int y = 0; y < p.bitmap.height && rect->Y + y < height; ++y) {
      for (int x = 0; x < p.bitmap.width && rect->X + x < width; ++x) {
        pixels[static_cast<std::size_t>(rect->Y + y) * width + rect->X + x] =
            p.bitmap.pixels[static_cast<std::size_t>(y) * p.bitmap.width + x];
      }
    }
    AtlasGlyph glyph;
    atlas->CalcCustomRectUV(rect, &glyph.uv0, &glyph.uv1);
    glyph.left = static_cast<float>(p.bitmap.left);
    glyph.top = static_cast<float>(p.bitmap.top);
    glyph.width = static_cast<float>(p.bitmap.width);
    glyph.height = static_cast<float>(p.bitmap.height);
    glyph.colour = p.bitmap.colour;
    table->emplace(p.key, glyph);
  }
  return table;
}

// Ranges must outlive the atlas build; they are kept until the next build.
std::vector<std::vector<ImWchar>>& kept_ranges() {
  static std::vector<std::vector<ImWchar>> kept;
  return kept;
}

const ImWchar* keep(std::vector<ImWchar> ranges) {
  kept_ranges().push_back(std::move(ranges));
  return kept_ranges().back().data();
}

// The largest face file read: the CJK collections are under 30 MB.
constexpr off_t kLargestFace = off_t{256} << 20;

// A face file's bytes, read once for the run: every rebuild of the atlas
// adds each face again, and reading a large CJK face four times a rebuild
// cost more than rasterising the new characters.
std::vector<char>* file_bytes(const std::string& file) {
  static std::map<std::string, std::vector<char>> kept;
  if (auto found = kept.find(file); found != kept.end()) return found->second.empty() ? nullptr : &found->second;
  std::vector<char>& bytes = kept[file];
  // Read in one go into room of the file's size: a CJK face is some 20 MB,
  // which grown a character at a time took most of a second. A face that
  // is not a regular file, or larger than any face, is not read.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 && info.st_size <= kLargestFace) {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // A face cut short while it was read is not one.
    if (got != bytes.size()) bytes.clear();
  }
  ::close(fd);
  return bytes.empty() ? nullptr : &bytes;
}

ImFont* add_face(ImFontAtlas* atlas, const std::string& file, float pixels, ImFontConfig config, const ImWchar* ranges) {
  std::vector<char>* bytes = file_bytes(file);
  if (!bytes) return nullptr;
  config.FontDataOwnedByAtlas = false;
  return atlas->AddFontFromMemoryTTF(bytes->data(), static_cast<int>(bytes->size()), pixels, &config, ranges);
}

// One ImGui font: `primary` for every wanted character it has, then each
// fallback face merged in for the characters still missing.
ImFont* add_font(ImFontAtlas* atlas, const Face& primary, float pixels, const std::vector<ImWchar>& wanted) {
  std::vector<ImWchar> own, rest;
  for (ImWchar c : wanted) (covers(primary, c) ? own : rest).push_back(c);
  ImFontConfig config;
  config.FontNo = primary.index;
  ImFont* font = add_face(atlas, primary.file, pixels, config, keep(ranges_of(own)));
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
    add_face(atlas, fallback.file, pixels, merge, keep(ranges_of(taken)));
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
  f.mono = match("monospace");
  f.emoji = match("emoji:color=true");
  FcBool colour = FcFalse;
  if (f.emoji && !(FcPatternGetBool(faces().patterns.back(), FC_COLOR, 0, &colour) == FcResultMatch && colour)) {
    f.emoji.reset();
  }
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
  if (f.regular) make_shaper();
}

BuiltFonts build_fonts(ImFontAtlas& atlas_to_build, float scale) {
  ImFontAtlas* atlas = &atlas_to_build;
  atlas->Clear();
  kept_ranges().clear();
  atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();

  Faces& f = faces();
  FontSet set;
  StandInGlyphs glyphs;
  // One font of the set: the base ranges and the characters drawn in it.
  // Stand-ins are drawn with glyphs of their own, never a face's
  // private-use glyphs.
  auto font = [&](const Face& face, float points, FontSlot slot) {
    std::vector<ImWchar> wanted, stand_ins;
    for (const ImWchar* r = base_glyph_ranges(); r[0]; r += 2) {
      for (unsigned c = r[0]; c <= r[1]; ++c) wanted.push_back(static_cast<ImWchar>(c));
    }
    for (ImWchar c : extra_characters(slot)) (is_stand_in(c) ? stand_ins : wanted).push_back(c);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    ImFont* added = add_font(atlas, face, points * scale, wanted);
    if (added && !stand_ins.empty()) glyphs.reserve(atlas, added, points * scale, stand_ins, face_with);
    return added;
  };
  ImFont* body = f.regular ? font(*f.regular, kBodyPoints, FontSlot::Body) : nullptr;
  if (body) {
    set.heading = font(*f.regular, kHeadingPoints, FontSlot::Heading);
    if (f.italic) set.italic = font(*f.italic, kBodyPoints, FontSlot::Italic);
    if (f.bold) set.strong = font(*f.bold, kBodyPoints, FontSlot::Strong);
    if (f.mono) set.mono = font(*f.mono, kBodyPoints, FontSlot::Mono);
  }
  std::vector<PendingGlyph> shaped_glyphs;
  if (body) shaped_glyphs = reserve_shaped(atlas);
  const bool built = body && atlas->Build();
  std::shared_ptr<const AtlasGlyphs> table;
  if (built) {
    glyphs.paint(atlas);
    table = paint_shaped(atlas, shaped_glyphs);
  }
  if (!built) {
    // No usable face: ImGui's built-in font still shows Latin text.
    atlas->Clear();
    kept_ranges().clear();
    ImFontConfig config;
    config.SizePixels = 13.0f * scale;
    atlas->AddFontDefault(&config);
    atlas->Build();
    set = FontSet{};
    body = nullptr;
  }
  return BuiltFonts{set, {body, set.heading, set.italic, set.strong, set.mono}, std::move(table)};
}

void use_fonts(const BuiltFonts& built) {
  fonts() = built.set;
  set_font_slots(built.slots);
  set_atlas_glyphs(built.glyphs);
  // Without a usable face, ImGui draws every text itself.
  set_text_shaper(built.glyphs ? shaper().get() : nullptr);
}

void build_font_atlas(float scale) { use_fonts(build_fonts(*ImGui::GetIO().Fonts, scale)); }

}  // namespace tuckfold::ui
