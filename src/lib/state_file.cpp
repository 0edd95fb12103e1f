#include "lib/state_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace tuckfold {

namespace {

constexpr const char* kAppFolder = "tuckfold-desktop";
constexpr const char* kLastFolder = "last-folder";
// A folder's path is far shorter; anything longer was not written by us.
constexpr size_t kStateFileLimit = 65536;

// Decodes the code point starting at `at`; returns its length, or 0 when the
// bytes there are not well-formed UTF-8.
size_t decode_utf8(std::string_view text, size_t at, char32_t& out) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    out = lead;
    return 1;
  }
  size_t length;
  char32_t min;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, min = 0x80, out = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, min = 0x800, out = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, min = 0x10000, out = lead & 0x07;
  else return 0;
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    out = (out << 6) | (byte(at + i) & 0x3F);
  }
  if (out < min || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) return 0;
  return length;
}

bool is_valid_utf8(std::string_view text) {
  char32_t c;
  for (size_t at = 0; at < text.size();) {
    const size_t length = decode_utf8(text, at, c);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// Unicode's White_Space property: line endings and every kind of space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Removes white space from the end of valid UTF-8 text.
std::string_view trim_end(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t c;
    if (decode_utf8(text, start, c) != end - start || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::optional<std::string> state_file_path() {
  auto directory = state_directory();
  if (!directory) return std::nullopt;
  return *directory + "/" + kAppFolder + "/" + kLastFolder;
}

// The whole file, when it is a regular file of a sensible size. A FIFO or a
// device put there is neither waited on nor read.
std::optional<std::string> read_small_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      if (got == 0) {
        text = std::move(bytes);
        break;
      }
      bytes.append(buffer, static_cast<size_t>(got));
      if (bytes.size() > kStateFileLimit) break;
    }
  }
  ::close(fd);
  return text;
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
  const auto text = read_small_file(*path);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  std::string folder(trim_end(*text));
  struct stat st {};
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return folder;
}

void remember_folder(const std::string& chosen_path) {
  const auto directory = state_directory();
  if (!directory) return;
  const auto parent = parent_of(chosen_path);
  if (!parent || !is_valid_utf8(*parent)) return;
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

}  // namespace tuckfold
