#include "desktop/glyphs.hpp"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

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
constexpr std::size_t kCodePoints = 0x10000;

struct Held {
  std::bitset<kCodePoints> base;
  std::bitset<kCodePoints> held;
  std::vector<std::uint8_t> in_fonts;        // per character, a bit per font slot holding it
  std::vector<std::uint8_t> asked;           // per character, font slots that drew it lacking it
  std::vector<std::uint32_t> last_drawn;     // frame number, per character
  std::vector<ImWchar> fresh;                // the wanted ones, in the order met
  std::vector<ImWchar> extra;                // the held ones, sorted
  std::uint32_t frame = 1;
  std::size_t limit = kHeldCharacterLimit;
  std::array<ImFont*, kFontSlots> slots{};
  Held() : in_fonts(kCodePoints, 0), asked(kCodePoints, 0), last_drawn(kCodePoints, 0) {
    for (const ImWchar* r = kBaseRanges; r[0]; r += 2) {
      for (unsigned c = r[0]; c <= r[1]; ++c) base.set(c);
    }
  }
};

Held& held() {
  static Held h;
  return h;
}

struct HeldGlyphs {
  std::unordered_map<std::uint64_t, std::uint32_t> last_drawn;  // held ones, by frame number
  std::unordered_set<std::uint64_t> asked;                     // drawn this frame, not held
  std::vector<std::uint64_t> fresh;                            // the asked ones, in the order met
  std::vector<std::uint64_t> sorted;                           // the held ones
  std::uint32_t frame = 1;
  std::size_t limit = kHeldGlyphLimit;
};

HeldGlyphs& held_glyph_set() {
  static HeldGlyphs h;
  return h;
}

// As for characters: the fresh ones take the room of those drawn longest
// ago, never of one drawn this frame.
bool update_glyphs() {
  HeldGlyphs& h = held_glyph_set();
  const std::uint32_t frame = h.frame++;
  if (h.fresh.empty()) return false;
  std::vector<std::uint64_t> fresh;
  fresh.swap(h.fresh);
  h.asked.clear();
  std::size_t room = h.limit - std::min(h.limit, h.last_drawn.size());
  if (room < fresh.size()) {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> idle;
    for (const auto& [key, last] : h.last_drawn) {
      if (last != frame) idle.emplace_back(last, key);
    }
    std::sort(idle.begin(), idle.end());
    const std::size_t leaving = std::min(idle.size(), fresh.size() - room);
    for (std::size_t i = 0; i < leaving; ++i) h.last_drawn.erase(idle[i].second);
    room += leaving;
  }
  const std::size_t admitted = std::min(room, fresh.size());
  for (std::size_t i = 0; i < admitted; ++i) h.last_drawn[fresh[i]] = frame;
  if (admitted == 0) return false;
  h.sorted.clear();
  for (const auto& entry : h.last_drawn) h.sorted.push_back(entry.first);
  std::sort(h.sorted.begin(), h.sorted.end());
  return true;
}

bool update_characters();

// The body's bit for any font not in a slot (ImGui's own, in tests).
std::uint8_t current_slot_bit(const Held& h) {
  const ImFont* font = GImGui ? GImGui->Font : nullptr;
  for (std::size_t i = 1; i < kFontSlots; ++i) {
    if (font && h.slots[i] == font) return static_cast<std::uint8_t>(1u << i);
  }
  return 1;
}

}  // namespace

void set_font_slots(const std::array<ImFont*, kFontSlots>& fonts) { held().slots = fonts; }

ImFont* font_in_slot(FontSlot slot) { return held().slots[static_cast<std::size_t>(slot)]; }

void note_glyph(std::uint64_t key) {
  HeldGlyphs& h = held_glyph_set();
  if (auto found = h.last_drawn.find(key); found != h.last_drawn.end()) {
    found->second = h.frame;
    return;
  }
  if (h.asked.insert(key).second) h.fresh.push_back(key);
}

const std::vector<std::uint64_t>& held_glyphs() { return held_glyph_set().sorted; }

void set_held_glyph_limit(std::size_t limit) { held_glyph_set().limit = limit; }

