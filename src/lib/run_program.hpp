// Running a desktop tool: an argument vector (never a shell, so no word of
// it can change what is run), output captured up to a bound, and a time
// limit so a tool that hangs cannot hold the caller forever.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tuckfold {

struct ProgramRun {
  int spawn_error = 0;      // errno when the program could not be started
  bool timed_out = false;   // still running at the deadline
  int exit_status = -1;     // from a normal exit, else -1
  int signal = 0;           // the signal that ended it, if any
  std::string out, err;     // captured, each cut at the capture bound
  bool succeeded() const { return spawn_error == 0 && !timed_out && exit_status == 0; }
};

struct RunLimits {
  std::chrono::milliseconds timeout{5000};
  size_t capture_bytes = 65536;
  // At the deadline: kill the program (true), or leave it running and reap it
  // in the background (false), for launchers that keep the application in
  // the foreground.
  bool kill_at_deadline = true;
};

// Runs `argv[0]`, found through PATH, with standard input from /dev/null.
ProgramRun run_program(const std::vector<std::string>& argv, const RunLimits& limits = {});

}  // namespace tuckfold
