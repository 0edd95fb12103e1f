#include "platform/atspi_bus_address.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <cstdlib>
#include <string_view>

namespace tuckfold::platform {

namespace {
// The launcher answers at once when it runs; a session bus without it
// answers at once with an error.
constexpr std::chrono::seconds kAddressTimeout{3};
}  // namespace

std::optional<std::string> accessibility_bus_address() {
  if (const char* off = std::getenv("NO_AT_BRIDGE"); off && std::string_view(off) == "1") return std::nullopt;
  if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) return std::string(address);
  try {
    auto bus = sdbus::createSessionBusConnection();
    auto launcher = sdbus::createProxy(*bus, "org.a11y.Bus", "/org/a11y/bus");
    auto call = launcher->createMethodCall("org.a11y.Bus", "GetAddress");
    auto reply = launcher->callMethod(call, kAddressTimeout);
    std::string address;
    reply >> address;
    if (address.empty()) return std::nullopt;
    return address;
  } catch (const sdbus::Error&) {
    return std::nullopt;
  }
}

}  // namespace tuckfold::platform
