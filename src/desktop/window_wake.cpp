#include "desktop/window_wake.hpp"

#include <atomic>

namespace tuckfold::ui {

namespace {

// Trivially destructible, so it is still there for a worker that calls it
// while the program's globals are torn down.
std::atomic<Waker> g_wake{nullptr};

}  // namespace

void set_waker(Waker wake) { g_wake.store(wake, std::memory_order_release); }

void stop_waking() { g_wake.store(nullptr, std::memory_order_release); }

void wake_window() {
  if (Waker wake = g_wake.load(std::memory_order_acquire)) wake();
}

}  // namespace tuckfold::ui
