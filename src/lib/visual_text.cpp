/*
 * Turns text in stored order into the left-to-right order it is drawn in, with FriBidi doing the
 * bidirectional work. Both public conversions ask needs_visual_order first, so text without
 * right-to-left letters passes through as it is. Otherwise the text is decoded to code points,
 * each line goes through reorder_line as a paragraph of its own, and the result is encoded as
 * UTF-8 again. Nothing is kept between calls.
 */
#include "lib/visual_text.hpp"

#include <fribidi.h>

#include <optional>
#include <vector>

#include "tomledit/utf8.hpp"

namespace tuckfold {

namespace {

constexpr char32_t kZeroWidthNoBreakSpace = 0xFEFF;

// Strict UTF-8 decoding: none for bytes that are not well-formed.
std::optional<std::u32string> decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const tomledit::CodePoint c = tomledit::decode_utf8(text, i);
    if (c.length == 0) return std::nullopt;
    out.push_back(c.value);
    i += c.length;
  }
  return out;
}

// Arabic letters, the only ones shaped here, are right-to-left letters too.
bool right_to_left(char32_t c) { return FRIBIDI_IS_RTL(fribidi_get_bidi_type(c)); }

// One paragraph (a line without its end), reordered and shaped in place.
void reorder_line(std::u32string& line) {
  const auto length = static_cast<FriBidiStrIndex>(line.size());
  if (length == 0) return;
  // The order of the steps is fixed: levels need types and brackets, joining needs the levels, and
  // shaping must see the letters in logical order, before the line is rearranged for display.
  std::vector<FriBidiChar> chars(line.begin(), line.end());
  std::vector<FriBidiCharType> types(line.size());
  std::vector<FriBidiBracketType> brackets(line.size());
  std::vector<FriBidiLevel> levels(line.size());
  std::vector<FriBidiArabicProp> joining(line.size());
  fribidi_get_bidi_types(chars.data(), length, types.data());
  fribidi_get_bracket_types(chars.data(), length, types.data(), brackets.data());
  FriBidiParType direction = FRIBIDI_PAR_ON;  // from the first strong letter
  // FriBidi returns 0 on failure; `line` is then still untouched, because all work so far was done
  // on `chars`.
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
  // decode cannot give none here: needs_visual_order has decoded everything from the first
  // non-ASCII byte on, and what comes before is ASCII.
  const std::u32string decoded = *decode(text);
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  // With "ab\n" the second round starts at 3, the size, handles an empty last line and leaves
  // through the break.
  while (start <= decoded.size()) {
    std::size_t end = decoded.find(U'\n', start);
    if (end == std::u32string::npos) end = decoded.size();
    std::u32string line = decoded.substr(start, end - start);
    reorder_line(line);
    for (char32_t c : line) tomledit::append_utf8(out, c);
    if (end == decoded.size()) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

// The view returned points into `text` or into `storage`, so both must outlive it.
std::string_view visual_text(std::string_view text, std::string& storage) {
  if (!needs_visual_order(text)) return text;
  storage = visual_order(text);
  return storage;
}

}  // namespace tuckfold
