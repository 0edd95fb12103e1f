/*
 * Finds the name of the application the desktop would use for a file name, and hands files to a
 * desktop launcher. The lookup is a chain: probe files turn the name into a MIME type, xdg-mime
 * turns the type into a desktop entry id, and the data directories turn the id into a display
 * name. A step without an answer ends the chain with none. Launching is independent of the lookup
 * and reports failure as text.
 */
#include "lib/opens_with.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <future>
#include <system_error>
#include <vector>

#include "lib/private_directory.hpp"
#include "lib/run_program.hpp"
#include "lib/small_file.hpp"
#include "lib/white_space.hpp"
#include "tkfd/display_text.hpp"
#include "tkfd/error.hpp"
#include "tomledit/utf8.hpp"

namespace tuckfold {

namespace {

// Three runs of xdg-mime block the opening of a container; each is bounded.
constexpr std::chrono::milliseconds kLookupTimeout{3000};
// A launcher that keeps the application in the foreground has accepted the
// file by then; it is left running and the job reports success.
constexpr std::chrono::milliseconds kLaunchTimeout{15000};
// Desktop entries are small; a larger file is not one.
constexpr size_t kDesktopEntryLimit = 1 << 20;

// An existing directory is accepted, but O_EXCL makes an existing file a failure. The close comes
// first in the result so that the descriptor is released even after a short write.
bool write_probe(const std::string& directory, std::string_view name, std::string_view content) {
  if (::mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) return false;
  const std::string path = directory + "/" + std::string(name);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  return ::close(fd) == 0 && written;
}

// The order is the search order: the user's own directory comes first, so an entry there wins over
// a system one of the same id.
std::vector<std::string> data_directories() {
  std::vector<std::string> dirs;
  if (const char* home = std::getenv("XDG_DATA_HOME")) dirs.emplace_back(home);
  else if (const char* h = std::getenv("HOME")) dirs.push_back(std::string(h) + "/.local/share");
  const char* system = std::getenv("XDG_DATA_DIRS");
  std::string list = system && tomledit::is_valid_utf8(system) ? system : "/usr/local/share:/usr/share";
  size_t start = 0;
  // Empty parts are dropped: "/a::/b" gives "/a" and "/b". The last part sets `start` to one past
  // the size, which ends the loop.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) dirs.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return dirs;
}

// The Name= of the [Desktop Entry] group, skipping localized names.
std::optional<std::string> entry_name(const std::string& text) {
  bool in_entry = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = trim_ascii_space(text.substr(start, end - start));
    start = end + 1;
    if (line.starts_with("[")) {
      // Each group header sets this anew, so a Name= in a later group such as an action is not
      // mistaken for the application's.
      in_entry = line == "[Desktop Entry]";
    } else if (in_entry && line.starts_with("Name=")) {
      std::string value = trim_ascii_space(line.substr(5));
      if (!value.empty()) return value;
    }
  }
  return std::nullopt;
}

std::string exit_description(const ProgramRun& run) {
  if (run.signal) return "signal: " + std::to_string(run.signal);
  return "exit status: " + std::to_string(run.exit_status);
}

}  // namespace

std::optional<std::string> run_xdg_mime(const std::string& a, const std::string& b, const std::string& c) {
  RunLimits limits;
  limits.timeout = kLookupTimeout;
  const ProgramRun run = run_program({"xdg-mime", a, b, c}, limits);
  if (!run.succeeded() || !tomledit::is_valid_utf8(run.out)) return std::nullopt;
  std::string answer = trim_ascii_space(run.out);
  // An empty answer counts as none, so callers never go on with an empty type or id.
  if (answer.empty()) return std::nullopt;
  return answer;
}

