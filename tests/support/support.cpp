/*
 * Gives the tests temporary folders, file access, child processes and a way to watch files that
 * are still being written. run() goes through the shell and waits for the command, while start()
 * executes a program directly and leaves it running until finish() collects it. staged_size()
 * looks for a named temporary file first and falls back to searching /proc for an unnamed one.
 */
#include "support.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test {

// An unset or empty TMPDIR falls back to /tmp. mkdtemp() fills in the X's in place, hence the
// writable, NUL-terminated copy.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/tkfd-test-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

// Uses the error-code overloads so that a failed cleanup does not throw out of a destructor.
TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; give write access back first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // A folder is visited before the iterator descends into it, so the mode is changed in time.
    // Links are skipped because chmod() follows them and could alter a folder outside this tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  ::chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, ec);
}

// Replaces what the file held; the parent folder has to exist already.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// lstat() does not follow links, so a dangling symlink counts as existing.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Output includes stderr. Returns the exit code, or -1 if the shell could not be started or was
// ended by a signal.
int run(const std::string& command, std::string* output) {
  std::string full = command + " 2>&1";
  FILE* p = ::popen(full.c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = ::pclose(p);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Quotes a word for the shell. A single quote has to close the string, appear escaped and open it
// again: it's becomes 'it'\''s'.
std::string sh(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

bool have(const std::string& program) { return run("command -v " + sh(program) + " >/dev/null") == 0; }

// Returns a command prefix with a trailing space, to be put in front of the command to run.
std::string on_fresh_screen(const std::string& size) {
  return "sh " + sh(std::string(TEST_SUPPORT_DIR) + "/on_fresh_screen.sh") + " " + sh(size) + " ";
}

// argv must not be empty, and its first entry must be a path since execv() does not search PATH.
// Setup or exec failures show up as exit code 127 from finish().
pid_t start(const std::vector<std::string>& argv, const std::string& cwd, const std::string& log,
            const std::vector<int>& ignored) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    // Opened before the chdir(), so a relative log path is resolved against the caller's folder,
    // not cwd.
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    // Ignored signals stay ignored across exec, so the program starts with them that way.
    for (int signal : ignored) ::signal(signal, SIG_IGN);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (pid < 0) throw std::runtime_error("fork failed");
  return pid;
}

// A wait interrupted by a signal is retried. A child killed by a signal gives 128 plus its number,
// so SIGTERM (15) returns 143.
int finish(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void sleep_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// The start value is fixed, so the same n gives the same bytes on each run, and a shorter result
// is a prefix of a longer one.
std::string random_bytes(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

namespace {

// The size of a file without a name in `dir` (made with O_TMPFILE) that one
// of the processes this user may look into holds open, or -1. Such a file
// shows in /proc as "DIR/#INODE (deleted)".
long long unnamed_staged_size(const std::string& dir) {
  char resolved[PATH_MAX];
  // The links in /proc show resolved paths, so the prefix has to be resolved as well before
  // comparing.
  if (!::realpath(dir.c_str(), resolved)) return -1;
  const std::string prefix = std::string(resolved) + "/#";
  long long size = -1;
  DIR* processes = ::opendir("/proc");
  if (!processes) return -1;
  while (dirent* p = ::readdir(processes)) {
    if (p->d_name[0] < '0' || p->d_name[0] > '9') continue;
    const std::string fds = std::string("/proc/") + p->d_name + "/fd";
    DIR* d = ::opendir(fds.c_str());
    // Processes of other users, or ones that have just exited, cannot be listed and are passed
    // over.
    if (!d) continue;
    while (dirent* e = ::readdir(d)) {
      const std::string link = fds + "/" + e->d_name;
      char target[PATH_MAX];
      const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      // readlink() adds no terminating NUL, so the length it returns sets the end.
      const std::string_view to(target, static_cast<size_t>(n));
      struct stat st;
      // The name is gone from the folder, but stat() through the /proc link still reaches the open
      // file.
      if (to.starts_with(prefix) && to.ends_with(" (deleted)") && ::stat(link.c_str(), &st) == 0) {
        // With several matches the largest size wins.
        size = std::max<long long>(size, st.st_size);
      }
    }
    ::closedir(d);
  }
  ::closedir(processes);
  return size;
}

}  // namespace

long long staged_size(const std::string& dir) {
  long long size = -1;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      struct stat st;
      // Matches names such as ".tmpAb12Cd": ".tmp" and six more characters.
      if (name.size() == 10 && name.rfind(".tmp", 0) == 0 && ::stat((dir + "/" + name).c_str(), &st) == 0) {
        size = st.st_size;
      }
    }
    ::closedir(d);
  }
  // An empty named file counts as found and gives 0; -1 means neither search found one.
  return size >= 0 ? size : unnamed_staged_size(dir);
}

// A folder that cannot be opened gives an empty set, just like an empty folder.
std::set<std::string> dir_entries(const std::string& path) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    ::closedir(d);
  }
  return names;
}

// The set is sorted, so the result does not depend on the order the file system lists names in.
std::string list_dir(const std::string& path) {
  std::string out;
  for (const auto& n : dir_entries(path)) out += (out.empty() ? "" : " ") + n;
  return out;
}

}  // namespace test
