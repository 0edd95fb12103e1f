#include "desktop/shaped_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <imgui_internal.h>

namespace tuckfold::ui {

namespace {

// Shapes kept: well beyond the texts of a window full of values, in a few
// megabytes however long the texts.
constexpr std::size_t kCachedShapes = 4096;
constexpr std::size_t kCachedBytes = 8u << 20;
// Longer texts are not kept whole: a line drawn in a field or a label shows
// its start, and shaping is linear in the text.
constexpr std::size_t kLongestShaped = 16 * 1024;
// The hex box: its digits at this share of the font's size.
constexpr float kBoxDigits = 0.5f;

TextShaper*& shaper_slot() {
  static TextShaper* shaper = nullptr;
  return shaper;
}

std::shared_ptr<const AtlasGlyphs>& atlas_glyphs() {
  static std::shared_ptr<const AtlasGlyphs> glyphs;
  return glyphs;
}

struct Cached {
  ShapedText text;
  int used = 0;  // frame count
  std::size_t bytes = 0;
};

std::unordered_map<std::string, Cached>& cache() {
  static std::unordered_map<std::string, Cached> kept;
  return kept;
}

std::size_t& cached_bytes() {
  static std::size_t bytes = 0;
  return bytes;
}

std::size_t bytes_of(const std::string& key, const ShapedText& text) {
  std::size_t bytes = sizeof(Cached) + key.size();
  for (const ShapedLine& line : text.lines) bytes += sizeof line + line.glyphs.size() * sizeof(ShapedGlyph);
  return bytes + text.line_starts.size() * sizeof(std::size_t);
}

std::size_t& glyph_count() {
  static std::size_t count = 0;
  return count;
}

// The font slot of the current font, as note_text counts it.
FontSlot current_slot() {
  const ImFont* font = GImGui ? GImGui->Font : nullptr;
  for (std::size_t i = 1; i < kFontSlots; ++i) {
    if (font && font_in_slot(static_cast<FontSlot>(i)) == font) return static_cast<FontSlot>(i);
  }
  return FontSlot::Body;
}

void evict_if_full(int frame) {
  auto& kept = cache();
  if (kept.size() < kCachedShapes && cached_bytes() < kCachedBytes) return;
  // The half used longest ago leaves; what this frame drew stays.
  std::vector<int> uses;
  uses.reserve(kept.size());
  for (const auto& [key, entry] : kept) uses.push_back(entry.used);
  std::nth_element(uses.begin(), uses.begin() + static_cast<long>(uses.size() / 2), uses.end());
  const int cut = std::min(uses[uses.size() / 2], frame - 1);
  std::erase_if(kept, [&](const auto& entry) {
    if (entry.second.used > cut) return false;
    cached_bytes() -= entry.second.bytes;
    return true;
  });
  if (kept.size() >= kCachedShapes || cached_bytes() >= kCachedBytes) forget_shapes();
}

void draw_box(ImDrawList* list, ImVec2 pen, float line_height, const ShapedGlyph& glyph, ImU32 colour) {
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize() * kBoxDigits;
  char digits[8];
  const bool wide = glyph.glyph > 0xFFFF;
  std::snprintf(digits, sizeof digits, wide ? "%06X" : "%04X", glyph.glyph & 0xFFFFFF);
  const int columns = wide ? 3 : 2;
  const float inset = 1.0f;
  const ImVec2 min(pen.x + inset, pen.y + inset);
  const ImVec2 max(pen.x + glyph.advance - inset, pen.y + line_height - inset);
  list->AddRect(min, max, colour, 0, 0, 1.0f);
  const float column = (max.x - min.x) / static_cast<float>(columns);
  const float row = (max.y - min.y) / 2;
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < columns; ++c) {
      char* d = digits + r * columns + c;
      const float w = font->CalcTextSizeA(size, 1e9f, 0, d, d + 1).x;
      const ImVec2 at(min.x + column * c + (column - w) / 2, min.y + row * r + (row - size) / 2);
      list->AddText(font, size, at, colour, d, d + 1);
    }
  }
}

}  // namespace

