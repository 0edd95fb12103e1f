// A directory only this user can enter, removed with its contents when the
// owning object goes away.
#pragma once

#include <cstdint>
#include <string>

#include "tkfd/file.hpp"
#include "tkfd/result.hpp"

namespace tuckfold {

class PrivateDirectory {
 public:
  // "{prefix}" plus 6 random letters and digits in the system's temporary
  // directory (TMPDIR, else /tmp), mode 0700.
  static tkfd::Result<PrivateDirectory> create(const std::string& prefix);

  PrivateDirectory(PrivateDirectory&& other) noexcept;
  PrivateDirectory& operator=(PrivateDirectory&& other) noexcept;
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  ~PrivateDirectory();

  const std::string& path() const { return path_; }

  // Whether path() still leads to the directory created: the same one, not
  // a link, owned by this user and still 0700. In a temporary directory that
  // others may write to and that lacks the sticky bit, another user can
  // rename it and put something of theirs in its place; whoever writes into
  // path() asks this first.
  tkfd::Result<void> check() const;

 private:
  PrivateDirectory(std::string path, tkfd::File directory, uint64_t device, uint64_t inode)
      : path_(std::move(path)), directory_(std::move(directory)), device_(device), inode_(inode) {}
  void remove() noexcept;
  std::string path_;  // empty once moved from
  // Held open from creation on, so removal empties this directory and no
  // other, wherever its path leads by then.
  tkfd::File directory_;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
};

}  // namespace tuckfold
