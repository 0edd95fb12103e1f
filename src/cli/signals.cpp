/*
 * Installs stop-signal handlers for a scope and restores the previous ones afterwards. For staged
 * writes, the first signal sets a shared request that the writer polls through request(), and a
 * later one tries to abandon the staged file and exit.
 */
#include "signals.hpp"

#include <cstring>
#include <unistd.h>

#include "commands.hpp"
#include "tkfd/staged.hpp"

namespace tkfd_cli {

// A hang-up or terminate signal that the program was started ignoring (as
// nohup does) stays ignored. Ctrl-C is always taken as a request to stop.
bool should_handle(int signal) {
  if (signal == SIGINT) return true;
  struct sigaction current {};
  // If the current action cannot be read, the signal counts as one to handle.
  return ::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_IGN;
}

OnStopSignals::OnStopSignals(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kCount; ++i) {
    // Remembers success per signal, so the destructor restores only handlers that were really
    // replaced.
    if (should_handle(kSignals[i])) installed_[i] = ::sigaction(kSignals[i], &action, &previous_[i]) == 0;
  }
}

OnStopSignals::~OnStopSignals() {
  for (size_t i = 0; i < kCount; ++i) {
    if (installed_[i]) ::sigaction(kSignals[i], &previous_[i], nullptr);
  }
}

namespace {

tkfd::StopRequest g_write_stop;
const char* g_stopped_message = "";

extern "C" void stop_write(int) {
  if (!g_write_stop.requested()) {
    g_write_stop.request();
    return;
  }
  if (!tkfd::abandon_staged_files()) return;
  // Uses write and _exit because printf and exit are not safe inside a signal handler.
  ssize_t ignored = ::write(STDERR_FILENO, g_stopped_message, std::strlen(g_stopped_message));
  (void)ignored;
  ::_exit(kFailure);
}

void (*remember_message(const char* message))(int) {
  g_stopped_message = message;
  return stop_write;
}

}  // namespace

StopWriteOnSignals::StopWriteOnSignals(const char* stopped_message) : signals_(remember_message(stopped_message)) {}

const tkfd::StopRequest* StopWriteOnSignals::request() const { return &g_write_stop; }

}  // namespace tkfd_cli