void set_text_shaper(TextShaper* shaper) {
  if (shaper_slot() == shaper) return;
  shaper_slot() = shaper;
  forget_shapes();
}

TextShaper* text_shaper() { return shaper_slot(); }

std::uint64_t glyph_key(std::uint32_t face, std::uint32_t glyph, float pixels) {
  const auto quarter = static_cast<std::uint64_t>(std::lround(std::clamp(pixels, 0.0f, 4000.0f) * 4)) & 0xFFFFF;
  return (static_cast<std::uint64_t>(face & 0xFFF) << 52) | (quarter << 32) | glyph;
}

GlyphKeyParts glyph_key_parts(std::uint64_t key) {
  return {static_cast<std::uint32_t>(key >> 52), static_cast<std::uint32_t>(key & 0xFFFFFFFFu),
          static_cast<float>((key >> 32) & 0xFFFFF) / 4.0f};
}

void set_atlas_glyphs(std::shared_ptr<const AtlasGlyphs> glyphs) { atlas_glyphs() = std::move(glyphs); }

namespace {

// The clusters of a shaped line in the order of the text: where each starts
// and how wide its glyphs are together.
struct ClusterWidth {
  std::uint32_t start;
  float advance;
};

std::vector<ClusterWidth> clusters_in_text_order(const ShapedLine& line) {
  std::vector<ClusterWidth> clusters;
  clusters.reserve(line.glyphs.size());
  for (const ShapedGlyph& g : line.glyphs) clusters.push_back({g.cluster, g.advance});
  std::sort(clusters.begin(), clusters.end(), [](const ClusterWidth& a, const ClusterWidth& b) { return a.start < b.start; });
  std::size_t kept = 0;
  for (const ClusterWidth& c : clusters) {
    if (kept > 0 && clusters[kept - 1].start == c.start) clusters[kept - 1].advance += c.advance;
    else clusters[kept++] = c;
  }
  clusters.resize(kept);
  return clusters;
}

bool breaks_after(char c) { return c == ' ' || c == '\t'; }

// Appends the lines of one paragraph (no line break in it) that starts at
// byte `base` of the text, broken to `wrap_width`: the paragraph is shaped
// whole to learn how wide each cluster is, lines end after a space where
// one fits and between clusters where a word alone is wider than the
// line, and each line is then ordered and shaped on its own.
void wrap_paragraph(TextShaper& shaper, std::string_view paragraph, std::size_t base, float pixels, FontSlot slot,
                    float wrap_width, ShapedText& out) {
  const ShapedLine whole = shaper.shape(paragraph, pixels, slot);
  auto add_line = [&](std::size_t begin, std::size_t end) {
    ShapedLine line = end == paragraph.size() && begin == 0 ? whole : shaper.shape(paragraph.substr(begin, end - begin), pixels, slot);
    // Every line of a paragraph sits on the side its direction starts from.
    line.right_to_left = whole.right_to_left;
    out.line_starts.push_back(base + begin);
    out.width = std::max(out.width, line.width);
    out.lines.push_back(std::move(line));
  };
  if (whole.width <= wrap_width) {
    add_line(0, paragraph.size());
    return;
  }
  const std::vector<ClusterWidth> clusters = clusters_in_text_order(whole);
  auto end_of_cluster = [&](std::size_t i) {
    return i + 1 < clusters.size() ? clusters[i + 1].start : static_cast<std::uint32_t>(paragraph.size());
  };
  std::size_t i = 0;
  while (i < clusters.size()) {
    const std::size_t first = i;
    float width = 0;
    std::size_t after_space = first;  // the cluster after the last space that fits; `first` for none
    while (i < clusters.size()) {
      const float next = width + clusters[i].advance;
      const bool space = breaks_after(paragraph[clusters[i].start]);
      // A space past the edge still ends the line: it is not drawn.
      if (next > wrap_width && i > first && !space) break;
      width = next;
      ++i;
      if (space) after_space = i;
    }
    std::size_t next_line = i;
    if (i < clusters.size() && after_space > first) next_line = after_space;
    std::size_t end = next_line;
    while (end > first + 1 && breaks_after(paragraph[clusters[end - 1].start])) --end;
    add_line(clusters[first].start, end_of_cluster(end - 1));
    // Spaces at the start of the next line go with the break.
    while (next_line < clusters.size() && breaks_after(paragraph[clusters[next_line].start])) ++next_line;
    i = next_line;
  }
}

// The cached shape of `text` (its first kLongestShaped bytes), broken into
// lines at its line breaks and, when `wrap_width` is above zero, at that
// width; null when ImGui draws it as it is.
const ShapedText* look_up(std::string_view text, float wrap_width) {
  TextShaper* shaper = text_shaper();
  if (!shaper || !GImGui || text.empty()) return nullptr;
  const std::string_view taken = text.substr(0, kLongestShaped);
  // Every character below U+0300 (Latin, its accents, IPA) starts with a
  // byte below 0xCC: such text is ImGui's without a look-up.
  if (std::all_of(taken.begin(), taken.end(), [](char b) { return static_cast<unsigned char>(b) < 0xCC; })) {
    return nullptr;
  }
  const float pixels = ImGui::GetFontSize();
  const FontSlot slot = current_slot();
  // Widths apart by less than a pixel wrap alike.
  const float width = wrap_width > 0 ? std::max(1.0f, std::floor(wrap_width)) : 0.0f;
  static std::string key;  // UI thread only; kept for its capacity
  key.clear();
  key += static_cast<char>(slot);
  key.append(reinterpret_cast<const char*>(&pixels), sizeof pixels);
  key.append(reinterpret_cast<const char*>(&width), sizeof width);
  key += taken;
  const int frame = ImGui::GetFrameCount();
  auto& kept = cache();
  if (auto found = kept.find(key); found != kept.end()) {
    found->second.used = frame;
    return found->second.text.lines.empty() ? nullptr : &found->second.text;
  }
  evict_if_full(frame);
  Cached entry;
  entry.used = frame;
  // Texts that need no shaping are remembered too, as an empty entry.
  if (shaper->needs_shaping(taken)) {
    std::size_t start = 0;
    while (true) {
      const std::size_t end = std::min(taken.find('\n', start), taken.size());
      const std::string_view paragraph = taken.substr(start, end - start);
      if (width > 0) {
        wrap_paragraph(*shaper, paragraph, start, pixels, slot, width, entry.text);
      } else {
        entry.text.line_starts.push_back(start);
        entry.text.lines.push_back(shaper->shape(paragraph, pixels, slot));
        entry.text.width = std::max(entry.text.width, entry.text.lines.back().width);
      }
      if (end == taken.size()) break;
      start = end + 1;
    }
  }
  entry.bytes = bytes_of(key, entry.text);
  cached_bytes() += entry.bytes;
  const auto placed = kept.emplace(key, std::move(entry)).first;
  return placed->second.text.lines.empty() ? nullptr : &placed->second.text;
}

}  // namespace

