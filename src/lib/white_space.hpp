// Trimming white space. Text a person typed or a TOML file holds is trimmed
// of Unicode's white space; the output of desktop tools and the lines of
// desktop entries only of ASCII's, as those formats define it.
#pragma once

#include <string>
#include <string_view>

namespace tuckfold {

// Unicode's White_Space property: line endings and every kind of space.
bool is_white_space(char32_t c);

// `text` without leading and trailing Unicode white space. Bytes that are
// not well-formed UTF-8 are never white space, so they stay.
std::string_view trim_white_space(std::string_view text);
// The same at the end only.
std::string_view trim_white_space_end(std::string_view text);

// `text` without leading and trailing ASCII white space (" \t\n\r\f\v").
std::string trim_ascii_space(std::string_view text);

}  // namespace tuckfold
