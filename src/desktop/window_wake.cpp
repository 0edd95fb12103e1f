#include "desktop/window_wake.hpp"

namespace tuckfold::ui {

namespace {

std::function<void()> g_wake;

}  // namespace

void set_waker(std::function<void()> wake) { g_wake = std::move(wake); }

void wake_window() {
  if (g_wake) g_wake();
}

}  // namespace tuckfold::ui