std::optional<std::string> mime_type_for_name(std::string_view name) {
  // The name becomes the last component of the probe paths, so a separator in it would point to
  // another directory.
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
  auto probe = PrivateDirectory::create("tuckfold-probe-");
  if (!probe || !probe->check()) return std::nullopt;
  // Both probes must carry the same name, hence a directory for each.
  const std::string text = probe->path() + "/text";
  const std::string binary = probe->path() + "/binary";
  if (!write_probe(text, name, " ") || !write_probe(binary, name, std::string_view("\0\0\0\0", 4))) {
    return std::nullopt;
  }
  // The two questions are independent; asking both at once halves the wait
  // that opening a container has for them.
  auto ask_binary = [&] { return run_xdg_mime("query", "filetype", binary + "/" + std::string(name)); };
  std::future<std::optional<std::string>> binary_answer;
  try {
    binary_answer = std::async(std::launch::async, ask_binary);
  } catch (const std::system_error&) {
    // Without a second thread the question runs inside get() below, after the text one: slower,
    // but with the same answer. The lambda borrows `binary` and `name`, so get() has to come
    // before this function returns.
    binary_answer = std::async(std::launch::deferred, ask_binary);
  }
  const auto as_text = run_xdg_mime("query", "filetype", text + "/" + std::string(name));
  const auto as_binary = binary_answer.get();
  // One probe holds a space and the other four NUL bytes. If the answers differ, the content
  // decided the type and not the name, so the name alone gives none.
  if (!as_text || !as_binary || *as_text != *as_binary) return std::nullopt;
  return as_text;
}

std::optional<std::string> desktop_entry_name(std::string_view id) {
  if (id.empty() || id.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
  for (const std::string& dir : data_directories()) {
    auto text = read_small_file(dir + "/applications/" + std::string(id), kDesktopEntryLimit);
    // An entry that is unreadable, not UTF-8 or without a name does not end the search; the next
    // directory is tried.
    if (!text || !tomledit::is_valid_utf8(*text)) continue;
    if (auto name = entry_name(*text)) return name;
  }
  return std::nullopt;
}

std::optional<std::string> default_application_name(std::string_view payload_name) {
  const auto type = mime_type_for_name(payload_name);
  if (!type) return std::nullopt;
  const auto id = run_xdg_mime("query", "default", *type);
  if (!id) return std::nullopt;
  return desktop_entry_name(*id);
}

std::optional<std::string> open_with_desktop(const std::string& file) {
  // xdg-open speaks for every desktop; the others stand in where it is missing.
  const std::vector<std::vector<std::string>> launchers = {
      {"xdg-open", file}, {"gio", "open", file}, {"kde-open5", file}, {"kde-open", file}, {"exo-open", file}};
  RunLimits limits;
  limits.timeout = kLaunchTimeout;
  limits.kill_at_deadline = false;
  ProgramRun run;
  std::string command;
  for (const auto& argv : launchers) {
    command = argv[0];
    run = run_program(argv, limits);
    // Only a missing command moves on to the next one. A launcher that started and then failed
    // ends the loop, so the file is not handed over twice.
    if (run.spawn_error != ENOENT) break;
  }
  // This holds ENOENT when every launcher was missing, or another error that kept one from
  // starting. It is tested first because no program ran, so there is no exit to judge.
  if (run.spawn_error) return tkfd::IoError::from_errno(run.spawn_error).text();
  if (run.timed_out || run.exit_status == 0) return std::nullopt;
  // Reads, for example, "command 'xdg-open' did not execute successfully; exit status: 3",
  // followed by the launcher's stderr if it wrote more than white space.
  std::string text = "command '" + command + "' did not execute successfully; " + exit_description(run);
  const std::string err = trim_ascii_space(run.err);
  if (!err.empty()) text += "\ncommand stderr:\n" + err;
  return text;
}

std::string launch_failure(const std::string& file, const std::string& why) {
  // The file is named after the payload: shown like the payload's name.
  return tkfd::escape_name_for_display(tkfd::display_path(file)).str() +
         " was extracted, and the system would not open it: " + why;
}

}  // namespace tuckfold
