// Signals that ask a running command to stop.
#pragma once

namespace tkfd_cli {

// Whether a command that stops on `signal` should install its handler for it.
bool should_handle(int signal);

}  // namespace tkfd_cli
