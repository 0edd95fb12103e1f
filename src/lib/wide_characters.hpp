// Text for a toolkit that holds characters in 16 bits. Each distinct
// character above U+FFFF (emoji, historic scripts, rare CJK) gets a stand-in
// from the private-use area for drawing and editing, and the text is mapped
// back when it leaves the toolkit. Private-use characters the text holds
// itself get stand-ins too, so that no stand-in is ever mistaken for text
// and the round trip is exact.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tuckfold {

class WideCharacters {
 public:
  // The Basic Multilingual Plane's private-use area: 6,400 stand-ins.
  static constexpr char32_t kFirstStandIn = 0xE000;
  static constexpr char32_t kLastStandIn = 0xF8FF;

  // Whether `text` holds a character that needs a stand-in.
  static bool needs_stand_ins(std::string_view text);

  // `text` with every character above U+FFFF or in the private-use area
  // replaced by its stand-in; bytes that are not UTF-8 are kept as they are.
  // Nothing when the stand-ins have run out.
  std::optional<std::string> narrow(std::string_view text);
  // As narrow, but a character left without a stand-in becomes U+FFFD: for
  // text that is only drawn.
  std::string narrow_for_drawing(std::string_view text);
  // The stand-ins in `text` replaced by what they stand for.
  std::string widen(std::string_view text) const;

  // What a stand-in stands for; 0 for a code point that is not one in use.
  char32_t stands_for(char32_t stand_in) const;
  std::size_t stand_ins_used() const { return meaning_.size(); }

 private:
  std::optional<std::string> map(std::string_view text, bool lossy);
  std::unordered_map<char32_t, char32_t> stand_in_;  // character -> stand-in
  std::vector<char32_t> meaning_;                    // stand-in - kFirstStandIn -> character
};

}  // namespace tuckfold
