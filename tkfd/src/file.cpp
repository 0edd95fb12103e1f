#include "tkfd/file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tkfd {

namespace {

// Only regular files are read. A directory keeps the system's own error,
// which is what reading one would have given.
std::optional<IoError> refusal_of(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return IoError::from_errno(EISDIR);
  return IoError::not_a_regular_file(st.st_mode);
}

}  // namespace

Result<File> File::open_read(const std::string& path) {
  // Looked at before opening, because opening a device can have effects of
  // its own, and opening a named pipe waits for a writer.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return IoError::from_errno(errno);
  if (auto refused = refusal_of(st)) return *refused;
  // Something else may take the name in between: never wait in open(), and
  // judge what was actually opened.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return IoError::from_errno(errno);
  File file = adopt(fd);
  if (::fstat(fd, &st) != 0) return IoError::from_errno(errno);
  if (auto refused = refusal_of(st)) return *refused;
  // Reads of a regular file never wait anyway; the flag goes for tidiness.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

File::File(File&& other) noexcept : fd_(other.fd_), owned_(other.owned_) {
  other.fd_ = -1;
  other.owned_ = false;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close_if_owned();
    fd_ = other.fd_;
    owned_ = other.owned_;
    other.fd_ = -1;
    other.owned_ = false;
  }
  return *this;
}

File::~File() { close_if_owned(); }

void File::close_if_owned() {
  if (owned_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
  owned_ = false;
}

int File::release() {
  int fd = fd_;
  fd_ = -1;
  owned_ = false;
  return fd;
}

Result<size_t> File::read_some(void* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return IoError::from_errno(errno);
  }
}

Result<void> File::read_exact(void* buffer, size_t size) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    TKFD_ASSIGN_OR_RETURN(const size_t n, read_some(p, size));
    if (n == 0) return IoError::unexpected_eof();
    p += n;
    size -= n;
  }
  return {};
}

Result<void> File::write_all(const void* buffer, size_t size) {
  auto* p = static_cast<const unsigned char*>(buffer);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return IoError::from_errno(errno);
    }
    if (n == 0) return IoError::write_zero();
    p += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

Result<size_t> File::read_at(void* buffer, size_t size, uint64_t offset) const {
  for (;;) {
    ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return IoError::from_errno(errno);
  }
}

Result<void> File::write_at(const void* buffer, size_t size, uint64_t offset) const {
  auto* p = static_cast<const unsigned char*>(buffer);
  while (size > 0) {
    ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return IoError::from_errno(errno);
    }
    if (n == 0) return IoError::write_zero();
    p += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return {};
}

Result<uint64_t> File::seek(int64_t offset, int whence) {
  off_t pos = ::lseek(fd_, offset, whence);
  if (pos < 0) return IoError::from_errno(errno);
  return static_cast<uint64_t>(pos);
}

}  // namespace tkfd
