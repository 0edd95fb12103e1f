// Shared helpers for tests: scratch folders, files and running real tools.
#pragma once

#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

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
// The start of a shell command that runs the rest of it on a new Xvfb screen
// of `size` ("1000x700"), ending the server with it.
std::string on_fresh_screen(const std::string& size);

// Starts a program with an argument vector (no shell), in `cwd`, with
// standard output and error going to the file `log`, and `ignored` signals
// ignored from the start (as nohup does with SIGHUP).
pid_t start(const std::vector<std::string>& argv, const std::string& cwd, const std::string& log,
            const std::vector<int>& ignored = {});
// Waits for a started program: its exit status, or 128 + the signal that ended it.
int finish(pid_t pid);
// Waits until `ready` holds, checking every 10 ms for at most `seconds`.
template <class F>
bool wait_until(F ready, double seconds = 30);

// The size of the staged temporary file in a folder, or -1 when there is
// none: a named one (".tmp" and six characters), or an unnamed one that a
// process of this user holds open there.
long long staged_size(const std::string& dir);

// Names of the entries of a folder (without . and ..), sorted.
std::set<std::string> dir_entries(const std::string& path);
// The same names joined by single spaces.
std::string list_dir(const std::string& path);

void sleep_briefly();

// `n` bytes that do not compress, the same in every run.
std::string random_bytes(size_t n);

// Sets the process's umask for one scope and puts the old one back after.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(old_); }
  UmaskGuard(const UmaskGuard&) = delete;
  UmaskGuard& operator=(const UmaskGuard&) = delete;

 private:
  mode_t old_;
};

template <class F>
bool wait_until(F ready, double seconds) {
  for (int i = 0; i < static_cast<int>(seconds * 100); ++i) {
    if (ready()) return true;
    sleep_briefly();
  }
  return ready();
}

}  // namespace test
