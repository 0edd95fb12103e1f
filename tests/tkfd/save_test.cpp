/*
 * Checks saving a container over itself, both through tkfd::save_container and through the save
 * command of the command line program. A test builds a container in a fresh temporary folder,
 * saves over it, then compares the resulting text, bytes, mode or folder listing; a leftover
 * temporary file would show up as an extra name in the listing. Tests that need a save in progress
 * run the program as a child process through SlowSave, wait until its staged file appears, and
 * then send a signal or swap the target. Cases that depend on root, extended attributes or a
 * lockable folder skip themselves where the environment lacks them.
 */
#include "tkfd/save.hpp"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "support.hpp"
#include "tkfd/container.hpp"
#include "zip_builder.hpp"

namespace {

using namespace test;
namespace mc = tkfd::metadata_change;

// Folds three outcomes into one string: the error of a save that failed, "saved", or the read-back
// failure of a file that was written but did not verify. A mismatch therefore prints its reason. A
// test that must tell the first outcome from the third has to call save_container itself.
std::string save(const std::string& path, const tkfd::MetadataChange& change,
                 const std::optional<std::string>& replacement = std::nullopt) {
  auto r = tkfd::save_container(path, change, replacement);
  if (!r) return r.error().message();
  return r->saved() ? "saved" : r->read_back_failure->text();
}

// Support depends on the file system under the folder, so a real attribute is set on a scratch
// file. The file is removed before returning, or the folder listings compared later would contain
// it.
bool user_xattrs_work(const std::string& dir) {
  const std::string probe = dir + "/xattr-probe";
  write_file(probe, "");
  bool ok = ::lsetxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  ::unlink(probe.c_str());
  return ok;
}

TEST(SaveContainer, KeepsModeAndOriginMarks) {
  TempDir dir;
  const std::string path = dir / "c.tkfd";
  write_file(path, simple_container("p.bin", "payload"));
  ::chmod(path.c_str(), 0640);
  const bool marks = user_xattrs_work(dir.path());
  if (marks) {
    // The length 21 is that of the URL without its terminating null: 8 for the scheme and slashes,
    // 11 for the host, 2 for "/c".
    ASSERT_EQ(::setxattr(path.c_str(), "user.xdg.origin.url", "https://example.org/c", 21, 0), 0);
  }

  ASSERT_EQ(save(path, mc::Text{metadata_text("p.bin") + "title = \"x\"\n"}), "saved");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // 0640 differs from the 0600 of a private temporary file and from the 0644 that a umask of 022
  // gives, so under that umask a match means the old mode was carried over.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(list_dir(dir.path()), "c.tkfd");
  auto f = tkfd::File::open_read(path);
  auto c = tkfd::open_container(std::move(*f), tkfd::kAppMetadataLimit);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->metadata_bytes(), metadata_text("p.bin") + "title = \"x\"\n");
  // The skip returns from the test, so it comes after the mode, listing and metadata checks; those
  // still run on file systems without user attributes.
  if (!marks) GTEST_SKIP() << "this file system has no user extended attributes; origin marks not checked";
  // The attribute was stored without a null, so the zero-filled buffer supplies the one
  // EXPECT_STREQ needs.
  char value[64] = {};
  EXPECT_EQ(::getxattr(path.c_str(), "user.xdg.origin.url", value, sizeof value), 21);
  EXPECT_STREQ(value, "https://example.org/c");
}

