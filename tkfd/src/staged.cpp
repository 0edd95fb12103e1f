#include "tkfd/staged.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "extended_attributes.hpp"
#include "tkfd/display_text.hpp"

namespace tkfd {

namespace {

constexpr int kNameTries = 65536;
constexpr int kRandomChars = 6;
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Set once the kernel or a file system has refused a no-replace rename, so
// later commits go straight to the hard-link fallback.
std::atomic<bool> g_noreplace_unsupported{false};

// Set by tests to stage as file systems without unnamed files make us do.
std::atomic<bool> g_named_only{false};

// The temporary files a signal handler may delete, each as its directory's
// descriptor and its name there, so that a folder moved meanwhile does not
// hide the file. Each slot has its own name buffer, so the handler never
// reads memory that is being freed. A slot is free, being claimed, holds a
// live temporary file, is committing (its file is being renamed into place),
// or was abandoned by a handler. An abandoned slot is never used again,
// because a handler on another thread may still be reading it.
constexpr int kListedFiles = 32;
constexpr size_t kListedNameSize = 16;
enum SlotState : int { kFree, kClaimed, kLive, kCommitting, kAbandoned };
std::atomic<int> g_slot_state[kListedFiles];
int g_slot_directory[kListedFiles];
char g_slot_name[kListedFiles][kListedNameSize];
std::atomic<bool> g_committed_any{false};
// Counts calls of abandon_staged_files. A file made while one runs, in the
// moment before it is listed, is missed by its scan; whoever lists a file
// checks this afterwards and removes the file itself.
std::atomic<unsigned> g_abandon_count{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Takes a free slot for the file `name` in `directory`; -1 when every slot is
// taken (the file is then simply not deleted by abandon_staged_files). An
// unnamed file is listed under the empty name: there is nothing to delete,
// but its commit must still see that the program is ending.
int list_file(int directory, const std::string& name) {
  if (name.size() >= kListedNameSize) return -1;
  for (int i = 0; i < kListedFiles; ++i) {
    int expected = kFree;
    // Claimed while the name is written: a handler leaves such a slot alone.
    if (g_slot_state[i].compare_exchange_strong(expected, kClaimed)) {
      g_slot_directory[i] = directory;
      std::copy(name.c_str(), name.c_str() + name.size() + 1, g_slot_name[i]);
      g_slot_state[i].store(kLive);
      return i;
    }
  }
  return -1;
}

// Holds back the signals that ask a program to end, on this thread, for its
// lifetime. A handler calling abandon_staged_files must never run between a
// temporary file's creation and its listing, nor between its unlisting and
// its removal: it would miss the file, and the program would end leaving it
// behind.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    sigset_t stop;
    sigemptyset(&stop);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2}) sigaddset(&stop, signal);
    ::pthread_sigmask(SIG_BLOCK, &stop, &previous_);
  }
  ~StopSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

void random_bytes(unsigned char* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::getrandom(out + done, size - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (done < size) {
    std::random_device device;
    for (; done < size; ++done) out[done] = static_cast<unsigned char>(device());
  }
}

std::string random_name() {
  std::string name = ".tmp";
  // 248 is the largest multiple of 62 below 256: rejecting bytes above it
  // keeps every character equally likely.
  constexpr unsigned kLimit = 256 - 256 % kAlphabet.size();
  unsigned char pool[32];
  size_t used = sizeof pool;
  while (name.size() < 4 + kRandomChars) {
    if (used == sizeof pool) {
      random_bytes(pool, sizeof pool);
      used = 0;
    }
    unsigned b = pool[used++];
    if (b < kLimit) name += kAlphabet[b % kAlphabet.size()];
  }
  return name;
}

// The target's directory: its parent component, or "." when it has none or
// an empty one. Trailing and repeated slashes do not make a component.
std::string parent_directory(std::string_view target) {
  while (target.size() > 1 && target.back() == '/') target.remove_suffix(1);
  if (target.empty() || target == "/") return ".";
  size_t slash = target.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view parent = target.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return "/";
  return std::string(parent);
}

// The target's last component, as the rename inside its directory names it.
// Trailing slashes stay, so the system judges them as it would in the path.
std::string leaf_name(std::string_view target) {
  size_t end = target.size();
  while (end > 1 && target[end - 1] == '/') --end;
  size_t slash = target.substr(0, end).rfind('/');
  if (slash == std::string_view::npos || target.substr(0, end) == "/") return std::string(target);
  return std::string(target.substr(slash + 1));
}

std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

Result<std::string> current_directory() {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE) return IoError::from_errno(errno);
    buf.resize(buf.size() * 2);
  }
}

