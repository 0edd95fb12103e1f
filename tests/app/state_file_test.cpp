// The remembered folder's state file, under a temporary XDG_STATE_HOME and
// HOME: where it lives, what is read back, and how it is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "lib/state_file.hpp"
#include "support.hpp"

namespace {

using tuckfold::read_last_folder;
using tuckfold::remember_folder;
using tuckfold::state_directory;

// No value removes the variable, while an empty string sets it to nothing; the cases below need
// both.
void set_env(const char* name, const std::optional<std::string>& value) {
  if (value) ::setenv(name, value->c_str(), 1);
  else ::unsetenv(name);
}

struct EnvGuard {
  // Copies the values before any test changes them; nullopt marks a variable that was not set.
  EnvGuard() {
    for (const char* name : {"HOME", "XDG_STATE_HOME"}) {
      const char* value = std::getenv(name);
      saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~EnvGuard() {
    for (auto& [name, value] : saved) set_env(name, value);
  }
  // The names can be plain pointers because they point to string literals.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

TEST(StateDirectory, FromTheEnvironment) {
  EnvGuard guard;
  struct Case {
    std::optional<std::string> state_home, home, expected;
  };
  // XDG_STATE_HOME counts only when it is an absolute path; unset, empty and relative values all
  // fall back to HOME. A slash at the end of HOME is not doubled, so "/home/u/" gives
  // "/home/u/.local/state".
  const Case cases[] = {
      {"/x/state", "/h", "/x/state"},
      {std::nullopt, "/home/u", "/home/u/.local/state"},
      {"", "/home/u", "/home/u/.local/state"},
      {"relative/state", "/home/u/", "/home/u/.local/state"},
      {"/x/state", std::nullopt, "/x/state"},
      {std::nullopt, std::nullopt, std::nullopt},
      {"relative", std::nullopt, std::nullopt},
      {std::nullopt, "", std::nullopt},
  };
  for (const Case& c : cases) {
    set_env("XDG_STATE_HOME", c.state_home);
    set_env("HOME", c.home);
    EXPECT_EQ(state_directory(), c.expected) << c.state_home.value_or("(unset)") << " " << c.home.value_or("(unset)");
  }
}

class StateFile : public ::testing::Test {
 protected:
  // The state and home folders are named but not created, so each test starts with nothing stored
  // and can see which folders the code makes.
  void SetUp() override {
    ::setenv("XDG_STATE_HOME", state_.c_str(), 1);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::mkdir((root_ / "boxes").c_str(), 0755);
    ::mkdir((root_ / "b\xC3\xB6xes with space").c_str(), 0755);
  }
  // May be called repeatedly: a mkdir that finds its folder already there fails harmlessly, and
  // the text is then replaced.
  void put_state(const std::string& bytes) {
    ::mkdir(state_.c_str(), 0755);
    ::mkdir(app_.c_str(), 0755);
    test::write_file(file_, bytes);
  }

  // Must stay the first member. It is built before SetUp changes the variables, so it saves the
  // outside values, and it is destroyed last.
  EnvGuard guard_;
  test::TempDir root_;
  // The order of these three matters as well, since each path is built from the member above it.
  const std::string state_ = root_ / "state";
  const std::string app_ = state_ + "/tuckfold-desktop";
  const std::string file_ = app_ + "/last-folder";
};

TEST_F(StateFile, WhatIsReadBack) {
  const std::string boxes = root_ / "boxes";
  const std::string spaced = root_ / "b\xC3\xB6xes with space";
  ::symlink(boxes.c_str(), (root_ / "link-to-boxes").c_str());
  test::write_file(root_ / "a-file", "x");
  struct Case {
    const char* what;
    std::string content;
    std::optional<std::string> expected;
  };
  // Only the end of the text is trimmed, because a folder name may begin with a space; the text
  // must then name an existing folder. A link to a folder is returned as it was stored and not
  // resolved to its target.
  const Case cases[] = {
      {"the folder", boxes, boxes},
      {"non-ASCII and spaces", spaced, spaced},
      {"a line feed written by hand", boxes + "\n", boxes},
      {"trailing spaces, tabs and CR LF", boxes + " \t\r\n", boxes},
      {"trailing no-break and ideographic spaces", boxes + "\u00A0\u3000", boxes},
      {"leading space is kept", " " + boxes, std::nullopt},
      {"a deleted folder", root_ / "gone", std::nullopt},
      {"a file, not a folder", root_ / "a-file", std::nullopt},
      {"a link to a folder", root_ / "link-to-boxes", root_ / "link-to-boxes"},
      {"not UTF-8", boxes + "\xFF", std::nullopt},
      {"empty", "", std::nullopt},
      {"only white space", "\n\n", std::nullopt},
  };
  for (const Case& c : cases) {
    put_state(c.content);
    EXPECT_EQ(read_last_folder(), c.expected) << c.what;
  }
  // The file is only ever changed by remembering a folder.
  put_state(root_ / "gone");
  // A stored folder that is gone gives no answer, but the text stays, so the folder is found again
  // if it comes back.
  read_last_folder();
  EXPECT_EQ(test::read_file(file_), root_ / "gone");
}

TEST_F(StateFile, NothingToReadWhereThereIsNoRegularFile) {
  // The steps put different things at the same path in turn: nothing, a folder, a FIFO and a link.
  // Each is removed before the next is made.
  EXPECT_EQ(read_last_folder(), std::nullopt) << "no state folder yet";
  ::mkdir(state_.c_str(), 0755);
  ::mkdir(app_.c_str(), 0755);
  ::mkdir(file_.c_str(), 0755);
  EXPECT_EQ(read_last_folder(), std::nullopt) << "a folder named last-folder";
  ::rmdir(file_.c_str());
  ASSERT_EQ(::mkfifo(file_.c_str(), 0644), 0);
  EXPECT_EQ(read_last_folder(), std::nullopt) << "a FIFO is neither waited on nor read";
  ::unlink(file_.c_str());
  test::write_file(root_ / "target", root_ / "boxes");
  ::symlink((root_ / "target").c_str(), file_.c_str());
  // Reading follows a link, unlike writing, which puts a regular file in the link's place.
  EXPECT_EQ(read_last_folder(), root_ / "boxes") << "a link to a file is read through";
}

TEST_F(StateFile, RememberingWritesTheChosenFilesFolder) {
  const std::string boxes = root_ / "boxes";
  struct Case {
    const char* what;
    std::string chosen;
    std::optional<std::string> stored;  // none: the earlier text stays
  };
  // What is stored is the folder part of the chosen path, without the slashes before the file
  // name. "/c.tkfd" gives "/", while "/" alone and a bare file name have no folder part to store.
  const Case cases[] = {
      {"a container in a folder", boxes + "/c.tkfd", boxes},
      {"non-ASCII and spaces", root_ / "b\xC3\xB6xes with space/my box \xE2\x82\xAC.tkfd",
       root_ / "b\xC3\xB6xes with space"},
      {"doubled slashes", boxes + "//c.tkfd", boxes},
      {"a file in the root", "/c.tkfd", "/"},
      {"a folder that is not UTF-8", root_ / "b\xFFx/c.tkfd", std::nullopt},
      {"no folder at all", "c.tkfd", std::nullopt},
      {"the root itself", "/", std::nullopt},
  };
  for (const Case& c : cases) {
    // The known text makes a refusal visible: when nothing is to be stored, "earlier" must still
    // be there afterwards.
    put_state("earlier");
    remember_folder(c.chosen);
    EXPECT_EQ(test::read_file(file_), c.stored.value_or("earlier")) << c.what;
  }
}

TEST_F(StateFile, RememberingCreatesFoldersWithTheUsualModes) {
  // The modes checked below depend on the umask: 0777 without 022 is 0755 and 0666 without 022 is
  // 0644. The umask belongs to the whole process, so it is put back straight after the call.
  const mode_t old_umask = ::umask(022);
  ::setenv("XDG_STATE_HOME", (root_ / "deep/er/state").c_str(), 1);
  remember_folder(root_ / "boxes/c.tkfd");
  ::umask(old_umask);
  const std::string file = root_ / "deep/er/state/tuckfold-desktop/last-folder";
  EXPECT_EQ(test::read_file(file), root_ / "boxes");
  struct stat st {};
  ASSERT_EQ(::stat((root_ / "deep/er/state/tuckfold-desktop").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions together with the set-id and
  // sticky bits, so none of those may be set either.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(read_last_folder(), root_ / "boxes");

  // Without HOME the state folder comes from HOME joined with .local/state.
  ::unsetenv("XDG_STATE_HOME");
  // SetUp does not create the home folder, so every folder on the way has to be made here. The
  // chosen file does not exist either: only its folder part is used.
  remember_folder(root_ / "b\xC3\xB6xes with space/x");
  EXPECT_EQ(test::read_file(root_ / "home/.local/state/tuckfold-desktop/last-folder"),
            root_ / "b\xC3\xB6xes with space");
}

TEST_F(StateFile, ALinkInPlaceOfTheFileIsReplacedAndItsTargetNeverWritten) {
  // Called for the folders it creates; its file is removed at once to make room for the link.
  put_state("");
  ::unlink(file_.c_str());
  const std::string target = root_ / "precious";
  test::write_file(target, "keep me");
  ASSERT_EQ(::symlink(target.c_str(), file_.c_str()), 0);
  remember_folder(root_ / "boxes/c.tkfd");
  EXPECT_EQ(test::read_file(target), "keep me");
  struct stat st {};
  // lstat looks at the entry itself; stat would follow a link and report a regular file even if
  // the link were still there.
  ASSERT_EQ(::lstat(file_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(test::read_file(file_), root_ / "boxes");

  // A dangling link pointing where a file would be created is no way in either.
  ::unlink(file_.c_str());
  // Opening this path for writing with creation allowed would follow the link and make the file it
  // names, so the test looks for that file afterwards.
  ASSERT_EQ(::symlink((root_ / "would-be-created").c_str(), file_.c_str()), 0);
  remember_folder(root_ / "boxes/c.tkfd");
  EXPECT_FALSE(test::exists(root_ / "would-be-created"));
  EXPECT_EQ(test::read_file(file_), root_ / "boxes");
}

TEST_F(StateFile, FailuresAreSilent) {
  // The state "folder" is a file: nothing can be created under it.
  test::write_file(root_ / "plain", "x");
  ::setenv("XDG_STATE_HOME", (root_ / "plain/state").c_str(), 1);
  // Returns normally although no folder can be made below a regular file, and that file keeps its
  // content.
  remember_folder(root_ / "boxes/c.tkfd");
  EXPECT_EQ(read_last_folder(), std::nullopt);
  EXPECT_EQ(test::read_file(root_ / "plain"), "x");
  // Neither variable: nothing is read or written anywhere.
  ::unsetenv("XDG_STATE_HOME");
  ::unsetenv("HOME");
  // With no state directory to be had, both calls must do nothing and report nothing.
  remember_folder(root_ / "boxes/c.tkfd");
  EXPECT_EQ(read_last_folder(), std::nullopt);
}

}  // namespace

TEST_F(StateFile, TheWindowSizeIsReadBackOnlyWhenItIsWellFormed) {
  using tuckfold::read_window_size;
  using tuckfold::WindowSize;
  const std::string window = app_ + "/window-size";
  struct Case {
    const char* what;
    std::string content;
    std::optional<WindowSize> expected;
  };
  // The form is strict: two numbers with exactly one space between them, then optionally one space
  // and the word maximised. Only white space at the end is forgiven. A side of 100 is accepted
  // while 99 and 100001 are refused, and a number too long for an int must be refused, not wrapped
  // into range.
  const Case cases[] = {
      {"a size", "900 640", WindowSize{900, 640, false}},
      {"maximised", "1200 800 maximised", WindowSize{1200, 800, true}},
      {"a line feed written by hand", "900 640\n", WindowSize{900, 640, false}},
      {"the smallest side", "100 100", WindowSize{100, 100, false}},
      {"too small", "99 640", std::nullopt},
      {"too large", "900 100001", std::nullopt},
      {"negative", "-900 640", std::nullopt},
      {"beyond an int", "99999999999999999999 640", std::nullopt},
      {"one side", "900", std::nullopt},
      {"a third word", "900 640 minimised", std::nullopt},
      {"two spaces", "900  640", std::nullopt},
      {"a leading space", " 900 640", std::nullopt},
      {"letters", "wide tall", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    // Needed for the folders it makes, since the window size lives beside the last-folder file.
    put_state("");
    test::write_file(window, c.content);
    EXPECT_EQ(read_window_size(), c.expected) << c.what;
  }
  ::unlink(window.c_str());
  // Opening a FIFO for reading normally blocks until a writer comes, so a careless reader would
  // hang the test here.
  ASSERT_EQ(::mkfifo(window.c_str(), 0644), 0);
  EXPECT_EQ(read_window_size(), std::nullopt) << "a FIFO is neither waited on nor read";
}

TEST_F(StateFile, TheWindowSizeIsWrittenBesideTheFolderAndReplacesALinkUnwritten) {
  using tuckfold::read_window_size;
  using tuckfold::remember_window_size;
  using tuckfold::WindowSize;
  const std::string window = app_ + "/window-size";
  EXPECT_EQ(read_window_size(), std::nullopt) << "never stored";
  // No folder has been made yet, so storing a size must create them just as remembering a folder
  // does.
  remember_window_size({1024, 700, true});
  EXPECT_EQ(test::read_file(window), "1024 700 maximised");
  remember_window_size({800, 600, false});
  EXPECT_EQ(read_window_size(), (WindowSize{800, 600, false}));
  // One side is below the smallest size and the other above the largest; a single bad side is
  // enough to refuse the pair and leave the stored text alone.
  remember_window_size({0, 600, false});
  remember_window_size({800, 1000000, false});
  EXPECT_EQ(test::read_file(window), "800 600") << "a size out of range is not stored";

  const std::string target = root_ / "precious";
  test::write_file(target, "keep me");
  ::unlink(window.c_str());
  ASSERT_EQ(::symlink(target.c_str(), window.c_str()), 0);
  // The link is replaced by a new file, so the text goes to the window-size path itself and the
  // target keeps its own.
  remember_window_size({640, 480, false});
  EXPECT_EQ(test::read_file(target), "keep me");
  struct stat st {};
  ASSERT_EQ(::lstat(window.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(test::read_file(window), "640 480");
  // Nothing half-written is left beside it.
  std::string listing;
  // The -A option lists names that begin with a dot as well, so a hidden temporary file would
  // show. The last-folder file is absent because this test does not store one.
  test::run("ls -A " + test::sh(app_), &listing);
  EXPECT_EQ(listing, "window-size\n");
}
