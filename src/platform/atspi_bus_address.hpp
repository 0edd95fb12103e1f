// Where the desktop's accessibility bus is, asked of the session bus.
#pragma once

#include <optional>
#include <string>

namespace tuckfold::platform {

// The accessibility bus's address: AT_SPI_BUS_ADDRESS when set, else the
// answer of org.a11y.Bus.GetAddress on the session bus; none when
// NO_AT_BRIDGE=1 or nothing answers.
std::optional<std::string> accessibility_bus_address();

}  // namespace tuckfold::platform
