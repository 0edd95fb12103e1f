// The desktop's light or dark appearance, read from the settings portal on
// the session bus. Every failure is silent and gives Neither.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace tuckfold::platform {

// The codes are the toolkit's theme preference codes.
enum class SchemeChoice : uint8_t { Dark = 0, Light = 1, Neither = 2 };

// The longest the start-up read may keep the window from appearing.
constexpr std::chrono::milliseconds kSchemeReadLimit{2000};

// Asks the portal once. Returns after at most `limit`, also on a bus that
// accepts the connection and then never answers.
SchemeChoice read_colour_scheme(std::chrono::milliseconds limit = kSchemeReadLimit);

// Starts a detached thread with a bus connection of its own that calls
// `apply` (from that thread) with every change of the colour scheme the
// desktop announces. The thread ends when the bus goes away; without a bus
// it ends at once.
void start_colour_scheme_follower(std::function<void(SchemeChoice)> apply);

}  // namespace tuckfold::platform