const ImWchar* base_glyph_ranges() { return kBaseRanges; }

void note_character(unsigned int c) {
  // Above U+FFFF ImGui draws U+FFFD, which the base ranges hold.
  if (c < 0x80 || c >= kCodePoints) return;
  Held& h = held();
  if (h.base.test(c)) return;
  h.last_drawn[c] = h.frame;
  const std::uint8_t slot = current_slot_bit(h);
  if ((h.in_fonts[c] | h.asked[c]) & slot) return;
  if (h.asked[c] == 0) h.fresh.push_back(static_cast<ImWchar>(c));
  h.asked[c] |= slot;
}

void note_text(std::string_view text, std::size_t most) {
  const char* p = text.data();
  const char* end = p + text.size();
  for (std::size_t n = 0; p < end && n < most; ++n) {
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

bool update_held_characters() {
  const bool characters = update_characters();
  return update_glyphs() || characters;
}

namespace {

bool update_characters() {
  Held& h = held();
  const std::uint32_t frame = h.frame++;
  if (h.fresh.empty()) return false;
  std::vector<ImWchar> fresh_asked;
  fresh_asked.swap(h.fresh);
  // Held characters drawn in one more font need no room.
  bool changed = false;
  std::vector<ImWchar> fresh;
  for (ImWchar c : fresh_asked) {
    if (h.held.test(c)) {
      h.in_fonts[c] |= h.asked[c];
      h.asked[c] = 0;
      changed = true;
    } else {
      fresh.push_back(c);
    }
  }
  auto forget_asked = [&] {
    for (ImWchar c : fresh) h.asked[c] = 0;
  };

  std::size_t room = h.limit - std::min(h.limit, h.extra.size());
  if (room < fresh.size()) {
    // Those drawn longest ago leave first; none drawn this frame leaves.
    std::vector<ImWchar> idle;
    for (ImWchar c : h.extra) {
      if (h.last_drawn[c] != frame) idle.push_back(c);
    }
    std::sort(idle.begin(), idle.end(), [&](ImWchar a, ImWchar b) { return h.last_drawn[a] < h.last_drawn[b]; });
    const std::size_t leaving = std::min(idle.size(), fresh.size() - room);
    for (std::size_t i = 0; i < leaving; ++i) {
      h.held.reset(idle[i]);
      h.in_fonts[idle[i]] = 0;
    }
    room += leaving;
    if (leaving > 0) std::erase_if(h.extra, [&](ImWchar c) { return !h.held.test(c); });
  }
  if (room == 0) {
    forget_asked();
    return changed;
  }
  // The first met are the first shown (the top of a list, the start of a line).
  const std::size_t admitted = std::min(room, fresh.size());
  for (std::size_t i = 0; i < admitted; ++i) {
    h.held.set(fresh[i]);
    h.in_fonts[fresh[i]] = h.asked[fresh[i]];
  }
  forget_asked();
  fresh.resize(admitted);
  h.extra.insert(h.extra.end(), fresh.begin(), fresh.end());
  std::sort(h.extra.begin(), h.extra.end());
  return changed || admitted > 0;
}

}  // namespace

const std::vector<ImWchar>& extra_characters() { return held().extra; }

std::vector<ImWchar> extra_characters(FontSlot font) {
  const Held& h = held();
  const auto bit = static_cast<std::uint8_t>(1u << static_cast<unsigned>(font));
  std::vector<ImWchar> out;
  for (ImWchar c : h.extra) {
    if (h.in_fonts[c] & bit) out.push_back(c);
  }
  return out;
}

void set_held_character_limit(std::size_t limit) { held().limit = limit; }

void reset_held_characters() {
  Held& h = held();
  const std::size_t limit = h.limit;
  const auto slots = h.slots;
  h = Held();
  h.limit = limit;
  h.slots = slots;
  HeldGlyphs& g = held_glyph_set();
  const std::size_t glyph_limit = g.limit;
  g = HeldGlyphs();
  g.limit = glyph_limit;
}

}  // namespace tuckfold::ui
