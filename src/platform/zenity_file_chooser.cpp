// zenity's file chooser, for desktops without a portal. It is started with an
// argument vector: the proposed name comes from a container and never meets
// a shell.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/file_chooser.hpp"

extern char** environ;

namespace tuckfold::platform {

namespace {

// zenity prints one path; more than this is not an answer.
constexpr size_t kOutputLimit = 65536;
constexpr int kChosen = 0;

std::vector<std::string> zenity_arguments(const ChooserRequest& request) {
  std::vector<std::string> arguments = {"zenity", "--file-selection", "--title=" + request.title};
  if (request.save) {
    arguments.push_back("--save");
    arguments.push_back("--confirm-overwrite");
  }
  // zenity starts in the folder of --filename, and offers its last part as
  // the name when saving; a trailing slash names the folder alone.
  std::string start;
  if (request.folder) start = *request.folder + "/";
  if (request.save && request.proposed_name) start += *request.proposed_name;
  if (!start.empty()) arguments.push_back("--filename=" + start);
  for (const FileFilter& filter : request.filters) {
    std::string patterns;
    for (const std::string& pattern : filter.patterns) patterns += (patterns.empty() ? "" : " ") + pattern;
    arguments.push_back("--file-filter=" + filter.name + " | " + patterns);
  }
  return arguments;
}

}  // namespace

std::optional<std::optional<std::string>> zenity_choose_file(const ChooserRequest& request) {
  std::vector<std::string> arguments = zenity_arguments(request);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // GTK's warnings are not this program's to print.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return std::nullopt;
  }

  std::string output;
  bool too_long = false;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (output.size() + static_cast<size_t>(got) > kOutputLimit) too_long = true;
    if (!too_long) output.append(buffer, static_cast<size_t>(got));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != kChosen || too_long) return std::optional<std::string>();
  if (!output.empty() && output.back() == '\n') output.pop_back();
  if (output.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(output));
}

}  // namespace tuckfold::platform
