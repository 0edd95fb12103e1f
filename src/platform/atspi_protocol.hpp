// The AT-SPI names and numbers the bridge speaks: object paths, interface
// names, and the protocol's role and state numbers for the tree's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/access_tree.hpp"

namespace tuckfold::platform::atspi {

inline constexpr const char* kAccessiblePrefix = "/org/a11y/atspi/accessible";
inline constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
inline constexpr const char* kCachePath = "/org/a11y/atspi/cache";
inline constexpr const char* kNullPath = "/org/a11y/atspi/null";
inline constexpr const char* kRegistry = "org.a11y.atspi.Registry";
inline constexpr const char* kSocket = "org.a11y.atspi.Socket";
inline constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
inline constexpr const char* kApplication = "org.a11y.atspi.Application";
inline constexpr const char* kComponent = "org.a11y.atspi.Component";
inline constexpr const char* kAction = "org.a11y.atspi.Action";
inline constexpr const char* kText = "org.a11y.atspi.Text";
inline constexpr const char* kEditableText = "org.a11y.atspi.EditableText";
inline constexpr const char* kValue = "org.a11y.atspi.Value";
inline constexpr const char* kEventObject = "org.a11y.atspi.Event.Object";
inline constexpr const char* kEventWindow = "org.a11y.atspi.Event.Window";
inline constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// Role numbers of the application object above the frame.
inline constexpr uint32_t kApplicationRole = 75;

uint32_t role_number(access::Role role);
std::string_view role_name(access::Role role);
// The protocol's state number, and its name in StateChanged events.
uint32_t state_number(access::State state);
std::string_view state_event_name(access::State state);

// The object path of a node, and the node id a path names (none for the
// root or a path that is not a node's).
std::string node_path(access::NodeId id);
std::optional<access::NodeId> node_of_path(std::string_view path);

}  // namespace tuckfold::platform::atspi
