#include "desktop/middle_cut.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace tuckfold::ui {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// The pieces a cut may fall between: escapes whole, characters whole.
std::vector<std::string_view> pieces_of(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t length = utf8_length(static_cast<unsigned char>(text[pos]));
    if (text[pos] == '\\' && pos + 1 < text.size()) {
      length = 2;
      if (text[pos + 1] == 'u') {
        const size_t close = text.find('}', pos);
        if (close != std::string_view::npos) length = close + 1 - pos;
      }
    }
    length = std::min(length, text.size() - pos);
    pieces.push_back(text.substr(pos, length));
    pos += length;
  }
  return pieces;
}

std::string joined(const std::vector<std::string_view>& pieces, size_t head, size_t tail) {
  std::string out;
  for (size_t i = 0; i < head; ++i) out.append(pieces[i]);
  out.append(kEllipsis);
  for (size_t i = pieces.size() - tail; i < pieces.size(); ++i) out.append(pieces[i]);
  return out;
}

}  // namespace

std::string cut_middle_to_fit(std::string_view text, float width, const TextWidth& measure) {
  if (measure(text) <= width) return std::string(text);
  const std::vector<std::string_view> pieces = pieces_of(text);
  const size_t count = pieces.size();
  if (count == 0) return std::string(kEllipsis);
  size_t extension = 0;  // pieces from the last dot to the end
  for (size_t i = count; i-- > 0;) {
    if (pieces[i] == ".") {
      extension = count - i;
      break;
    }
  }
  // Of `kept` pieces, the end takes half, or the whole extension if more.
  auto split = [&](size_t kept) {
    const size_t tail = std::min(kept, std::max((kept + 1) / 2, extension));
    return std::pair{kept - tail, tail};
  };
  // Both parts grow with `kept`, and so does the width: the largest that
  // fits is found by halving.
  size_t low = 0, high = count - 1;
  while (low < high) {
    const size_t mid = (low + high + 1) / 2;
    const auto [head, tail] = split(mid);
    if (measure(joined(pieces, head, tail)) <= width) low = mid;
    else high = mid - 1;
  }
  const auto [head, tail] = split(low);
  return joined(pieces, head, tail);
}

}  // namespace tuckfold::ui
