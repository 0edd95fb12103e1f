// Where the desktop portal lives on the session bus.
#pragma once

namespace tuckfold::platform {

inline constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

}  // namespace tuckfold::platform
