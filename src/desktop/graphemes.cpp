/*
 * Walks the text once, a code point at a time, asking utf8proc whether a cluster boundary lies
 * between each neighbouring pair.
 */
#include "desktop/graphemes.hpp"

#include <utf8proc.h>

#include "tomledit/utf8.hpp"

namespace tuckfold::ui {

std::vector<std::size_t> grapheme_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  utf8proc_int32_t state = 0;
  utf8proc_int32_t previous = -1;
  for (std::size_t i = 0; i < text.size();) {
    const tomledit::CodePoint c = tomledit::decode_utf8(text, i);
    // Forgetting the previous code point and the break state makes whatever follows an undecodable
    // byte start a new cluster.
    if (c.length == 0) {
      starts.push_back(i++);
      previous = -1;
      state = 0;
      continue;
    }
    const auto current = static_cast<utf8proc_int32_t>(c.value);
    if (previous < 0 || utf8proc_grapheme_break_stateful(previous, current, &state)) starts.push_back(i);
    previous = current;
    i += c.length;
  }
  starts.push_back(text.size());
  return starts;
}

}  // namespace tuckfold::ui
