// Tells screen readers what changed between two trees, as the accessibility
// bus's object events, so that they need not poll.
#pragma once

#include <systemd/sd-bus.h>

#include "platform/access_tree.hpp"

namespace tuckfold::platform::atspi {

// Emits the events that take a listener from `before` to `after`: children
// removed and added, states (focus last), names, descriptions, texts,
// values, and announcements of live nodes' new names.
void emit_changes(sd_bus* bus, const access::Tree& before, const access::Tree& after);
// Tells a listener the window has just come: its activation, then focus on
// its focused control, so that a screen reader says both before any key.
void emit_window_shown(sd_bus* bus, const access::Tree& tree);

}  // namespace tuckfold::platform::atspi
