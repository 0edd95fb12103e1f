/*
 * Checks staged files: new content is written to a temporary file beside its target, and a commit
 * either puts it in place or fails and leaves nothing behind. The usual path is stage_or_die, then
 * put through the staged handle, then commit_staged, which uses the staged file up;
 * expected_target and origin_source are set in between when a test needs them. The StagedFileTest
 * cases run once with unnamed and once with named temporary files, through a switch set in SetUp
 * and reset in TearDown. The remaining tests cover copying origin marks between files and showing
 * paths as text.
 */
#include "tkfd/staged.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "tkfd/display_text.hpp"
#include "tkfd/origin_marks.hpp"
#include "support.hpp"

namespace tkfd {
namespace {

namespace fs = std::filesystem;

// Changes the working directory for one scope. That directory belongs to the whole process, so a
// test that left it changed would shift the relative paths of later ones.
class CwdGuard {
 public:
  // old_ is initialised before the body runs, so it holds the directory from before the change.
  explicit CwdGuard(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~CwdGuard() {
    // The overload with an error code does not throw on a failed change; an exception leaving a
    // destructor would end the process.
    std::error_code ignored;
    fs::current_path(old_, ignored);
  }

 private:
  fs::path old_;
};

const std::regex kTempName(R"(\.tmp[A-Za-z0-9]{6})");

// Uses lstat, so a symbolic link would report its own bits instead of those of the file behind it.
// The mask drops the file type and keeps the special and permission bits.
uint32_t permissions(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// ASSERT macros cannot be used in a function that returns a value, so the reason for a failure is
// recorded with ADD_FAILURE before the value is taken.
StagedFile stage_or_die(const std::string& target, bool replace, std::optional<uint32_t> mode = std::nullopt) {
  auto staged = stage_file(target, replace, mode);
  if (!staged) ADD_FAILURE() << staged.error().message();
  return std::move(staged).value();
}

// Writes at the current position of the handle, so two calls in a row append. The ASSERT returns
// from this helper alone: the calling test is marked as failed but carries on.
void put(StagedFile& staged, const std::string& content) {
  auto written = staged.handle().write_all(content.data(), content.size());
  ASSERT_TRUE(written.ok()) << written.error().message();
}

// Every case runs twice: with unnamed temporary files, and with the named
// ones that file systems without unnamed files get.
class StagedFileTest : public ::testing::TestWithParam<bool> {
 protected:
  // TearDown switches back to the default even after a failed test, so tests outside this fixture
  // are not left with named files.
  void SetUp() override { stage_named_only(named()); }
  void TearDown() override { stage_named_only(false); }
  static bool named() { return GetParam(); }
  // How many entries `n` staged files show in their folder.
  static size_t shown(size_t n) { return named() ? n : 0; }

  test::TempDir dir_;
};

// The generator gives test names ending in Named or Unnamed instead of an index, so a failure
// shows which kind of temporary file it concerns.
INSTANTIATE_TEST_SUITE_P(Staging, StagedFileTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

TEST_P(StagedFileTest, BareNameStagesInCurrentDirectoryAndStaysThereAfterChdir) {
  fs::create_directory(dir_ / "home");
  fs::create_directory(dir_ / "elsewhere");
  // An optional lets the staged file be made inside the scope of the first guard and outlive it.
  std::optional<StagedFile> staged;
  {
    CwdGuard cwd(dir_ / "home");
    staged.emplace(stage_or_die("bare.out", false));
  }
  EXPECT_EQ(staged->target(), "bare.out");
  if (named()) {
    fs::path temporary = staged->temporary_path();
    EXPECT_TRUE(temporary.is_absolute()) << temporary;
    // Both sides are made canonical, because the working directory may be reported with symbolic
    // links resolved while the name of the scratch folder still contains them.
    EXPECT_EQ(fs::canonical(temporary.parent_path()), fs::canonical(dir_ / "home"));
  } else {
    EXPECT_EQ(staged->temporary_path(), "");
    EXPECT_TRUE(test::dir_entries(dir_ / "home").empty());
  }
  put(*staged, "bare");

  // The commit runs from another folder. If the bare target were resolved only now, the file would
  // land in "elsewhere", which the last check rules out.
  CwdGuard cwd(dir_ / "elsewhere");
  auto committed = commit_staged(std::move(*staged));
  ASSERT_TRUE(committed.ok()) << committed.error().message();
  EXPECT_EQ(test::read_file(dir_ / "home/bare.out"), "bare");
  EXPECT_EQ(test::dir_entries(dir_ / "home"), std::set<std::string>{"bare.out"});
  EXPECT_TRUE(test::dir_entries(dir_ / "elsewhere").empty());
}

TEST_P(StagedFileTest, TemporaryFilesAreDistinctPrivateAndBesideTheTarget) {
  fs::create_directory(dir_ / "sub");
  // With no umask, any creation mode other than 0600 would show.
  test::UmaskGuard umask(0);
  // The vector keeps the 16 staged files alive together. If each were dropped before the next was
  // made, a repeated name would go unnoticed.
  std::vector<StagedFile> staged;
  std::set<std::string> names;
  for (int i = 0; i < 16; ++i) {
    staged.push_back(stage_or_die(dir_ / "sub/target.bin", false));
    struct stat st {};
    ASSERT_EQ(::fstat(staged.back().handle().fd(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (!named()) {
      // No name at all: nothing to find, nothing to leave behind.
      EXPECT_EQ(st.st_nlink, 0u);
      continue;
    }
    fs::path temporary = staged.back().temporary_path();
    std::string name = temporary.filename().string();
    EXPECT_TRUE(std::regex_match(name, kTempName)) << name;
    EXPECT_EQ(temporary.parent_path(), fs::path(dir_ / "sub"));
    EXPECT_EQ(permissions(temporary), 0600u) << name;
    names.insert(name);
  }
  // A set drops duplicates, so 16 names mean 16 distinct files. With unnamed files the set stays
  // empty, and so must the folder.
  EXPECT_EQ(names.size(), shown(16));
  // Only the temporary files: the mode probes are gone again.
  EXPECT_EQ(test::dir_entries(dir_ / "sub"), names);
  // Destroying staged files that were not committed has to remove their temporary files.
  staged.clear();
  EXPECT_TRUE(test::dir_entries(dir_ / "sub").empty());
}

TEST_P(StagedFileTest, ProbedModeIsWhatTheUmaskLeavesOf0666) {
  struct Case {
    mode_t umask;
    uint32_t expected;
  };
  // The expected values are 0666 with the umask bits cleared: 027 takes write from the group and
  // read and write from others, which leaves 0640.
  for (const Case& c : {Case{022, 0644}, Case{027, 0640}, Case{077, 0600}, Case{0, 0666}}) {
    SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << c.umask);
    // to_string prints decimal, so umask 022 gives the name "probed-18". The names just have to
    // differ between cases.
    std::string target = dir_ / ("probed-" + std::to_string(c.umask));
    test::UmaskGuard umask(c.umask);
    StagedFile staged = stage_or_die(target, false);
    EXPECT_EQ(staged.mode() & 07777, c.expected);
    auto committed = commit_staged(std::move(staged));
    ASSERT_TRUE(committed.ok()) << committed.error().message();
    EXPECT_EQ(permissions(target), c.expected);
  }
  // Four targets and nothing else: whatever was used to find out the mode has been removed.
  EXPECT_EQ(test::dir_entries(dir_.path()).size(), 4u);
}

TEST_P(StagedFileTest, GivenModeIsAppliedWhateverTheUmask) {
  test::UmaskGuard umask(077);
  // With umask 077, a mode passed at creation would lose its group and other bits, 0751 becoming
  // 0700. The last value carries the regular file type bit as stat reports it: mode() returns it
  // as given, while the file ends up with 0644.
  for (uint32_t mode : {0751u, 0400u, 0100644u}) {
    SCOPED_TRACE(testing::Message() << "mode 0" << std::oct << mode);
    std::string target = dir_ / ("given-" + std::to_string(mode));
    StagedFile staged = stage_or_die(target, false, mode);
    EXPECT_EQ(staged.mode(), mode);
    auto committed = commit_staged(std::move(staged));
    ASSERT_TRUE(committed.ok()) << committed.error().message();
    EXPECT_EQ(permissions(target), mode & 07777);
  }
}

TEST_P(StagedFileTest, ReplaceSwapsInTheNewFileByRename) {
  std::string target = dir_ / "doc.tkfd";
  test::write_file(target, "old");
  // Opened before the commit, so this handle stays with the old file after its name has been taken
  // over.
  auto old_file = File::open_read(target);
  ASSERT_TRUE(old_file.ok());

  StagedFile staged = stage_or_die(target, true);
  EXPECT_TRUE(staged.replace());
  put(staged, "new content");
  // Taken through the handle, which works for an unnamed file as well. An equal inode number after
  // the commit shows that the file was moved into place and not copied.
  struct stat staged_st {};
  ASSERT_EQ(::fstat(staged.handle().fd(), &staged_st), 0);
  auto committed = commit_staged(std::move(staged));
  ASSERT_TRUE(committed.ok()) << committed.error().message();

  EXPECT_EQ(test::read_file(target), "new content");
  struct stat target_st {};
  ASSERT_EQ(::stat(target.c_str(), &target_st), 0);
  EXPECT_EQ(target_st.st_ino, staged_st.st_ino) << "the staged file itself must become the target";
  // The old file was never written to: a reader holding it still sees it whole.
  char old[8] = {};
  auto n = old_file->read_some(old, sizeof old);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(old, *n), "old");
  EXPECT_EQ(test::dir_entries(dir_.path()), std::set<std::string>{"doc.tkfd"});
}

TEST_P(StagedFileTest, NoReplaceCommitNeverOverwrites) {
  // Not UTF-8, so the message must go through display_path.
  std::string target = dir_ / "caf\xe9.tkfd";

  StagedFile first = stage_or_die(target, false);
  put(first, "first");
  auto committed = commit_staged(std::move(first));
  ASSERT_TRUE(committed.ok()) << committed.error().message();

  StagedFile second = stage_or_die(target, false);
  put(second, "second");
  auto refused = commit_staged(std::move(second));
  ASSERT_FALSE(refused.ok());
  ASSERT_NE(refused.error().io(), nullptr);
  EXPECT_EQ(refused.error().io()->kind(), IoKind::AlreadyExists);
  // The lone byte 0xE9 is shown as U+FFFD in the message, while the name on disk keeps the byte,
  // as the listing below confirms.
  EXPECT_EQ(refused.error().message(), "i/o error: " + dir_.path() + "/caf\uFFFD.tkfd exists");
  EXPECT_EQ(test::read_file(target), "first");
  EXPECT_EQ(test::dir_entries(dir_.path()), std::set<std::string>{"caf\xe9.tkfd"});
}

TEST_P(StagedFileTest, CommitOntoADirectoryFailsAndLeavesNothing) {
  struct Case {
    bool replace;
    IoKind kind;
    std::string text;
  };
  std::string target = dir_ / "folder";
  fs::create_directory(target);
  // The two modes fail differently: with replace set the target is refused for being a directory,
  // without it for existing at all.
  for (const Case& c : {Case{true, IoKind::IsADirectory, "Is a directory (os error 21) at path \"" + target + "\""},
                        Case{false, IoKind::AlreadyExists, target + " exists"}}) {
    SCOPED_TRACE(c.replace ? "replace" : "no replace");
    StagedFile staged = stage_or_die(target, c.replace);
    put(staged, "x");
    auto result = commit_staged(std::move(staged));
    ASSERT_FALSE(result.ok());
    ASSERT_NE(result.error().io(), nullptr);
    EXPECT_EQ(result.error().io()->kind(), c.kind);
    EXPECT_EQ(result.error().io()->text(), c.text);
    EXPECT_EQ(test::dir_entries(dir_.path()), std::set<std::string>{"folder"});
    EXPECT_TRUE(fs::is_directory(target));
    // An empty folder shows that the content was not put inside it under some other name either.
    EXPECT_TRUE(fs::is_empty(target));
  }
}

// A rename onto a pipe or a socket would swap a file in for the node that
// programs talk through; the commit leaves such a target as it is.
TEST_P(StagedFileTest, CommitNeverReplacesAPipeOrASocket) {
  struct Case {
    const char* name;
    const char* phrase;
    bool (*make)(const std::string& path);
  };
  const Case cases[] = {
      {"pipe", "a named pipe", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
      {"socket", "a socket",
       [](const std::string& p) {
         sockaddr_un address {};
         address.sun_family = AF_UNIX;
         // The path has to fit the fixed array with room for a terminating null, which the zeroed
         // structure supplies. A longer path makes the case fail in its set-up instead of
         // overrunning the array.
         if (p.size() >= sizeof address.sun_path) return false;
         std::copy(p.begin(), p.end(), address.sun_path);
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         // Closing the descriptor leaves the socket node in the folder, and the node is all the
         // commit has to meet.
         if (fd >= 0) ::close(fd);
         return bound;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir_ / c.name;
    ASSERT_TRUE(c.make(target)) << std::strerror(errno);
    StagedFile staged = stage_or_die(target, true);
    put(staged, "x");
    auto result = commit_staged(std::move(staged));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(),
              "i/o error: " + target + " is " + c.phrase + ", not a regular file, so it was not replaced");
    struct stat st {};
    // lstat looks at the node itself. Together with the listing it shows that the pipe or socket
    // is still there and no temporary file is.
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode));
    EXPECT_EQ(test::dir_entries(dir_.path()), std::set<std::string>{c.name});
    ::unlink(target.c_str());
  }
}

TEST_P(StagedFileTest, DroppingDeletesTheTemporaryFileExactlyOnce) {
  std::string target = dir_ / "out";
  std::string first_path, second_path;
  {
    StagedFile first = stage_or_die(target, false);
    StagedFile second = stage_or_die(target, false);
    first_path = first.temporary_path();
    second_path = second.temporary_path();
    // An unnamed file has no path to look for, so its descriptor number is kept to recognise it
    // after the assignment.
    const int second_fd = second.handle().fd();
    put(first, "partial");

    // The move hands the temporary file over. From here `first` must not delete it, although its
    // destructor still runs at the end of the scope.
    StagedFile moved(std::move(first));
    EXPECT_EQ(moved.temporary_path(), first_path);
    // Assigning over a live staged file drops that one's temporary file at once.
    second = std::move(moved);
    if (named()) {
      EXPECT_FALSE(fs::exists(second_path));
      EXPECT_TRUE(fs::exists(first_path));
    } else {
      // Both files were open at once, so their descriptor numbers differ; a changed number means
      // `second` now holds the moved file. The 7 below is the length of "partial".
      EXPECT_NE(second.handle().fd(), second_fd);
      EXPECT_EQ(test::staged_size(dir_.path()), 7) << "only the moved file is still held";
    }
    EXPECT_EQ(second.temporary_path(), first_path);
    auto committed = commit_staged(std::move(second));
    ASSERT_TRUE(committed.ok()) << committed.error().message();
    EXPECT_EQ(test::read_file(target), "partial");
    ::unlink(target.c_str());
  }
  // By now the destructors of the moved-from objects have run as well, and the target was
  // unlinked, so any entry left would be a stray temporary file.
  EXPECT_TRUE(test::dir_entries(dir_.path()).empty());
}

TEST_P(StagedFileTest, CommittedFileCannotBeCommittedAgain) {
  std::string target = dir_ / "once";
  // Replace is set on purpose: the target exists at the second commit, and without it that alone
  // would be a reason to refuse. The refusal has to come from the staged file being used up.
  StagedFile staged = stage_or_die(target, true);
  put(staged, "1");
  ASSERT_TRUE(commit_staged(std::move(staged)).ok());
  auto again = commit_staged(std::move(staged));
  EXPECT_FALSE(again.ok());
  EXPECT_EQ(test::read_file(target), "1");
  EXPECT_EQ(test::dir_entries(dir_.path()), std::set<std::string>{"once"});
}

TEST_P(StagedFileTest, RewindReadsBackThroughTheSameHandle) {
  std::string target = dir_ / "readback";
  StagedFile staged = stage_or_die(target, false);
  const std::string text = "hello, staged world";
  put(staged, text);
  {
    auto reader = rewind_staged(staged);
    ASSERT_TRUE(reader.ok()) << reader.error().message();
    // The reader borrows the descriptor. If it owned it, the end of this scope would close the
    // file and the later put and commit would fail.
    EXPECT_FALSE(reader->owns());
    std::string back(text.size(), '\0');
    // Reader and staged file share one position. Reading exactly the whole text leaves it at the
    // end, so the "!" written later is appended; a shorter read would make it overwrite a
    // character.
    ASSERT_TRUE(reader->read_exact(back.data(), back.size()).ok());
    EXPECT_EQ(back, text);
  }
  // The lent File is gone, the staged handle is still open at the end.
  put(staged, "!");
  ASSERT_TRUE(commit_staged(std::move(staged)).ok());
  EXPECT_EQ(test::read_file(target), text + "!");
}

// "cannot write into {dir}: {error} at path \"{resolved dir}/.tmpXXXXXX\""
void expect_cannot_write(const Result<StagedFile>& result, IoKind kind, const std::string& shown_dir,
                         const std::string& error, const std::string& resolved_dir) {
  ASSERT_FALSE(result.ok());
  const IoError* io = result.error().io();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->kind(), kind);
  EXPECT_EQ(result.error().message(), "i/o error: " + io->text());
  const std::string head = "cannot write into " + shown_dir + ": " + error + " at path \"" + resolved_dir + "/";
  // Asserted before the substr below, which would throw if the text were shorter than the expected
  // head.
  ASSERT_TRUE(io->text().starts_with(head)) << io->text() << "\nexpected to start with\n" << head;
  std::string tail = io->text().substr(head.size());
  // The random part of the name cannot be predicted, so it is matched by pattern. The pattern
  // includes the quote that closes the path, and regex_match allows nothing after it.
  EXPECT_TRUE(std::regex_match(tail, std::regex(R"(\.tmp[A-Za-z0-9]{6}")"))) << io->text();
}

TEST_P(StagedFileTest, UncreatableTemporaryFileNamesTheDirectoryAndPath) {
  test::write_file(dir_ / "plain", "a regular file, not a directory");
  const std::string kNoEntry = "No such file or directory (os error 2)";
  // The message names the folder twice: shown_dir as it follows from the target that was given,
  // resolved_dir as an absolute path. For "missing/out" these are "missing" and the scratch folder
  // followed by "/missing".
  struct Case {
    std::string name;
    std::string target;  // relative ones are taken from inside the scratch directory
    std::string shown_dir;
    std::string resolved_dir;
    IoKind kind;
    std::string error;
  };
  const std::string d = dir_.path();
  // A parent that is a regular file gives error 20, which is reported as IoKind::Other, unlike the
  // absent folders, which are NotFound.
  const Case cases[] = {
      {"missing directory", d + "/missing/out", d + "/missing", d + "/missing", IoKind::NotFound, kNoEntry},
      {"parent is a file", d + "/plain/out", d + "/plain", d + "/plain", IoKind::Other,
       "Not a directory (os error 20)"},
      {"relative directory", "missing/out", "missing", d + "/missing", IoKind::NotFound, kNoEntry},
      {"directory not UTF-8", d + "/miss\xff/out", d + "/miss\uFFFD", d + "/miss\uFFFD", IoKind::NotFound, kNoEntry},
  };
  // Makes the scratch folder the working directory, which the relative case needs for its resolved
  // path.
  CwdGuard cwd(d);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_cannot_write(stage_file(c.target, false, std::nullopt), c.kind, c.shown_dir, c.error, c.resolved_dir);
  }
  // Failed attempts must not create the absent folders or leave anything beside the plain file.
  EXPECT_EQ(test::dir_entries(d), std::set<std::string>{"plain"});
}

TEST_P(StagedFileTest, UnwritableDirectoryIsPermissionDenied) {
  std::string locked = dir_ / "locked";
  fs::create_directory(locked);
  ASSERT_EQ(::chmod(locked.c_str(), 0500), 0);
  // Tries to create a file instead of checking for user 0, because capabilities and the file
  // system also decide whether mode bits hold.
  int fd = ::open((locked + "/check").c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
  if (fd >= 0) {
    ::close(fd);
    GTEST_SKIP() << "permission bits do not stop this user writing (running as root?); the other "
                    "uncreatable-directory cases cover the message";
  }
  expect_cannot_write(stage_file(locked + "/out", true, std::nullopt), IoKind::PermissionDenied, locked,
                      "Permission denied (os error 13)", locked);
}

// These tests need a file system that stores user extended attributes. SetUp tries one on a
// scratch file, and a skip there keeps the test body from running.
class OriginMarksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string probe = dir_ / "xattr-probe";
    test::write_file(probe, "");
    if (::lsetxattr(probe.c_str(), "user.tkfd.probe", "1", 1, 0) != 0) {
      GTEST_SKIP() << "the file system under " << dir_.path()
                   << " does not support user extended attributes: " << std::strerror(errno);
    }
    fs::remove(probe);
  }

  static void set_mark(const std::string& path, const char* name, const std::string& value) {
    // The explicit length allows empty values and values with null bytes. Flags of 0 create the
    // attribute or replace an existing one.
    ASSERT_EQ(::lsetxattr(path.c_str(), name, value.data(), value.size(), 0), 0) << std::strerror(errno);
  }

  // Any failure reads as "no mark", including an absent file and a value over 256 bytes, so test
  // values have to stay shorter than the buffer. An empty value comes back as an empty string,
  // which is different from nullopt.
  static std::optional<std::string> get_mark(const std::string& path, const char* name) {
    char buf[256];
    ssize_t n = ::lgetxattr(path.c_str(), name, buf, sizeof buf);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
  }

  test::TempDir dir_;
};

TEST_F(OriginMarksTest, CopiesThePresentMarksAndLeavesTheOthers) {
  const char* origin = kOriginMarks[0];
  const char* referrer = kOriginMarks[1];
  struct Case {
    std::string name;
    std::optional<std::string> origin;
    std::optional<std::string> referrer;
  };
  // The last value is built with an explicit length of 12: ten characters, the null byte and "y".
  // Without the length the string would end before the null, and the case would not test what its
  // name says.
  const Case cases[] = {
      {"both", "https://example.org/a.tkfd", "https://example.org/"},
      {"origin only", "https://example.org/b.tkfd", std::nullopt},
      {"referrer only", std::nullopt, "https://example.org/list"},
      {"neither", std::nullopt, std::nullopt},
      {"empty value", std::string(), std::nullopt},
      {"value with a NUL byte", std::string("https://x/\0y", 12), std::nullopt},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string from = dir_ / ("from" + std::to_string(i));
    std::string to = dir_ / ("to" + std::to_string(i++));
    test::write_file(from, "");
    test::write_file(to, "");
    if (c.origin) set_mark(from, origin, *c.origin);
    if (c.referrer) set_mark(from, referrer, *c.referrer);
    // A stale mark on the destination is replaced when the source has one, kept otherwise.
    set_mark(to, origin, "stale");

    // This asks whether a mark exists, not whether it has content, so the "empty value" case
    // counts as present.
    bool present = c.origin || c.referrer;
    EXPECT_EQ(has_origin_marks(from), present);
    EXPECT_EQ(copy_origin_marks(from, to), present);
    // In the "referrer only" case the destination keeps "stale" as its origin and gains the
    // referrer. The referrer is compared directly, since the destination had none before the copy.
    EXPECT_EQ(get_mark(to, origin), c.origin ? c.origin : std::optional<std::string>("stale"));
    EXPECT_EQ(get_mark(to, referrer), c.referrer);
  }
}

TEST_F(OriginMarksTest, SymbolicLinksAreNeitherReadNorWrittenThrough) {
  std::string marked = dir_ / "marked";
  std::string plain = dir_ / "plain";
  std::string to_marked = dir_ / "to-marked";
  std::string to_plain = dir_ / "to-plain";
  test::write_file(marked, "");
  test::write_file(plain, "");
  set_mark(marked, kOriginMarks[0], "https://example.org/");
  set_mark(marked, kOriginMarks[1], "https://example.org/ref");
  fs::create_symlink(marked, to_marked);
  fs::create_symlink(plain, to_plain);

  // The direct check comes first: it shows that the marks are there, so the refusals below are due
  // to the links.
  EXPECT_TRUE(has_origin_marks(marked));
  EXPECT_FALSE(has_origin_marks(to_marked));
  EXPECT_FALSE(copy_origin_marks(to_marked, plain));
  EXPECT_FALSE(copy_origin_marks(marked, to_plain));
  // `plain` was the destination of the first copy and the file behind the link in the second, so
  // this covers both.
  EXPECT_FALSE(has_origin_marks(plain));
}

TEST_F(OriginMarksTest, MissingFilesCopyNothing) {
  std::string marked = dir_ / "marked";
  test::write_file(marked, "");
  set_mark(marked, kOriginMarks[0], "https://example.org/");
  EXPECT_FALSE(has_origin_marks(dir_ / "absent"));
  EXPECT_FALSE(copy_origin_marks(dir_ / "absent", marked));
  EXPECT_FALSE(copy_origin_marks(marked, dir_ / "absent"));
  // A copy to an absent destination must not create it.
  EXPECT_FALSE(fs::exists(dir_ / "absent"));
}

TEST_F(OriginMarksTest, CommitCarriesTheMarksOfTheOriginSource) {
  const std::string url = "https://example.org/c.tkfd";
  std::string container = dir_ / "c.tkfd";
  test::write_file(container, "old container");
  set_mark(container, kOriginMarks[0], url);

  // Saving over the container: its marks must survive the rename that replaces it.
  StagedFile saved = stage_or_die(container, true);
  // Source and target are the same path here, so the marks have to be read while the old file
  // still has that name.
  saved.origin_source = container;
  put(saved, "new container");
  ASSERT_TRUE(commit_staged(std::move(saved)).ok());
  EXPECT_EQ(test::read_file(container), "new container");
  EXPECT_EQ(get_mark(container, kOriginMarks[0]), url);
  // A mark the source lacks must not appear on the new file.
  EXPECT_EQ(get_mark(container, kOriginMarks[1]), std::nullopt);

  // Extracting from it: a new file gets the marks.
  std::string payload = dir_ / "payload.bin";
  StagedFile extracted = stage_or_die(payload, false);
  extracted.origin_source = container;
  ASSERT_TRUE(commit_staged(std::move(extracted)).ok());
  EXPECT_EQ(get_mark(payload, kOriginMarks[0]), url);

  // Without an origin source nothing is carried over, even when replacing a marked file.
  StagedFile unmarked = stage_or_die(payload, true);
  // The replacement is a different file with its own attributes, so the marks of the old one go
  // with it unless origin_source is set.
  ASSERT_TRUE(commit_staged(std::move(unmarked)).ok());
  EXPECT_FALSE(has_origin_marks(payload));
}

TEST_F(OriginMarksTest, CommitCarriesEveryUserAttributeOfTheOriginSource) {
  std::string container = dir_ / "c.tkfd";
  test::write_file(container, "old container");
  // A user attribute that is not set through kOriginMarks, to show that a commit carries such
  // attributes too.
  set_mark(container, "user.note", "kept with the file");
  set_mark(container, kOriginMarks[1], "https://example.org/list");

  StagedFile saved = stage_or_die(container, true);
  saved.origin_source = container;
  put(saved, "new container");
  ASSERT_TRUE(commit_staged(std::move(saved)).ok());
  EXPECT_EQ(get_mark(container, "user.note"), "kept with the file");
  EXPECT_EQ(get_mark(container, kOriginMarks[1]), "https://example.org/list");
  EXPECT_EQ(get_mark(container, kOriginMarks[0]), std::nullopt);
}

// The target a save read must still be there, unchanged, when the new file
// is renamed onto it; whatever took its place is never lost.
TEST_P(StagedFileTest, CommitReplacesOnlyTheFileThatWasRead) {
  const std::string target = dir_ / "c.tkfd";
  const std::string changed = target + " changed on disk after it was read (another program wrote, moved or "
                                       "replaced it), so it was not replaced";
  struct Case {
    const char* name;
    void (*meddle)(const std::string& target);
    std::optional<std::string> left;  // what the target holds afterwards; nothing when it is gone
  };
  // The cases cover separate kinds of change: appending keeps the same file but alters it, the
  // rename puts a different file at the path, and the unlink leaves none. After the unlink the
  // commit must not bring the file back.
  const Case cases[] = {
      {"untouched", [](const std::string&) {}, "new"},
      {"written to", [](const std::string& t) { std::ofstream(t, std::ios::app) << "!"; }, "old!"},
      {"replaced by another file",
       [](const std::string& t) {
         test::write_file(t + ".other", "other");
         ::rename((t + ".other").c_str(), t.c_str());
       },
       "other"},
      {"removed", [](const std::string& t) { ::unlink(t.c_str()); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(target, "old");
    auto read = File::open_read(target);
    ASSERT_TRUE(read.ok());
    // The identity comes from the open handle and not from the path, so it describes the file that
    // was opened even if the path changes meanwhile.
    auto identity = identify(*read);
    ASSERT_TRUE(identity.ok());
    StagedFile staged = stage_or_die(target, true, 0644);
    staged.expected_target = *identity;
    put(staged, "new");
    // The change is made after staging and before the commit, the span in which another program
    // could interfere.
    c.meddle(target);

    auto committed = commit_staged(std::move(staged));

    // An empty optional is unequal to "new", so the "removed" case takes the failing branch too.
    if (c.left == "new") {
      EXPECT_TRUE(committed.ok()) << committed.error().message();
    } else {
      ASSERT_FALSE(committed.ok());
      EXPECT_EQ(committed.error().message(), "i/o error: " + changed);
    }
    EXPECT_EQ(fs::exists(target) ? std::optional<std::string>(test::read_file(target)) : std::nullopt, c.left);
    EXPECT_EQ(test::dir_entries(dir_.path()), c.left ? std::set<std::string>{"c.tkfd"} : std::set<std::string>{});
  }
}

// What a program does when a signal ends it: the temporary files go, and a
// staged file whose temporary file went can no longer be committed.
TEST_P(StagedFileTest, AbandonedStagedFilesLeaveNothing) {
  StagedFile first = stage_or_die(dir_ / "first", true);
  StagedFile second = stage_or_die(dir_ / "second", false);
  put(first, "half");
  // Two entries with named files and none with unnamed ones, which makes sure there is something
  // to clean up in the named run.
  ASSERT_EQ(test::dir_entries(dir_.path()).size(), shown(2));

  // Acts on both live staged files without being handed either. `second` is not committed
  // afterwards, so its destructor has to cope with a temporary file that is already gone.
  abandon_staged_files();

  EXPECT_TRUE(test::dir_entries(dir_.path()).empty());
  auto committed = commit_staged(std::move(first));
  ASSERT_FALSE(committed.ok());
  EXPECT_EQ(committed.error().message(), "i/o error: stopped before the new file was put in place");
  EXPECT_TRUE(test::dir_entries(dir_.path()).empty());
  // A staged file made afterwards is not affected.
  StagedFile third = stage_or_die(dir_ / "third", false);
  put(third, "whole");
  ASSERT_TRUE(commit_staged(std::move(third)).ok());
  EXPECT_EQ(test::dir_entries(dir_.path()), std::set<std::string>{"third"});
}

// The destination's folder renamed while its file is being written, perhaps
// with a link to another folder put in its place: whether the staged file is
// committed, dropped or abandoned on a signal, it leaves nothing in the moved
// folder, and nothing appears through the link.
TEST_P(StagedFileTest, FolderMovedWhileStagingLeavesNothingAnywhere) {
  const std::string folder = dir_ / "out";
  const std::string moved = dir_ / "moved";
  const std::string elsewhere = dir_ / "elsewhere";
  const std::string target = folder + "/payload.bin";
  const std::string refused = "i/o error: " + folder + " was moved or replaced while the new file was written into "
                              "it, so " + target + " was not put in place";
  enum class End { Commit, Drop, Abandon };
  struct Case {
    const char* name;
    bool link_in_its_place;
    End end;
    std::string message;  // of the commit
  };
  // In the abandoned case the commit still reports the moved folder, not the "stopped" message
  // that AbandonedStagedFilesLeaveNothing expects when the folder stayed in place. The message of
  // the dropped case is not compared, as it has no commit.
  const Case cases[] = {
      {"renamed, then committed", false, End::Commit, refused},
      {"replaced by a link, then committed", true, End::Commit, refused},
      {"replaced by a link, then dropped", true, End::Drop, ""},
      {"replaced by a link, then abandoned", true, End::Abandon, refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // After a case with a link, `folder` is that link. remove_all deletes the link itself and does
    // not follow it into `elsewhere`.
    fs::remove_all(folder);
    fs::remove_all(moved);
    fs::remove_all(elsewhere);
    fs::create_directory(folder);
    fs::create_directory(elsewhere);
    {
      // The inner scope ends the life of the staged file before the folders are listed. For
      // End::Drop its destructor is the whole test.
      StagedFile staged = stage_or_die(target, true);
      put(staged, "half of a payload");
      ASSERT_EQ(::rename(folder.c_str(), moved.c_str()), 0);
      if (c.link_in_its_place) fs::create_directory_symlink(elsewhere, folder);

      if (c.end == End::Abandon) abandon_staged_files();
      if (c.end != End::Drop) {
        auto committed = commit_staged(std::move(staged));
        ASSERT_FALSE(committed.ok());
        EXPECT_EQ(committed.error().message(), c.message);
      }
    }
    // With named files, a cleanup that used the old path would miss the temporary file: the path
    // is gone or leads through the link into `elsewhere`, while the file sits in `moved`.
    EXPECT_TRUE(test::dir_entries(moved).empty());
    EXPECT_TRUE(test::dir_entries(elsewhere).empty());
  }
}

TEST(DisplayPath, ShowsPathsAsText) {
  struct Case {
    std::string path;
    std::string shown;
  };
  const Case cases[] = {
      {"/home/ana/doc.tkfd", "/home/ana/doc.tkfd"},
      {"relative/doc.tkfd", "relative/doc.tkfd"},
      {"", ""},
      {"/home/caf\xe9/doc", "/home/caf\uFFFD/doc"},
      {R"(\\?\UNC\server\share\doc.tkfd)", R"(\\server\share\doc.tkfd)"},
      {R"(\\?\C:\Users\doc.tkfd)", R"(C:\Users\doc.tkfd)"},
      // Without the backslash after UNC it is only the verbatim prefix.
      {R"(\\?\UNC)", "UNC"},
      {R"(\\?\)", ""},
      {R"(/a/\\?\b)", R"(/a/\\?\b)"},
      {R"(\\server\share)", R"(\\server\share)"},
      {"\\\\?\\UNC\\s\xff", "\\\\s\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(display_path(c.path), c.shown) << c.path;
}

}  // namespace
}  // namespace tkfd