TEST(SaveContainer, FailuresLeaveTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir / "c.tkfd";
  const std::string original = simple_container("p.bin", random_bytes(2 << 20));
  ::mkdir((dir / "folder.tkfd").c_str(), 0755);  // a target that is a folder
  // Over the limit the read-back applies: refused before the payload is copied.
  const std::string oversized = metadata_text("p.bin") + "# " + std::string(tkfd::kAppMetadataLimit, 'x') + "\n";

  struct Case {
    const char* what;
    std::string path;
    tkfd::MetadataChange change;
    std::optional<std::string> replacement;
    std::string error;
  };
  // The oversized text is kAppMetadataLimit characters of filler plus the ordinary metadata, "# "
  // and a newline, so it is over the limit by at least three bytes. Its message must give the
  // exact size and the limit of 262144.
  const std::vector<Case> cases = {
      {"edited metadata without payload.file", path, mc::Text{"tuckfold_version = \"1.0\"\n"}, std::nullopt,
       "the metadata has no `payload.file` key (SPEC 2.2)"},
      {"replacement that cannot be read", path, mc::Unchanged{}, dir / "missing.bin",
       "i/o error: No such file or directory (os error 2)"},
      {"container vanished", dir / "gone.tkfd", mc::Unchanged{}, std::nullopt,
       "i/o error: No such file or directory (os error 2)"},
      {"target is a folder", dir / "folder.tkfd", mc::Text{metadata_text("p.bin")}, std::nullopt,
       "i/o error: Is a directory (os error 21)"},
      {"metadata over the limit", path, mc::Text{oversized}, std::nullopt,
       "the metadata member declares " + std::to_string(oversized.size()) +
           " bytes, over this reader's limit of 262144 (SPEC 6)"},
  };
  for (const auto& c : cases) {
    // Each case starts from a freshly written container, so damage done by one case cannot be
    // blamed on the next.
    write_file(path, original);
    EXPECT_EQ(save(c.path, c.change, c.replacement), c.error) << c.what;
    EXPECT_EQ(read_file(path), original) << c.what;
    EXPECT_EQ(list_dir(dir.path()), "c.tkfd folder.tkfd") << c.what;
  }
  // Refused as an error of the save, not as the verdict of a written file read back.
  write_file(path, original);
  EXPECT_FALSE(tkfd::save_container(path, mc::Text{oversized}, std::nullopt).ok());
}

TEST(SaveContainer, FullDiskLeavesTheOldFile) {
  TempDir dir;
  const std::string path = dir / "c.tkfd";
  // Random bytes do not shrink when compressed, so the container stays near 2 MiB and a rewrite
  // has to run into the 1 MiB limit set below. The old container is written before that limit
  // applies.
  const std::string original = simple_container("p.bin", random_bytes(2 << 20));
  write_file(path, original);
  // A file size limit stands in for a full disk: writes beyond it fail.
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process. With the signal ignored, the write fails with error 27
  // instead and the save can report it.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  // Just the soft limit is lowered. Keeping the hard limit lets an unprivileged process raise the
  // soft one again afterwards.
  struct rlimit small = {1 << 20, old.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is stored and checked later, once the limit and the handler are restored, so that
  // nothing else in the test process runs under them.
  std::string result = save(path, mc::Text{metadata_text("p.bin") + "# more\n"});
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result, "i/o error: File too large (os error 27)");
  EXPECT_EQ(read_file(path), original);
  EXPECT_EQ(list_dir(dir.path()), "c.tkfd");
}

TEST(SaveContainer, FolderThatTakesNoNewFiles) {
  TempDir dir;
  const std::string folder = dir / "locked";
  ::mkdir(folder.c_str(), 0755);
  const std::string path = folder + "/c.tkfd";
  const std::string original = simple_container();
  write_file(path, original);
  // Permission bits stop everyone but root; the immutable flag stops root too.
  const bool root = ::geteuid() == 0;
  // A real attempt decides: root needs chattr, which some file systems and containers refuse,
  // while other users need just the mode bits.
  if (root ? run("chattr +i " + sh(folder)) != 0 : ::chmod(folder.c_str(), 0555) != 0) {
    GTEST_SKIP() << "cannot lock a folder against new files here (chattr +i refused)";
  }
  std::string result = save(path, mc::Text{metadata_text("hello.txt") + "# x\n"});
  // The flag has to go before the chmod below, because an immutable folder refuses mode changes
  // too. Both come before the checks, so a failing check does not leave the folder locked.
  if (root) run("chattr -i " + sh(folder));
  ::chmod(folder.c_str(), 0755);
  // rfind with position 0 is a prefix test. The message ends in a path, so the start and the error
  // text are checked separately instead of the whole string.
  EXPECT_EQ(result.rfind("i/o error: cannot write into " + folder + ": ", 0), 0u) << result;
  EXPECT_NE(result.find(root ? "Operation not permitted (os error 1) at path" : "Permission denied (os error 13) at path"),
            std::string::npos)
      << result;
  EXPECT_EQ(read_file(path), original);
  EXPECT_EQ(list_dir(folder), "c.tkfd");
}

