// A directory only this user can enter, removed with its contents when the
// owning object goes away.
#pragma once

#include <string>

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

 private:
  explicit PrivateDirectory(std::string path) : path_(std::move(path)) {}
  void remove() noexcept;
  std::string path_;  // empty once moved from
};

}  // namespace tuckfold
