// The name a path gives a file, for naming members and showing documents.
#pragma once

#include <optional>
#include <string>

namespace tkfd {

// The last component of a path, as a path library names it: trailing
// slashes and "." steps do not count, and ".." or the root has none.
std::optional<std::string> last_component(const std::string& path);

}  // namespace tkfd
