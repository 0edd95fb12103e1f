#include "lib/private_directory.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "tkfd/display_text.hpp"

namespace tuckfold {

namespace {

// Nothing this program puts in a private directory nests deeper (the type
// lookup's probe has one level of folders); the bound keeps removal finite
// whatever someone else put there.
constexpr int kRemovalDepth = 8;

bool is_private(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

// Deletes everything inside the directory open as `fd`, relative to it, so
// no link or renamed folder can send the removal elsewhere. Closes `fd`.
void remove_contents(int fd, int depth) {
  DIR* listing = ::fdopendir(fd);
  if (!listing) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  for (const std::string& name : names) {
    if (::unlinkat(fd, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM) || depth >= kRemovalDepth) continue;
    const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    remove_contents(sub, depth + 1);
    ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
  ::closedir(listing);
}

}  // namespace

tkfd::Result<PrivateDirectory> PrivateDirectory::create(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  // Absolute, so a path inside it never reads as an option to a program.
  if (base[0] != '/') {
    char* resolved = ::realpath(base.c_str(), nullptr);
    if (!resolved) return tkfd::IoError::from_errno(errno);
    base = resolved;
    std::free(resolved);
  }
  std::string pattern = base + "/" + prefix + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp picks from letters and digits and creates the directory 0700.
  if (!::mkdtemp(buffer.data())) return tkfd::IoError::from_errno(errno);
  std::string path(buffer.data());
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return tkfd::IoError::from_errno(errno).at_path(path);
  tkfd::File directory = tkfd::File::adopt(fd);
  struct stat st;
  // Swapped already, between its creation and the open: not ours to use.
  if (::fstat(fd, &st) != 0 || !is_private(st)) {
    return tkfd::IoError::custom(tkfd::IoKind::PermissionDenied,
                                 tkfd::display_path(path) + " was replaced by another user as soon as it was made");
  }
  return PrivateDirectory(std::move(path), std::move(directory), st.st_dev, st.st_ino);
}

tkfd::Result<void> PrivateDirectory::check() const {
  struct stat st;
  if (::lstat(path_.c_str(), &st) == 0 && is_private(st) && st.st_dev == device_ && st.st_ino == inode_) return {};
  return tkfd::IoError::custom(tkfd::IoKind::PermissionDenied,
                               tkfd::display_path(path_) +
                                   " is no longer the private folder this program made (it was moved, replaced or "
                                   "opened to others)");
}

PrivateDirectory::PrivateDirectory(PrivateDirectory&& other) noexcept
    : path_(std::move(other.path_)),
      directory_(std::move(other.directory_)),
      device_(other.device_),
      inode_(other.inode_) {
  other.path_.clear();
}

PrivateDirectory& PrivateDirectory::operator=(PrivateDirectory&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    directory_ = std::move(other.directory_);
    device_ = other.device_;
    inode_ = other.inode_;
    other.path_.clear();
  }
  return *this;
}

PrivateDirectory::~PrivateDirectory() { remove(); }

void PrivateDirectory::remove() noexcept {
  if (path_.empty()) return;
  const int fd = ::dup(directory_.fd());
  if (fd >= 0) remove_contents(fd, 0);
  directory_ = tkfd::File();
  // The now empty directory goes by name only while that name is still it;
  // whatever someone else put at the path stays.
  const std::string_view path = path_;
  const size_t slash = path.rfind('/');
  const std::string parent(slash == 0 ? std::string_view("/") : path.substr(0, slash));
  const std::string name(path.substr(slash + 1));
  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd >= 0) {
    struct stat st;
    if (::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == device_ &&
        st.st_ino == inode_) {
      ::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR);
    }
    ::close(parent_fd);
  }
  path_.clear();
}

}  // namespace tuckfold
