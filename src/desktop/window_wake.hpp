// How another thread asks an idle window for a frame: workers (extractions,
// saves, dialogs, lookups) and followers of the desktop call wake_window()
// after they deliver something the next frame must see.
#pragma once

#include "lib/worker.hpp"

namespace tuckfold::ui {

// Set by the window shell before any thread that wakes it exists. A plain
// function, not a closure: workers may call it while the program ends.
void set_waker(Waker wake);
// Before the shell goes away: later calls of wake_window do nothing.
void stop_waking();
// May be called from any thread, at any time; does nothing without a waker.
void wake_window();

}  // namespace tuckfold::ui
