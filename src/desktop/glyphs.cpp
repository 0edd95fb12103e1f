#include "desktop/glyphs.hpp"

#include <algorithm>
#include <bitset>

#include <imgui_internal.h>

namespace tuckfold::ui {

namespace {

constexpr ImWchar kBaseRanges[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1
    0x0100, 0x017F,  // Latin Extended-A
    0x2000, 0x206F,  // general punctuation: the ellipsis, dashes, quotes
    0xFFFD, 0xFFFD,  // the replacement character, shown for what cannot be drawn
    0,
};

struct Noted {
  std::bitset<0x10000> known;
  std::vector<ImWchar> fresh;
  std::vector<ImWchar> extra;
  Noted() {
    for (const ImWchar* r = kBaseRanges; r[0]; r += 2) {
      for (unsigned c = r[0]; c <= r[1]; ++c) known.set(c);
    }
  }
};

Noted& noted() {
  static Noted n;
  return n;
}

}  // namespace

const ImWchar* base_glyph_ranges() { return kBaseRanges; }

void note_character(unsigned int c) {
  // Above U+FFFF ImGui draws U+FFFD, which the base ranges hold.
  if (c < 0x80 || c > 0xFFFF) return;
  Noted& n = noted();
  if (n.known.test(c)) return;
  n.known.set(c);
  n.fresh.push_back(static_cast<ImWchar>(c));
}

void note_text(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    unsigned int c = 0;
    const int length = ImTextCharFromUtf8(&c, p, end);
    note_character(c);
    p += length > 0 ? length : 1;
  }
}

std::vector<ImWchar> take_new_characters() {
  Noted& n = noted();
  std::vector<ImWchar> fresh;
  fresh.swap(n.fresh);
  n.extra.insert(n.extra.end(), fresh.begin(), fresh.end());
  std::sort(n.extra.begin(), n.extra.end());
  return fresh;
}

const std::vector<ImWchar>& extra_characters() { return noted().extra; }

}  // namespace tuckfold::ui