struct Created {
  std::string name;  // in the directory; empty for an unnamed file
  File handle;
  int slot = -1;  // in the list abandon_staged_files reads
};

// `dir` is the directory's path, for messages only: the file is made in the
// directory that `directory` holds open.
Result<Created> create_temporary(const File& directory, const std::string& dir) {
  for (int i = 0; i < kNameTries; ++i) {
    std::string name = random_name();
    int fd = ::openat(directory.fd(), name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return Created{std::move(name), File::adopt(fd)};
    if (errno == EEXIST || errno == EADDRINUSE || errno == EINTR) continue;
    return IoError::from_errno(errno).at_path(join(dir, name));
  }
  return IoError::custom(IoKind::AlreadyExists, "too many temporary files exist").at_path(dir);
}

std::string proc_fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// What a file system that cannot make unnamed files answers.
bool refuses_unnamed(int code) { return code == EOPNOTSUPP || code == ENOTSUP || code == EISDIR || code == EINVAL; }

// A file without a name in the directory: a process killed while writing it
// leaves nothing behind, because the system drops it with the last
// descriptor. Nothing where the file system cannot make one, or where the
// file could not be given its name at the commit (without /proc).
Result<std::optional<File>> create_unnamed(const File& directory, const std::string& dir, mode_t mode) {
  if (g_named_only.load(std::memory_order_relaxed)) return std::optional<File>();
  int fd = ::openat(directory.fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (fd < 0) {
    if (refuses_unnamed(errno)) return std::optional<File>();
    // Named like the file that could not be made, as a named one would be.
    return IoError::from_errno(errno).at_path(join(dir, random_name()));
  }
  File file = File::adopt(fd);
  if (::access(proc_fd_path(fd).c_str(), F_OK) != 0) return std::optional<File>();
  return std::optional<File>(std::move(file));
}

Result<Created> create_listed_temporary(const File& directory, const std::string& dir) {
  const StopSignalsHeld held;
  const unsigned abandons = g_abandon_count.load();
  TKFD_ASSIGN_OR_RETURN(std::optional<File> unnamed, create_unnamed(directory, dir, 0600));
  Created created;
  if (unnamed) {
    created.handle = std::move(*unnamed);
  } else {
    TKFD_ASSIGN_OR_RETURN(created, create_temporary(directory, dir));
  }
  created.slot = list_file(directory.fd(), created.name);
  // Another thread abandoned the staged files meanwhile: it either saw this
  // one listed and removed it, or ran before the listing; either way the
  // file must not stay, and what was being written is given up.
  if (g_abandon_count.load() != abandons) {
    int state = kLive;
    const bool named = !created.name.empty();
    if (created.slot >= 0 && g_slot_state[created.slot].compare_exchange_strong(state, kFree)) {
      if (named) ::unlinkat(directory.fd(), created.name.c_str(), 0);
    } else if (created.slot < 0 && named) {
      ::unlinkat(directory.fd(), created.name.c_str(), 0);
    }
    return IoError::custom(IoKind::Interrupted, "the program is ending, so nothing was written").at_path(dir);
  }
  return created;
}

// The directory every later step works in, whatever happens to its path.
Result<File> open_directory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // Named as the file that could not be made there, like a failure to
    // create the temporary file itself.
    return IoError::from_errno(errno).at_path(join(dir, random_name()));
  }
  return File::adopt(fd);
}

// The process's umask as /proc tells it, so that nothing has to be created
// (and perhaps left behind) to learn it.
std::optional<mode_t> umask_from_proc() {
  int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  File status = File::adopt(fd);
  char buffer[8192];
  size_t used = 0;
  while (used < sizeof buffer) {
    auto n = status.read_some(buffer + used, sizeof buffer - used);
    if (!n || *n == 0) break;
    used += *n;
  }
  const std::string_view text(buffer, used);
  const size_t at = text.find("\nUmask:");
  if (at == std::string_view::npos) return std::nullopt;
  mode_t mask = 0;
  size_t i = at + std::string_view("\nUmask:").size();
  while (i < text.size() && (text[i] == '\t' || text[i] == ' ')) ++i;
  const size_t first = i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '7' && i - first < 4; ++i) {
    mask = static_cast<mode_t>(mask * 8 + static_cast<mode_t>(text[i] - '0'));
  }
  if (i == first || i >= text.size() || text[i] != '\n') return std::nullopt;
  return mask & 0777;
}

