// Shared helpers for tests: scratch folders, files and running real tools.
#pragma once

#include <string>

namespace test {

// A fresh folder under TMPDIR, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool exists(const std::string& path);

// Runs a shell command; returns its exit status and fills `output` with stdout+stderr.
int run(const std::string& command, std::string* output = nullptr);
// Quotes a word for the shell.
std::string sh(const std::string& word);
// Whether a program is on PATH.
bool have(const std::string& program);

// Names of the entries of a folder (without . and ..), sorted.
std::string list_dir(const std::string& path);

}  // namespace test