const ShapedText* shaped(std::string_view text) { return look_up(text, 0); }

const ShapedText* shaped_wrapped(std::string_view text, float wrap_width) { return look_up(text, wrap_width); }

void draw_shaped(ImDrawList* list, ImVec2 at, const ShapedText& text, ImU32 colour, const ImVec4* clip,
                 float width) {
  ImFont* font = ImGui::GetFont();
  const float line_height = ImGui::GetFontSize();
  const float pixels = line_height;
  const float ascent = std::round(font->Ascent * line_height / font->FontSize);
  const AtlasGlyphs* glyphs = atlas_glyphs().get();
  const ImTextureID texture = font->ContainerAtlas ? font->ContainerAtlas->TexID : ImTextureID{};
  const ImU32 own_colours = IM_COL32(255, 255, 255, (colour >> IM_COL32_A_SHIFT) & 0xFF);
  if (clip) list->PushClipRect(ImVec2(clip->x, clip->y), ImVec2(clip->z, clip->w), true);
  float y = at.y;
  for (const ShapedLine& line : text.lines) {
    const float left = line.right_to_left && width > line.width ? at.x + width - line.width : at.x;
    if (y > list->GetClipRectMax().y) break;
    const bool visible = y + line_height >= list->GetClipRectMin().y;
    for (const ShapedGlyph& glyph : line.glyphs) {
      if (!visible) break;
      const float pen = std::round(left + glyph.x);
      if (pen > list->GetClipRectMax().x) continue;
      if (pen + glyph.advance < list->GetClipRectMin().x) continue;
      ++glyph_count();
      if (glyph.box) {
        draw_box(list, ImVec2(pen, y), line_height, glyph, colour);
        continue;
      }
      const std::uint64_t key = glyph_key(glyph.face, glyph.glyph, pixels);
      note_glyph(key);
      if (!glyphs) continue;
      const auto found = glyphs->find(key);
      if (found == glyphs->end()) continue;  // in the atlas from the next frame on
      const AtlasGlyph& g = found->second;
      ImVec2 min;
      if (g.colour) {
        min = ImVec2(pen, y + std::round((line_height - g.height) / 2));
      } else {
        min = ImVec2(pen + g.left, y + ascent - g.top - std::round(glyph.y));
      }
      list->AddImage(texture, min, ImVec2(min.x + g.width, min.y + g.height), g.uv0, g.uv1,
                     g.colour ? own_colours : colour);
    }
    y += line_height;
  }
  if (clip) list->PopClipRect();
}

