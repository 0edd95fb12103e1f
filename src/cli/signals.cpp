#include "signals.hpp"

#include <csignal>

namespace tkfd_cli {

// A hang-up or terminate signal that the program was started ignoring (as
// nohup does) stays ignored. Ctrl-C is always taken as a request to stop.
bool should_handle(int signal) {
  if (signal == SIGINT) return true;
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_IGN;
}

}  // namespace tkfd_cli