// The mode a newly created file gets in the directory, after the umask and
// any default access rules have had their say. An unnamed file shows both
// and leaves nothing; where there is none, the umask is read from /proc,
// and where that fails too the file is kept private.
uint32_t probe_mode(const File& directory) {
  if (!g_named_only.load(std::memory_order_relaxed)) {
    int fd = ::openat(directory.fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      struct stat st;
      const int rc = ::fstat(fd, &st);
      ::close(fd);
      if (rc == 0) return static_cast<uint32_t>(st.st_mode);
    }
  }
  if (auto mask = umask_from_proc()) return S_IFREG | (0666 & ~*mask);
  return S_IFREG | 0600;
}

bool is_noreplace_unsupported(int code) { return code == EINVAL || code == ENOSYS || code == ENOTSUP; }

// Moves `from` to `to`, both in `directory`, only when `to` does not exist;
// on success `from` is gone.
int rename_noreplace(int directory, const std::string& from, const std::string& to) {
  if (!g_noreplace_unsupported.load(std::memory_order_relaxed)) {
    if (::renameat2(directory, from.c_str(), directory, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (!is_noreplace_unsupported(errno)) return errno;
    g_noreplace_unsupported.store(true, std::memory_order_relaxed);
  }
  if (::linkat(directory, from.c_str(), directory, to.c_str(), 0) != 0) return errno;
  // The content is already in place under the target; a leftover temporary
  // name is not worth failing the commit over.
  ::unlinkat(directory, from.c_str(), 0);
  return 0;
}

// Gives the unnamed file `fd` the name `to` in `directory`. Replacing goes
// through a fresh name and one rename, so that whoever opens the target
// finds the old file or the new one, never neither; a process killed
// between the two steps leaves the fresh name, the shortest window there is.
int link_into_place(int directory, int fd, const std::string& to, bool replace) {
  const std::string from = proc_fd_path(fd);
  if (!replace) return ::linkat(AT_FDCWD, from.c_str(), directory, to.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
  for (int i = 0; i < kNameTries; ++i) {
    const std::string fresh = random_name();
    if (::linkat(AT_FDCWD, from.c_str(), directory, fresh.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      return errno;
    }
    if (::renameat(directory, fresh.c_str(), directory, to.c_str()) == 0) return 0;
    const int code = errno;
    ::unlinkat(directory, fresh.c_str(), 0);
    return code;
  }
  return EEXIST;
}

// Gives the file `owner` where the process may, and returns the permission
// bits it may then keep: no setuid bit under another owner, no setgid bit
// under another group.
uint32_t apply_owner(int fd, const FileOwner& owner, uint32_t mode) {
  if (::fchown(fd, owner.user, owner.group) != 0) {
    // Most users may still keep the group, being one of its members.
    ::fchown(fd, static_cast<uid_t>(-1), owner.group);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) return mode & ~static_cast<uint32_t>(S_ISUID | S_ISGID);
  if (st.st_uid != owner.user) mode &= ~static_cast<uint32_t>(S_ISUID | S_ISGID);
  if (st.st_gid != owner.group) mode &= ~static_cast<uint32_t>(S_ISGID);
  return mode;
}

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                      static_cast<uint64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
                      static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

// Makes the rename itself durable: the directory entry lives in the folder.
Result<void> flush_directory(const File& directory) {
  int rc = ::fsync(directory.fd());
  int code = errno;
  // Some file systems cannot flush a directory and say so; there is nothing
  // more to do on them.
  if (rc != 0 && code != EINVAL && code != EROFS) return IoError::from_errno(code);
  return {};
}

// Whether `path` still leads to the directory held open. Someone who moves
// the folder while a file is written into it, and perhaps puts a link in its
// place, must not make the file appear where the caller never asked for it.
bool still_at(const File& directory, const std::string& path) {
  struct stat held, there;
  return ::fstat(directory.fd(), &held) == 0 && ::stat(path.c_str(), &there) == 0 && held.st_dev == there.st_dev &&
         held.st_ino == there.st_ino;
}

}  // namespace

IoError not_replaceable(const std::string& target, uint32_t st_mode) {
  return IoError::custom(IoKind::InvalidInput, shown_path(target) + " is " + file_type_phrase(st_mode) +
                                                   ", not a regular file, so it was not replaced");
}

void stage_named_only(bool named) { g_named_only.store(named); }

Result<FileIdentity> identify(const File& file) {
  struct stat st;
  if (::fstat(file.fd(), &st) != 0) return IoError::from_errno(errno);
  return identity_of(st);
}

StagedFile::StagedFile(std::string target, std::string directory_path, File directory, std::string destination_name,
                       std::string temporary_name, File handle, bool replace)
    : target_(std::move(target)),
      directory_path_(std::move(directory_path)),
      directory_(std::move(directory)),
      destination_name_(std::move(destination_name)),
      temporary_name_(std::move(temporary_name)),
      temporary_(temporary_name_.empty() ? std::string() : join(directory_path_, temporary_name_)),
      handle_(std::move(handle)),
      replace_(replace),
      live_(true) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : origin_source(std::move(other.origin_source)),
      owner(other.owner),
      expected_target(other.expected_target),
      target_(std::move(other.target_)),
      directory_path_(std::move(other.directory_path_)),
      directory_(std::move(other.directory_)),
      destination_name_(std::move(other.destination_name_)),
      temporary_name_(std::move(other.temporary_name_)),
      temporary_(std::exchange(other.temporary_, {})),
      handle_(std::move(other.handle_)),
      mode_(other.mode_),
      replace_(other.replace_),
      live_(std::exchange(other.live_, false)),
      slot_(std::exchange(other.slot_, -1)) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    discard();
    origin_source = std::move(other.origin_source);
    owner = other.owner;
    expected_target = other.expected_target;
    target_ = std::move(other.target_);
    directory_path_ = std::move(other.directory_path_);
    directory_ = std::move(other.directory_);
    destination_name_ = std::move(other.destination_name_);
    temporary_name_ = std::move(other.temporary_name_);
    temporary_ = std::exchange(other.temporary_, {});
    handle_ = std::move(other.handle_);
    mode_ = other.mode_;
    replace_ = other.replace_;
    live_ = std::exchange(other.live_, false);
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() noexcept {
  const StopSignalsHeld held;
  unlist();
  // By the directory held open: the file goes even when its folder was
  // moved meanwhile.
  if (live_ && !temporary_name_.empty()) ::unlinkat(directory_.fd(), temporary_name_.c_str(), 0);
  live_ = false;
  temporary_.clear();
  handle_ = File();
  directory_ = File();
}

void StagedFile::unlist() noexcept {
  if (slot_ < 0) return;
  int state = kLive;
  if (!g_slot_state[slot_].compare_exchange_strong(state, kFree) && state == kCommitting) {
    g_slot_state[slot_].store(kFree);
  }
  slot_ = -1;
}

Result<StagedFile> stage_file(const std::string& target, bool replace, std::optional<uint32_t> mode) {
  std::string dir = parent_directory(target);
  bool dir_relative = dir.front() != '/';

  std::string cwd;
  if (dir_relative) {
    auto got = current_directory();
    if (!got) return got.error().io()->with_prefix("cannot write into " + shown_path(dir) + ": ");
    cwd = std::move(*got);
  }
  std::string resolved_dir = !dir_relative ? dir : dir == "." ? cwd : join(cwd, dir);

  auto directory = open_directory(resolved_dir);
  if (!directory) return directory.error().io()->with_prefix("cannot write into " + shown_path(dir) + ": ");
  auto created = create_listed_temporary(*directory, resolved_dir);
  if (!created) return created.error().io()->with_prefix("cannot write into " + shown_path(dir) + ": ");

  StagedFile staged(target, std::move(resolved_dir), std::move(*directory), leaf_name(target),
                    std::move(created->name), std::move(created->handle), replace);
  staged.slot_ = created->slot;
  if (mode) {
    staged.mode_ = *mode;
  } else {
    staged.mode_ = probe_mode(staged.directory_);
  }
  return staged;
}

Result<File> rewind_staged(StagedFile& staged) {
  TKFD_TRY(staged.handle().seek(0, SEEK_SET));
  return staged.handle().borrow();
}

Result<Committed> commit_staged(StagedFile&& staged) {
  // Owning the staged file here means every early return below deletes the
  // temporary file, and the caller's object can never be committed again.
  StagedFile s = std::move(staged);
  if (!s.live_) return IoError::custom(IoKind::InvalidInput, "the staged file is already committed");
  const int fd = s.handle_.fd();
  // Until the commit an unnamed file goes by the name it is to get.
  const std::string& shown = s.temporary_.empty() ? s.target_ : s.temporary_;

  if (s.origin_source) copy_user_attributes(*s.origin_source, fd);

  uint32_t mode = s.mode_ & 07777;
  if (s.owner) mode = apply_owner(fd, *s.owner, mode);
  // After the owner: a change of owner clears the setuid and setgid bits.
  if (::fchmod(fd, mode) != 0) return IoError::from_errno(errno).at_path(shown);
  // The content must be on disk before the name points at it, or a power
  // cut can leave the target empty or cut short.
  if (::fsync(fd) != 0) return IoError::from_errno(errno).at_path(shown);

  if (!still_at(s.directory_, s.directory_path_)) {
    return IoError::custom(IoKind::NotFound, shown_path(s.directory_path_) +
                                                 " was moved or replaced while the new file was written into it, so " +
                                                 shown_path(s.target_) + " was not put in place");
  }
  if (s.expected_target) {
    struct stat now;
    if (::fstatat(s.directory_.fd(), s.destination_name_.c_str(), &now, 0) != 0 ||
        identity_of(now) != *s.expected_target) {
      return IoError::custom(IoKind::Other, shown_path(s.target_) +
                                                " changed on disk after it was read (another program wrote, moved or "
                                                "replaced it), so it was not replaced");
    }
  }

  if (s.replace_) {
    // A rename onto a device, a pipe or a socket would put a file where the
    // system expects that node (as root, in place of /dev/null). A folder is
    // left to the rename, which refuses it.
    struct stat there;
    if (::fstatat(s.directory_.fd(), s.destination_name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(there.st_mode) && !S_ISLNK(there.st_mode) && !S_ISDIR(there.st_mode)) {
      return not_replaceable(s.target_, there.st_mode);
    }
  }

  if (s.slot_ >= 0) {
    int expected = kLive;
    // A signal handler that got here first has deleted the temporary file.
    if (!g_slot_state[s.slot_].compare_exchange_strong(expected, kCommitting)) {
      return IoError::custom(IoKind::Interrupted, "stopped before the new file was put in place");
    }
  }
  const int directory = s.directory_.fd();
  int code = 0;
  if (s.temporary_name_.empty()) {
    code = link_into_place(directory, fd, s.destination_name_, s.replace_);
  } else if (s.replace_) {
    if (::renameat(directory, s.temporary_name_.c_str(), directory, s.destination_name_.c_str()) != 0) code = errno;
  } else {
    code = rename_noreplace(directory, s.temporary_name_, s.destination_name_);
  }
  if (code == 0) g_committed_any.store(true);
  if (code == EEXIST) return IoError::custom(IoKind::AlreadyExists, shown_path(s.target_) + " exists");
  if (code != 0) return IoError::from_errno(code).at_path(s.target_);

  s.live_ = false;
  s.temporary_.clear();
  s.handle_ = File();
  auto flushed = flush_directory(s.directory_);
  s.unlist();
  if (!flushed) return Committed{*flushed.error().io()};
  return Committed{};
}

bool abandon_staged_files() noexcept {
  // Counted before the scan: a file listed after the scan started sees it.
  g_abandon_count.fetch_add(1);
  bool committing = false;
  for (int i = 0; i < kListedFiles; ++i) {
    int state = kLive;
    if (g_slot_state[i].compare_exchange_strong(state, kAbandoned)) {
      if (g_slot_name[i][0] != '\0') ::unlinkat(g_slot_directory[i], g_slot_name[i], 0);
    } else if (state == kCommitting) {
      committing = true;
    }
  }
  return !committing && !g_committed_any.load();
}

}  // namespace tkfd
