// The origin marks: extended attributes recording where a file came from,
// which a file made from another one carries on.
#pragma once

#include <string>

namespace tkfd {

// The origin marks, always handled in this order.
inline constexpr const char* kOriginMarks[] = {"user.xdg.origin.url", "user.xdg.referrer.url"};

// Whether either mark can be read from `path` itself (a symbolic link is not followed).
bool has_origin_marks(const std::string& path);
// Copies each present mark of `from` onto `to`, neither following a symbolic
// link. True when at least one mark was set.
bool copy_origin_marks(const std::string& from, const std::string& to);

}  // namespace tkfd
