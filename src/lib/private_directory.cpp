#include "lib/private_directory.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace tuckfold {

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
  return PrivateDirectory(std::string(buffer.data()));
}

PrivateDirectory::PrivateDirectory(PrivateDirectory&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

PrivateDirectory& PrivateDirectory::operator=(PrivateDirectory&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

PrivateDirectory::~PrivateDirectory() { remove(); }

void PrivateDirectory::remove() noexcept {
  if (path_.empty()) return;
  // remove_all never follows a symbolic link out of the directory.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

}  // namespace tuckfold
