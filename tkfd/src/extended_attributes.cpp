/*
 * Reads extended attributes by path and copies the origin marks and the `user.` ones to an open
 * file. The `l` calls act on a symbolic link itself, not on its target.
 */
#include "extended_attributes.hpp"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <sys/xattr.h>

#include "tkfd/origin_marks.hpp"

namespace tkfd {

// An attribute that is missing or unreadable gives nullopt, while one with an empty value gives an
// empty vector.
std::optional<std::vector<char>> read_attribute(const std::string& path, const char* name) {
  for (;;) {
    ssize_t size = ::lgetxattr(path.c_str(), name, nullptr, 0);
    if (size < 0) return std::nullopt;
    std::vector<char> value(static_cast<size_t>(size));
    ssize_t got = ::lgetxattr(path.c_str(), name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<size_t>(got));
      return value;
    }
    // The value grew between the two calls; ask for its size again.
    if (errno != ERANGE) return std::nullopt;
  }
}

std::vector<std::string> attribute_names(const std::string& path) {
  std::vector<char> list;
  for (;;) {
    ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
    // Failure and a file without attributes look the same to the caller.
    if (size <= 0) return {};
    list.resize(static_cast<size_t>(size));
    ssize_t got = ::llistxattr(path.c_str(), list.data(), list.size());
    if (got >= 0) {
      list.resize(static_cast<size_t>(got));
      break;
    }
    if (errno != ERANGE) return {};
  }
  std::vector<std::string> names;
  for (size_t at = 0; at < list.size();) {
    // Names lie back to back, each ended by a NUL: after the six characters of `user.a`, the next
    // starts at 7.
    std::string name(list.data() + at);
    at += name.size() + 1;
    names.push_back(std::move(name));
  }
  return names;
}

void copy_user_attributes(const std::string& from, int to) {
  // The marks are tried by name, whether or not the listing shows them.
  std::vector<std::string> names(std::begin(kOriginMarks), std::end(kOriginMarks));
  for (auto& name : attribute_names(from)) {
    if (name.starts_with("user.") && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(std::move(name));
    }
  }
  for (const auto& name : names) {
    if (auto value = read_attribute(from, name.c_str())) {
      ::fsetxattr(to, name.c_str(), value->data(), value->size(), 0);
    }
  }
}

}  // namespace tkfd