TEST(TkfdSave, StatusTextsAndExitCodes) {
  TempDir dir;
  const std::string path = dir / "c.tkfd";
  write_file(path, simple_container("p.bin", "payload"));
  write_file(dir / "same.toml", metadata_text("p.bin"));
  write_file(dir / "edited.toml", metadata_text("p.bin") + "note = 1\n");
  write_file(dir / "broken.toml", "tuckfold_version = \"1.1\"\npayload.file = \"p.bin\"\n");
  write_file(dir / "new.bin", "new payload");
  const std::string tkfd = sh(TKFD_CLI_PATH) + " save " + sh(path);
  struct Case {
    std::string args;
    int status;
    std::string output;
  };
  // The cases run in this order against one container. same.toml counts as unchanged because it
  // comes before edited.toml is saved. In the last case --payload lacks its value; for status 2
  // the output column is not compared.
  const std::vector<Case> cases = {
      {"", 0, "Nothing had changed, so nothing was written.\n"},
      {" --metadata " + sh(dir / "same.toml"), 0, "Nothing had changed, so nothing was written.\n"},
      {" --metadata " + sh(dir / "edited.toml"), 0, "Saved.\n"},
      {" --metadata " + sh(dir / "broken.toml"), 1,
       "Not saved: the metadata sets `tuckfold_version` to \"1.1\", but this container is being written with \"1.0\" "
       "(SPEC 2.2)\n"},
      {" --payload " + sh(dir / "new.bin"), 0, "Saved.\n"},
      {" --payload", 2, "usage"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(run(tkfd + c.args, &out), c.status) << c.args;
    if (c.status != 2) {
      EXPECT_EQ(out, c.output) << c.args;
    }
  }
  std::string out;
  // The payload member now carries the name of the replacement file, so unzip finds it as new.bin
  // and no longer needs p.bin.
  run("unzip -p " + sh(path) + " new.bin", &out);
  EXPECT_EQ(out, "new payload");
  EXPECT_EQ(list_dir(dir.path()), "broken.toml c.tkfd edited.toml new.bin same.toml");
}

// Root saving somebody else's file leaves it theirs, with its special bits.
TEST(SaveContainer, KeepsOwnerGroupAndSpecialBits) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file another owner to begin with";
  TempDir dir;
  const std::string path = dir / "c.tkfd";
  write_file(path, simple_container("p.bin", "payload"));
  ASSERT_EQ(::chown(path.c_str(), 1234, 2345), 0);
  // The mode is set after the owner, because chown can clear the setuid and setgid bits.
  ASSERT_EQ(::chmod(path.c_str(), 06750), 0);

  ASSERT_EQ(save(path, mc::Text{metadata_text("p.bin") + "title = \"x\"\n"}), "saved");

  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 2345u);
  EXPECT_EQ(st.st_mode & 07777, 06750u);
}

