// Signals that ask a running command to stop.
#pragma once

#include <csignal>
#include <cstddef>

#include "tkfd/stop_request.hpp"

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

// For a command that writes a staged file: the first stop signal asks the
// write to stop, as the window's "Cancel" does, and the write drops its
// half-written file at its next piece and reports. A second signal does not
// wait for that: it removes the staged file, writes `stopped_message` to
// standard error and ends the program; unless the file is already going into
// place, which is let finish, and the command reports what happened. One at
// a time: the stop request and the message are the program's own.
class StopWriteOnSignals {
 public:
  // `stopped_message` outlives this object (a literal).
  explicit StopWriteOnSignals(const char* stopped_message);
  StopWriteOnSignals(const StopWriteOnSignals&) = delete;
  StopWriteOnSignals& operator=(const StopWriteOnSignals&) = delete;

  const tkfd::StopRequest* request() const;

 private:
  // Installed last: no signal arrives before the message is in place.
  OnStopSignals signals_;
};

}  // namespace tkfd_cli
