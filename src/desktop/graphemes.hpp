// Where the characters a reader sees start: grapheme clusters, as utf8proc
// finds them (a letter with its marks, an emoji sequence, a flag, a Hangul
// syllable of jamo). The caret moves over them, Backspace removes one, and
// a cluster is drawn in one face.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tuckfold::ui {

// The byte offset of each cluster of `text`, then text.size(). Bytes that
// are not UTF-8 are a cluster each.
std::vector<std::size_t> grapheme_starts(std::string_view text);

}  // namespace tuckfold::ui
