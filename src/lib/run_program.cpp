#include "lib/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>

#include "lib/worker.hpp"

extern char** environ;

namespace tuckfold {

namespace {

struct Pipe {
  int read = -1, write = -1;
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

// The two output streams of a program, and where what they say goes.
struct Streams {
  pollfd fds[2];
  std::string* sinks[2] = {nullptr, nullptr};  // null: read and dropped
  size_t bound = 0;                            // bytes kept per sink
  bool open() const { return fds[0].fd >= 0 || fds[1].fd >= 0; }
};

// Reads whatever the streams say until both end or, when given, the
// deadline passes; false at the deadline. Output past the bound is read and
// dropped, so the program never blocks on a full pipe. Ended streams are
// closed and marked -1.
bool pump(Streams& s, std::optional<std::chrono::steady_clock::time_point> deadline) {
  char buffer[4096];
  while (s.open()) {
    int wait_ms = -1;
    if (deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      wait_ms = static_cast<int>(std::min<long long>(left.count(), 60 * 1000));
    }
    const int ready = ::poll(s.fds, 2, wait_ms);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      pollfd& p = s.fds[i];
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(p.fd);
        p.fd = -1;
        continue;
      }
      if (std::string* sink = s.sinks[i]) {
        const size_t room = s.bound - std::min(s.bound, sink->size());
        sink->append(buffer, std::min(room, static_cast<size_t>(n)));
      }
    }
  }
  // A failed poll leaves nothing more to read.
  for (pollfd& p : s.fds) {
    if (p.fd >= 0) ::close(p.fd);
    p.fd = -1;
  }
  return true;
}

void record_status(ProgramRun& run, int status) {
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
}

// Starts `argv[0]` through PATH in its own process group, with standard
// input from /dev/null and its output into the pipes' write ends, which are
// closed here once the child has them. -1, with the cause in `run`, when it
// could not be started.
pid_t spawn(const std::vector<std::string>& argv, Pipe& out, Pipe& err, ProgramRun& run) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group, so that a timeout ends whatever it started too,
  // and no signal blocked, whatever the calling thread blocks.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out.write);
  ::close(err.write);
  out.write = err.write = -1;
  if (spawned != 0) {
    run.spawn_error = spawned;
    return -1;
  }
  return pid;
}

// After the output: waits for the program's end until the deadline, then
// kills it or leaves it to a reaper that keeps draining what is still open.
void finish(pid_t pid, Streams& streams, bool output_ended, std::chrono::steady_clock::time_point deadline,
            const RunLimits& limits, ProgramRun& run) {
  int status = 0;
  if (output_ended) {
    // Both streams closed; the program is ending, but give it the same deadline.
    for (;;) {
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        record_status(run, status);
        return;
      }
      if (done < 0 && errno != EINTR) return;
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  run.timed_out = true;
  if (limits.kill_at_deadline) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    record_status(run, status);
    return;
  }
  // Left running: the reaper keeps draining its output, so a write never
  // kills it with SIGPIPE, and reaps it whenever it ends. It owns the
  // streams still open.
  Streams left = streams;
  left.sinks[0] = left.sinks[1] = nullptr;
  streams.fds[0].fd = streams.fds[1].fd = -1;
  run_unwaited([pid, left]() mutable {
    pump(left, std::nullopt);
    int ignored;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
  });
}

}  // namespace

ProgramRun run_program(const std::vector<std::string>& argv, const RunLimits& limits) {
  ProgramRun run;
  Pipe out, err;
  if (argv.empty() || !out.open() || !err.open()) {
    run.spawn_error = argv.empty() ? EINVAL : errno;
    return run;
  }
  const pid_t pid = spawn(argv, out, err, run);
  if (pid < 0) return run;
  // The streams are the pump's from here on: it closes them as they end.
  Streams streams{{{out.read, POLLIN, 0}, {err.read, POLLIN, 0}}, {&run.out, &run.err}, limits.capture_bytes};
  out.read = err.read = -1;
  const auto deadline = std::chrono::steady_clock::now() + limits.timeout;
  const bool ended = pump(streams, deadline);
  finish(pid, streams, ended, deadline, limits, run);
  for (pollfd& p : streams.fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
  return run;
}

}  // namespace tuckfold
