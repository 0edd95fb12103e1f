#include "signals.hpp"

namespace tkfd_cli {

// A hang-up or terminate signal that the program was started ignoring (as
// nohup does) stays ignored. Ctrl-C is always taken as a request to stop.
bool should_handle(int signal) {
  if (signal == SIGINT) return true;
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_IGN;
}

OnStopSignals::OnStopSignals(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kCount; ++i) {
    if (should_handle(kSignals[i])) installed_[i] = ::sigaction(kSignals[i], &action, &previous_[i]) == 0;
  }
}

OnStopSignals::~OnStopSignals() {
  for (size_t i = 0; i < kCount; ++i) {
    if (installed_[i]) ::sigaction(kSignals[i], &previous_[i], nullptr);
  }
}

}  // namespace tkfd_cli
