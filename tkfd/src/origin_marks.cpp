/*
 * Detects and copies the extended attributes listed in kOriginMarks; the direct calls act on a
 * symbolic link itself, not its target.
 */
#include "tkfd/origin_marks.hpp"

#include <sys/xattr.h>

#include "extended_attributes.hpp"

namespace tkfd {

bool has_origin_marks(const std::string& path) {
  for (const char* name : kOriginMarks) {
    // Size 0 asks only for the value's length, so an empty attribute counts too.
    if (::lgetxattr(path.c_str(), name, nullptr, 0) >= 0) return true;
  }
  return false;
}

bool copy_origin_marks(const std::string& from, const std::string& to) {
  bool copied = false;
  for (const char* name : kOriginMarks) {
    auto value = read_attribute(from, name);
    if (!value) continue;
    if (::lsetxattr(to.c_str(), name, value->data(), value->size(), 0) == 0) copied = true;
  }
  return copied;
}

}  // namespace tkfd
