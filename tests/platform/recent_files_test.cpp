// The desktop's recently used list through the real GLib, in a data folder
// of the test's own: what is added, what is offered back, and lists that
// are not ours to touch.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/recent_files.hpp"
#include "support.hpp"

namespace {

using namespace tuckfold::platform;

class RecentFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old) old_ = old;
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    ::mkdir((dir_ / "data").c_str(), 0700);
  }
  void TearDown() override {
    if (old_) ::setenv("XDG_DATA_HOME", old_->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
  }
  std::string list() const { return dir_ / "data/recently-used.xbel"; }
  std::string container(const std::string& name) const {
    const std::string path = dir_ / name;
    test::write_file(path, "PK");
    return path;
  }

  test::TempDir dir_;
  std::optional<std::string> old_;
};

TEST_F(RecentFiles, OffersTheLastUsedContainersThatAreStillThere) {
  std::vector<std::string> added;
  for (int i = 0; i < 10; ++i) {
    added.push_back(container("c" + std::to_string(i) + ".tkfd"));
    ASSERT_TRUE(add_recent_container(added.back()));
  }
  // Gone, not a regular file, or not a container: never offered.
  const std::string gone = container("gone.tkfd");
  ASSERT_TRUE(add_recent_container(gone));
  ::unlink(gone.c_str());
  const std::string pipe = dir_ / "pipe.tkfd";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_TRUE(add_recent_container(pipe));
  ASSERT_EQ(::mkdir((dir_ / "folder.tkfd").c_str(), 0700), 0);
  ASSERT_TRUE(add_recent_container(dir_ / "folder.tkfd"));
  // Used again: first again.
  ASSERT_TRUE(add_recent_container(added[2]));

  const std::vector<std::string> expected = {added[2], added[9], added[8], added[7],
                                             added[6], added[5], added[4], added[3]};
  EXPECT_EQ(recent_containers(), expected);
  EXPECT_EQ(recent_containers(2), std::vector<std::string>(expected.begin(), expected.begin() + 2));
  struct stat st {};
  ASSERT_EQ(::stat(list().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the list is the user's alone";
}

// Lists written by others keep what they hold: their own entries, which are
// not offered; a relative path goes in as the file it names.
TEST_F(RecentFiles, OthersEntriesStayAndAreNotOffered) {
  const std::string photo = container("photo.png");
  test::write_file(list(),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
                   "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                   "<bookmark href=\"file://" + photo + "\" added=\"2030-01-01T00:00:00Z\" "
                   "modified=\"2030-01-01T00:00:00Z\" visited=\"2030-01-01T00:00:00Z\"><info><metadata "
                   "owner=\"http://freedesktop.org\"><mime:mime-type type=\"image/png\"/><bookmark:applications>"
                   "<bookmark:application name=\"Viewer\" exec=\"viewer %u\" modified=\"2030-01-01T00:00:00Z\" "
                   "count=\"1\"/></bookmark:applications></metadata></info></bookmark>\n</xbel>\n");
  const std::string mine = container("mine.tkfd");
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  const bool added = add_recent_container("mine.tkfd");
  ASSERT_EQ(::chdir(cwd), 0);
  ASSERT_TRUE(added);
  EXPECT_EQ(recent_containers(), std::vector<std::string>{mine});
  const std::string text = test::read_file(list());
  EXPECT_NE(text.find("photo.png"), std::string::npos) << text;
  EXPECT_NE(text.find("name=\"Viewer\""), std::string::npos) << text;
}

// A list that cannot be read as one is left as it is, and one that is a
// named pipe is not waited on.
TEST_F(RecentFiles, ListsThatAreNotListsAreLeftAlone) {
  const std::string mine = container("mine.tkfd");
  // A data folder that is not there is the desktop's to make, not ours.
  ::setenv("XDG_DATA_HOME", (dir_ / "nowhere/data").c_str(), 1);
  EXPECT_FALSE(add_recent_container(mine));
  EXPECT_FALSE(test::exists(dir_ / "nowhere"));
  ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);

  test::write_file(list(), "<xbel version=\"1.0\"><bookmark href=");
  EXPECT_FALSE(add_recent_container(mine));
  EXPECT_EQ(test::read_file(list()), "<xbel version=\"1.0\"><bookmark href=");
  EXPECT_TRUE(recent_containers().empty());

  ::unlink(list().c_str());
  ASSERT_EQ(::mkfifo(list().c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(add_recent_container(mine));
  EXPECT_TRUE(recent_containers().empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  struct stat st {};
  ASSERT_EQ(::lstat(list().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
