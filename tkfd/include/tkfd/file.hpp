// An open file descriptor that is either owned (closed on destruction) or
// lent (the caller keeps it open), with exact reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tkfd/result.hpp"

namespace tkfd {

class File {
 public:
  File() = default;
  // Takes ownership: the descriptor is closed when the File is destroyed.
  static File adopt(int fd) { return File(fd, true); }
  // Borrows: the descriptor stays open after the File is gone.
  static File lend(int fd) { return File(fd, false); }
  // Opens a regular file for reading. Anything else (a named pipe, a device,
  // a socket, a directory) is refused without waiting on it.
  static Result<File> open_read(const std::string& path);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  bool owns() const { return owned_; }
  // Gives up ownership without closing; the File becomes empty.
  int release();
  // A File that lends this one's descriptor.
  File borrow() const { return lend(fd_); }

  // One read of at most `size` bytes (0 at end of file); EINTR is retried.
  Result<size_t> read_some(void* buffer, size_t size);
  // Exactly `size` bytes, or "failed to fill whole buffer" at end of file.
  Result<void> read_exact(void* buffer, size_t size);
  // All of `size` bytes, or "failed to write whole buffer" when nothing is taken.
  Result<void> write_all(const void* buffer, size_t size);
  // The positioned forms leave the file position alone, so several readers
  // can share one descriptor. One read of at most `size` bytes at `offset`
  // (0 at end of file); EINTR is retried.
  Result<size_t> read_at(void* buffer, size_t size, uint64_t offset) const;
  // All of `size` bytes at `offset`, or "failed to write whole buffer" when nothing is taken.
  Result<void> write_at(const void* buffer, size_t size, uint64_t offset) const;
  // lseek with SEEK_SET / SEEK_CUR / SEEK_END; returns the new position.
  Result<uint64_t> seek(int64_t offset, int whence);

 private:
  File(int fd, bool owned) : fd_(fd), owned_(owned) {}
  void close_if_owned();

  int fd_ = -1;
  bool owned_ = false;
};

}  // namespace tkfd
