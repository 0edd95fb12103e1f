// Answers the accessibility bus's method calls on the application object and
// on every node of the served tree, from that tree alone.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/access_tree.hpp"

namespace tuckfold::platform::atspi {

struct Served {
  const access::Tree* tree = nullptr;  // never null once serving
  std::string own_name;                // our unique name on the bus
  std::string desktop_name = "";       // the registry's desktop, our parent
  std::string desktop_path = "/org/a11y/atspi/null";
  int32_t application_id = 0;
  std::function<void(access::Request)> request;
};

// Replies to `call`; returns what an sd-bus object callback returns.
int answer(sd_bus_message* call, Served& served);

}  // namespace tuckfold::platform::atspi
