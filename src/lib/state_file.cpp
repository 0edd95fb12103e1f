#include "lib/state_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <random>
#include <string_view>

#include "lib/small_file.hpp"
#include "lib/white_space.hpp"
#include "tomledit/utf8.hpp"

namespace tuckfold {

namespace {

constexpr const char* kAppFolder = "tuckfold-desktop";
constexpr const char* kLastFolder = "last-folder";
constexpr const char* kWindowFile = "window-size";
constexpr const char* kMaximised = "maximised";
// ".tmp" and this many random characters name a file being written.
constexpr int kTempNameCharacters = 6;
constexpr int kTempNameAttempts = 16;
// A folder's path is far shorter; anything longer was not written by us.
constexpr size_t kStateFileLimit = 65536;

std::optional<std::string> state_file_path(const char* name = kLastFolder) {
  auto directory = state_directory();
  if (!directory) return std::nullopt;
  return *directory + "/" + kAppFolder + "/" + name;
}

bool make_directories(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder part of a path; none for a path that is a root or a bare name.
std::optional<std::string> parent_of(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || path == "/") return std::nullopt;
  if (slash == 0) return std::string("/");
  std::string parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  return parent;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

// A whole number in range at the start of `text`, which then begins after it.
std::optional<int> take_side(std::string_view& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() || value < kLeastWindowSide || value > kMostWindowSide)
    return std::nullopt;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return value;
}

// Writes `bytes` as the file `name` in the folder `directory`: into a new
// temporary file there first, renamed over `name` once complete, both
// relative to the folder's descriptor, so that a folder swapped for a link
// on the way is never written through.
void replace_file_in(const std::string& directory, const char* name, std::string_view bytes) {
  const int folder = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<size_t> pick(0, kLetters.size() - 1);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < kTempNameAttempts && fd < 0; ++attempt) {
    temp = ".tmp";
    for (int i = 0; i < kTempNameCharacters; ++i) temp += kLetters[pick(random)];
    fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd >= 0) {
    const bool written = write_all(fd, bytes);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::renameat(folder, temp.c_str(), folder, name) != 0) ::unlinkat(folder, temp.c_str(), 0);
  }
  ::close(folder);
}

}  // namespace

std::optional<std::string> state_directory() {
  const char* state_home = std::getenv("XDG_STATE_HOME");
  if (state_home && state_home[0] == '/') return std::string(state_home);
  // An empty HOME would put the state folder under whatever the current
  // directory happens to be.
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  std::string directory = home;
  if (directory.back() != '/') directory += '/';
  return directory + ".local/state";
}

std::optional<std::string> read_last_folder() {
  const auto path = state_file_path();
  if (!path) return std::nullopt;
  const auto text = read_small_file(*path, kStateFileLimit);
  if (!text || !tomledit::is_valid_utf8(*text)) return std::nullopt;
  std::string folder(trim_white_space_end(*text));
  struct stat st {};
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return folder;
}

void remember_folder(const std::string& chosen_path) {
  const auto directory = state_directory();
  if (!directory) return;
  const auto parent = parent_of(chosen_path);
  if (!parent || !tomledit::is_valid_utf8(*parent)) return;
  const std::string app_folder = *directory + "/" + kAppFolder;
  if (!make_directories(app_folder)) return;
  const std::string path = app_folder + "/" + kLastFolder;
  // Unlinking first and then creating exclusively means a symbolic link left
  // in its place is replaced, and whatever it points at is never written.
  ::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return;
  write_all(fd, *parent);
  ::close(fd);
}

std::optional<WindowSize> read_window_size() {
  const auto path = state_file_path(kWindowFile);
  if (!path) return std::nullopt;
  const auto text = read_small_file(*path, kStateFileLimit);
  if (!text) return std::nullopt;
  std::string_view rest = trim_white_space_end(*text);
  WindowSize size;
  const auto width = take_side(rest);
  if (!width || !rest.starts_with(' ')) return std::nullopt;
  rest.remove_prefix(1);
  const auto height = take_side(rest);
  if (!height) return std::nullopt;
  size.width = *width;
  size.height = *height;
  if (rest == std::string(" ") + kMaximised) size.maximised = true;
  else if (!rest.empty()) return std::nullopt;
  return size;
}

void remember_window_size(const WindowSize& size) {
  const auto in_range = [](int side) { return side >= kLeastWindowSide && side <= kMostWindowSide; };
  if (!in_range(size.width) || !in_range(size.height)) return;
  const auto directory = state_directory();
  if (!directory) return;
  const std::string app_folder = *directory + "/" + kAppFolder;
  if (!make_directories(app_folder)) return;
  std::string line = std::to_string(size.width) + " " + std::to_string(size.height);
  if (size.maximised) line += std::string(" ") + kMaximised;
  replace_file_in(app_folder, kWindowFile, line);
}

}  // namespace tuckfold