// Without the right to give files away, the saved file is the saver's own:
// it must not stay setuid or setgid for its new owner and group.
TEST(SaveContainer, WhereTheOwnerCannotBeKeptTheSetuidAndSetgidBitsGo) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file another owner to begin with";
  TempDir dir;
  const std::string path = dir / "c.tkfd";
  write_file(path, simple_container("p.bin", "payload"));
  ASSERT_EQ(::chown(path.c_str(), 1234, 2345), 0);
  ASSERT_EQ(::chmod(path.c_str(), 06755), 0);

  // Capabilities are dropped in a child so that later tests keep them. The child leaves through
  // _exit, which skips the destructors and exit handlers it shares with the parent, among them the
  // one of the temporary folder. Status 3 means the capabilities could not be changed, 1 that the
  // save failed.
  const pid_t child = ::fork();
  if (child == 0) {
    // Root without the capability to change owners saves like any user.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface spreads the capability bits over two 32-bit structures; CAP_CHOWN
    // is in the first.
    __user_cap_data_struct caps[2]{};
    if (::syscall(SYS_capget, &header, caps) != 0) ::_exit(3);
    // It has to leave both sets, since the effective set may not hold a capability that the
    // permitted set lacks.
    caps[0].effective &= ~(1u << CAP_CHOWN);
    caps[0].permitted &= ~(1u << CAP_CHOWN);
    if (::syscall(SYS_capset, &header, caps) != 0) ::_exit(3);
    ::_exit(save(path, mc::Text{metadata_text("p.bin") + "title = \"x\"\n"}) == "saved" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, ::getegid());
  // From 06755 the two special bits are gone and the ordinary 0755 stays.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(list_dir(dir.path()), "c.tkfd");
}

// A save slow enough to meddle with: a replacement payload that deflates for
// a second or two.
struct SlowSave {
  explicit SlowSave(const TempDir& dir) : dir(dir) {
    write_file(dir / "c.tkfd", original);
    write_file(dir / "big.bin", random_bytes(48 << 20));
    pid = start({TKFD_CLI_PATH, "save", "c.tkfd", "--payload", "big.bin"}, dir.path(), dir / "log");
    // The constructor returns once the staged file is visible or the wait gives up. A test has to
    // assert started before it meddles, or it would act on a save that is not under way.
    started = wait_until([&] { return staged_size(dir.path()) >= 0; });
  }
  // Waits for the program to end before reading the log, so the output is complete. It collects
  // the child, so it is meant to be called once per save.
  std::pair<int, std::string> result() {
    const int status = finish(pid);
    return {status, read_file(dir / "log")};
  }

  // Held by reference, so the folder has to outlive this object.
  const TempDir& dir;
  const std::string original = simple_container("p.bin", "payload");
  pid_t pid = -1;
  bool started = false;
};

TEST(TkfdSave, EndingSignalsStopTheSaveAndLeaveNothing) {
  TempDir dir;
  // The three rounds share one folder: SlowSave writes c.tkfd and big.bin anew each time. Exit
  // status 1 with a message shows that the program handled the signal instead of being killed by
  // it.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    SlowSave save(dir);
    ASSERT_TRUE(save.started);
    ::kill(save.pid, signal);
    EXPECT_EQ(save.result(), std::make_pair(1, std::string("Not saved: stopped by a signal; the file is as it was.\n")));
    EXPECT_EQ(read_file(dir / "c.tkfd"), save.original);
    EXPECT_EQ(list_dir(dir.path()), "big.bin c.tkfd log");
  }
}

TEST(TkfdSave, AFileReplacedDuringTheSaveIsNotLost) {
  TempDir dir;
  char resolved[PATH_MAX];
  // The program is started inside the folder with a bare name, and its message shows the resolved
  // path. realpath gives the same text even where the temporary folder is reached through a link.
  ASSERT_NE(::realpath(dir.path().c_str(), resolved), nullptr);
  const std::string theirs = simple_container("q.bin", "somebody else's save");
  SlowSave save(dir);
  ASSERT_TRUE(save.started);
  // Another program puts its own file at the path while this save runs.
  write_file(dir / "theirs.tkfd", theirs);
  ASSERT_EQ(::rename((dir / "theirs.tkfd").c_str(), (dir / "c.tkfd").c_str()), 0);

  EXPECT_EQ(save.result(),
            std::make_pair(1, "Not saved: i/o error: " + std::string(resolved) +
                                  "/c.tkfd changed on disk after it was read (another program wrote, moved or replaced "
                                  "it), so it was not replaced\n"));
  EXPECT_EQ(read_file(dir / "c.tkfd"), theirs);
  EXPECT_EQ(list_dir(dir.path()), "big.bin c.tkfd log");
}

}  // namespace
