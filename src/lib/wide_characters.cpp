#include "lib/wide_characters.hpp"

#include "tomledit/utf8.hpp"

namespace tuckfold {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::size_t kStandIns = WideCharacters::kLastStandIn - WideCharacters::kFirstStandIn + 1;

bool needs_stand_in(char32_t c) {
  return c > 0xFFFF || (c >= WideCharacters::kFirstStandIn && c <= WideCharacters::kLastStandIn);
}

}  // namespace

bool WideCharacters::needs_stand_ins(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    // Four-byte sequences, and three-byte ones from U+E000 (EE and EF leads).
    if (b < 0xEE) continue;
    const tomledit::CodePoint d = tomledit::decode_utf8(text, i);
    if (d.length > 0 && needs_stand_in(d.value)) return true;
  }
  return false;
}

std::optional<std::string> WideCharacters::map(std::string_view text, bool lossy) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const tomledit::CodePoint d = tomledit::decode_utf8(text, i);
    if (d.length == 0) {
      out += text[i++];
      continue;
    }
    if (!needs_stand_in(d.value)) {
      out.append(text.substr(i, d.length));
      i += d.length;
      continue;
    }
    auto found = stand_in_.find(d.value);
    if (found == stand_in_.end() && meaning_.size() < kStandIns) {
      found = stand_in_.emplace(d.value, kFirstStandIn + static_cast<char32_t>(meaning_.size())).first;
      meaning_.push_back(d.value);
    }
    if (found != stand_in_.end()) tomledit::append_utf8(out, found->second);
    else if (lossy) tomledit::append_utf8(out, kReplacement);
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
  // A lossy map always gives a text, since it writes U+FFFD where it would otherwise return none.
  return *map(text, true);
}

std::string WideCharacters::widen(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const tomledit::CodePoint d = tomledit::decode_utf8(text, i);
    if (d.length == 0) {
      out += text[i++];
      continue;
    }
    const char32_t meaning = stands_for(d.value);
    if (meaning != 0) tomledit::append_utf8(out, meaning);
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
