// Reading and copying extended attributes, never through a symbolic link.
// What cannot be read or set is skipped by the callers: a file is worth more
// than its attributes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tkfd {

// The value of attribute `name` of `path` itself; nothing when it has none.
std::optional<std::vector<char>> read_attribute(const std::string& path, const char* name);
// The names of every extended attribute of `path` itself.
std::vector<std::string> attribute_names(const std::string& path);
// Copies the attributes of the user namespace, the origin marks first, from
// `from` onto the open file.
void copy_user_attributes(const std::string& from, int to);

}  // namespace tkfd
