#include "lib/visual_text.hpp"

#include <fribidi.h>

#include <optional>
#include <vector>

namespace tuckfold {

namespace {

constexpr char32_t kZeroWidthNoBreakSpace = 0xFEFF;

// Strict UTF-8 decoding: no overlong forms, surrogates or values past U+10FFFF.
std::optional<std::u32string> decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    int length = 0;
    char32_t c = 0;
    if (b < 0x80) length = 1, c = b;
    else if (b >= 0xC2 && b <= 0xDF) length = 2, c = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) length = 3, c = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4) length = 4, c = b & 0x07;
    else return std::nullopt;
    if (i + length > text.size()) return std::nullopt;
    for (int k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    out.push_back(c);
    i += static_cast<std::size_t>(length);
  }
  return out;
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

// Arabic letters, the only ones shaped here, are right-to-left letters too.
bool right_to_left(char32_t c) { return FRIBIDI_IS_RTL(fribidi_get_bidi_type(c)); }

// One paragraph (a line without its end), reordered and shaped in place.
void reorder_line(std::u32string& line) {
  const auto length = static_cast<FriBidiStrIndex>(line.size());
  if (length == 0) return;
  std::vector<FriBidiChar> chars(line.begin(), line.end());
  std::vector<FriBidiCharType> types(line.size());
  std::vector<FriBidiBracketType> brackets(line.size());
  std::vector<FriBidiLevel> levels(line.size());
  std::vector<FriBidiArabicProp> joining(line.size());
  fribidi_get_bidi_types(chars.data(), length, types.data());
  fribidi_get_bracket_types(chars.data(), length, types.data(), brackets.data());
  FriBidiParType direction = FRIBIDI_PAR_ON;  // from the first strong letter
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction, levels.data()) == 0) {
    return;
  }
  fribidi_get_joining_types(chars.data(), length, joining.data());
  fribidi_join_arabic(types.data(), length, levels.data(), joining.data());
  const FriBidiFlags flags = FRIBIDI_FLAGS_DEFAULT | FRIBIDI_FLAGS_ARABIC;
  fribidi_shape(flags, levels.data(), length, joining.data(), chars.data());
  if (fribidi_reorder_line(flags, types.data(), length, 0, direction, levels.data(), chars.data(), nullptr) == 0) {
    return;
  }
  line.clear();
  for (FriBidiChar c : chars) {
    // Shaping a ligature leaves this filler where its second letter was.
    if (c != kZeroWidthNoBreakSpace) line.push_back(c);
  }
}

}  // namespace

bool needs_visual_order(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  if (i == text.size()) return false;
  const auto decoded = decode(text.substr(i));
  if (!decoded) return false;
  for (char32_t c : *decoded) {
    if (right_to_left(c)) return true;
  }
  return false;
}

std::string visual_order(std::string_view text) {
  if (!needs_visual_order(text)) return std::string(text);
  const std::u32string decoded = *decode(text);
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (start <= decoded.size()) {
    std::size_t end = decoded.find(U'\n', start);
    if (end == std::u32string::npos) end = decoded.size();
    std::u32string line = decoded.substr(start, end - start);
    reorder_line(line);
    for (char32_t c : line) encode(c, out);
    if (end == decoded.size()) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

std::string_view visual_text(std::string_view text, std::string& storage) {
  if (!needs_visual_order(text)) return text;
  storage = visual_order(text);
  return storage;
}

}  // namespace tuckfold
