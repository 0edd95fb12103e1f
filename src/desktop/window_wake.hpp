// How another thread asks an idle window for a frame: workers (extractions,
// saves, dialogs, lookups) and followers of the desktop call wake_window()
// after they deliver something the next frame must see.
#pragma once

#include <functional>

namespace tuckfold::ui {

// Set once by the window shell before any thread that wakes it exists.
void set_waker(std::function<void()> wake);
// May be called from any thread; does nothing before a waker is set.
void wake_window();

}  // namespace tuckfold::ui
