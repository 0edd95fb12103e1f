#include "lib/wide_characters.hpp"

namespace tuckfold {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::size_t kStandIns = WideCharacters::kLastStandIn - WideCharacters::kFirstStandIn + 1;

// The UTF-8 sequence at `at`: its code point and length, or a length of 0
// where the bytes are not strict UTF-8. Lead bytes are never continuation
// bytes, so a broken sequence cannot swallow the character after it.
struct Decoded {
  char32_t c = 0;
  std::size_t length = 0;
};

Decoded decode_at(std::string_view text, std::size_t at) {
  const unsigned char b = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t c = 0;
  if (b < 0x80) return {b, 1};
  if (b >= 0xC2 && b <= 0xDF) length = 2, c = b & 0x1F;
  else if (b >= 0xE0 && b <= 0xEF) length = 3, c = b & 0x0F;
  else if (b >= 0xF0 && b <= 0xF4) length = 4, c = b & 0x07;
  else return {};
  if (at + length > text.size()) return {};
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return {};
    c = (c << 6) | (next & 0x3F);
  }
  const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
  return {c, length};
}

void encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool needs_stand_in(char32_t c) {
  return c > 0xFFFF || (c >= WideCharacters::kFirstStandIn && c <= WideCharacters::kLastStandIn);
}

}  // namespace

bool WideCharacters::needs_stand_ins(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    // Four-byte sequences, and three-byte ones from U+E000 (EE and EF leads).
    if (b < 0xEE) continue;
    const Decoded d = decode_at(text, i);
    if (d.length > 0 && needs_stand_in(d.c)) return true;
  }
  return false;
}

std::optional<std::string> WideCharacters::map(std::string_view text, bool lossy) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const Decoded d = decode_at(text, i);
    if (d.length == 0) {
      out += text[i++];
      continue;
    }
    if (!needs_stand_in(d.c)) {
      out.append(text.substr(i, d.length));
      i += d.length;
      continue;
    }
    auto found = stand_in_.find(d.c);
    if (found == stand_in_.end() && meaning_.size() < kStandIns) {
      found = stand_in_.emplace(d.c, kFirstStandIn + static_cast<char32_t>(meaning_.size())).first;
      meaning_.push_back(d.c);
    }
    if (found != stand_in_.end()) encode(found->second, out);
    else if (lossy) encode(kReplacement, out);
    else return std::nullopt;
    i += d.length;
  }
  return out;
}

std::optional<std::string> WideCharacters::narrow(std::string_view text) {
  if (!needs_stand_ins(text)) return std::string(text);
  return map(text, false);
}

std::string WideCharacters::narrow_for_drawing(std::string_view text) {
  if (!needs_stand_ins(text)) return std::string(text);
  return *map(text, true);
}

std::string WideCharacters::widen(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const Decoded d = decode_at(text, i);
    if (d.length == 0) {
      out += text[i++];
      continue;
    }
    const char32_t meaning = stands_for(d.c);
    if (meaning != 0) encode(meaning, out);
    else out.append(text.substr(i, d.length));
    i += d.length;
  }
  return out;
}

char32_t WideCharacters::stands_for(char32_t stand_in) const {
  if (stand_in < kFirstStandIn || stand_in - kFirstStandIn >= meaning_.size()) return 0;
  return meaning_[stand_in - kFirstStandIn];
}

}  // namespace tuckfold
