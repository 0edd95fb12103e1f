// How values from a file appear inside the library's sentences.
#pragma once

#include <string>
#include <string_view>

namespace tkfd {

// The one quoted form of values inside sentences: double quotes, escaped
// quote, backslash and control characters, \u{..} for what is not printable.
std::string quoted(std::string_view text);

// Valid UTF-8 as is; invalid sequences become U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The text form of a path in messages.
std::string display_path(std::string_view path);

}  // namespace tkfd