bool shaped_text_item(std::string_view text, float wrap_width) {
  const ShapedText* shape = shaped_wrapped(text, wrap_width);
  if (!shape) return false;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return true;
  const ImVec2 at = window->DC.CursorPos;
  const ImVec2 size(shape->width, ImGui::GetFontSize() * static_cast<float>(shape->lines.size()));
  const ImRect bb(at, ImVec2(at.x + size.x, at.y + size.y));
  ImGui::ItemSize(size, 0.0f);
  if (!ImGui::ItemAdd(bb, 0)) return true;
  draw_shaped(window->DrawList, at, *shape, ImGui::GetColorU32(ImGuiCol_Text), nullptr, shape->width);
  return true;
}

float caret_x(const ShapedLine& line, std::string_view text, std::size_t offset) {
  // The clusters the glyphs start at, sorted: the one holding `offset` is
  // the last that starts at or before it.
  std::vector<std::uint32_t> starts;
  for (const ShapedGlyph& g : line.glyphs) starts.push_back(g.cluster);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  if (starts.empty()) return line.right_to_left ? line.width : 0;
  const bool at_end = offset >= text.size();
  // At the end: after the last cluster, on its trailing edge.
  const std::size_t probe = at_end ? text.size() - 1 : offset;
  const auto it = std::upper_bound(starts.begin(), starts.end(), static_cast<std::uint32_t>(probe));
  const std::uint32_t cluster = it == starts.begin() ? starts.front() : *(it - 1);
  const std::size_t cluster_end = it == starts.end() ? text.size() : *it;
  float min = 1e30f, max = -1e30f;
  bool rtl = false;
  for (const ShapedGlyph& g : line.glyphs) {
    if (g.cluster != cluster) continue;
    min = std::min(min, g.x);
    max = std::max(max, g.x + g.advance);
    rtl = g.right_to_left;
  }
  if (at_end) return rtl ? min : max;
  // A caret inside a cluster of several characters (a ligature of two
  // letters) goes as far into it as the characters before it.
  const float share = cluster_end > cluster ? static_cast<float>(offset - cluster) /
                                                  static_cast<float>(cluster_end - cluster)
                                            : 0.0f;
  return rtl ? max - (max - min) * share : min + (max - min) * share;
}

std::size_t drawn_glyph_count() { return glyph_count(); }
void reset_drawn_glyph_count() { glyph_count() = 0; }

void forget_shapes() {
  cache().clear();
  cached_bytes() = 0;
}

}  // namespace tuckfold::ui
