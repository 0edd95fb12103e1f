// Signals that ask a running command to stop.
#pragma once

#include <csignal>
#include <cstddef>

namespace tkfd_cli {

// Whether a command that stops on `signal` should install its handler for it.
bool should_handle(int signal);

// Routes the signals that ask a program to end (Ctrl-C, terminate, hang-up)
// to `handler` for as long as it lives, then puts the previous handlers
// back. A signal the program was started ignoring stays ignored (see
// should_handle). While the handler runs the other stop signals wait, and
// reads and writes it interrupts carry on afterwards.
class OnStopSignals {
 public:
  explicit OnStopSignals(void (*handler)(int));
  ~OnStopSignals();
  OnStopSignals(const OnStopSignals&) = delete;
  OnStopSignals& operator=(const OnStopSignals&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  static constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];
  struct sigaction previous_[kCount] {};
  bool installed_[kCount] = {};
};

}  // namespace tkfd_cli
