/*
 * Finds a path's last part by text alone, passing over empty and "." parts: "a/b/./" gives "b".
 */
#include "tkfd/path_name.hpp"

namespace tkfd {

std::optional<std::string> last_component(const std::string& path) {
  std::optional<std::string> last;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  // Only a final ".." is refused: "a/../b" still gives "b".
  if (last && *last == "..") return std::nullopt;
  return last;
}

}  // namespace tkfd
