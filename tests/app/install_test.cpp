// An install into a scratch prefix: the desktop's own tools accept what is
// installed, .tkfd files get their type, and the entry names the program.
#include <gtest/gtest.h>

#include <cstdlib>

#include "lib/opens_with.hpp"
#include "support.hpp"
#include "zip_builder.hpp"

namespace {

// Fixture that gives each test its own scratch directory and a complete install of the built tree
// under prefix_. SetUp runs before every test body, so the tests can run alone or in any order,
// and each starts from a tree that no other test has touched.
class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"desktop-file-validate", "appstreamcli", "update-mime-database", "xdg-mime"}) {
      // The macro returns from SetUp and the test body is not run either, so a machine lacking one
      // tool reports a skip, not a failure, and nothing is installed.
      if (!test::have(tool)) GTEST_SKIP() << tool << " is needed";
    }
    prefix_ = dir_ / "prefix";
    std::string output;
    // A fatal failure here also keeps the test body from running against a half-filled prefix.
    ASSERT_EQ(test::run("cmake --install " + test::sh(BUILD_DIR) + " --prefix " + test::sh(prefix_), &output), 0)
        << output;
  }
  // The argument carries no leading slash; share("") gives the data directory itself, with a
  // trailing slash.
  std::string share(const std::string& rest) const { return prefix_ + "/share/" + rest; }

  test::TempDir dir_;
  std::string prefix_;
};

TEST_F(Installed, EveryPieceIsInPlace) {
  for (const char* file :
       {"bin/tuckfold-desktop", "bin/tkfd", "share/applications/tuckfold-desktop.desktop",
        "share/mime/packages/tuckfold-desktop.xml", "share/metainfo/org.tuckfold.Tuckfold.metainfo.xml",
        "share/icons/hicolor/scalable/apps/tuckfold-desktop.svg",
        "share/icons/hicolor/48x48/apps/tuckfold-desktop.png", "share/man/man1/tkfd.1",
        "share/man/man1/tuckfold-desktop.1", "share/bash-completion/completions/tkfd"}) {
    EXPECT_TRUE(test::exists(prefix_ + "/" + file)) << file;
  }
}

TEST_F(Installed, DesktopToolsAcceptTheEntryAndTheDescription) {
  std::string output;
  EXPECT_EQ(test::run("desktop-file-validate " + test::sh(share("applications/tuckfold-desktop.desktop")), &output), 0)
      << output;
  // A zero exit status is not enough, since warnings leave it at zero; silence is required too.
  EXPECT_EQ(output, "");
  // The component id is in reverse-DNS form and launches the entry that
  // carries the window's application identifier: no error and no warning.
  const std::string metainfo = share("metainfo/org.tuckfold.Tuckfold.metainfo.xml");
  // The exit status is left unchecked: the verdict comes from the "E: " and "W: " marks, so milder
  // remarks pass.
  test::run("appstreamcli validate --no-net " + test::sh(metainfo), &output);
  EXPECT_EQ(output.find("E: "), std::string::npos) << output;
  EXPECT_EQ(output.find("W: "), std::string::npos) << output;
  const std::string xml = test::read_file(metainfo);
  EXPECT_NE(xml.find("<id>org.tuckfold.Tuckfold</id>"), std::string::npos);
  EXPECT_NE(xml.find("<launchable type=\"desktop-id\">tuckfold-desktop.desktop</launchable>"), std::string::npos);
  // The order of redirections matters: stderr first takes over the captured stdout, then stdout
  // goes to /dev/null. Only complaints about the page remain.
  test::run("man -l " + test::sh(share("man/man1/tkfd.1")) + " 2>&1 >/dev/null", &output);
  EXPECT_EQ(output, "");
}

TEST_F(Installed, TkfdFilesAreTheirOwnTypeAndOpenInTheProgram) {
  std::string output;
  // The type lookup reads the database built from the installed XML package, so this must come
  // before the query.
  ASSERT_EQ(test::run("update-mime-database " + test::sh(share("mime")), &output), 0) << output;
  const std::string file = dir_ / "sample.tkfd";
  test::write_file(file, test::simple_container());
  const std::string env = "env XDG_DATA_HOME=" + test::sh(share("")) + " XDG_DATA_DIRS=/usr/share ";
  ASSERT_EQ(test::run(env + "xdg-mime query filetype " + test::sh(file), &output), 0) << output;
  EXPECT_EQ(output, "application/x-tuckfold\n");

  ::setenv("XDG_DATA_HOME", share("").c_str(), 1);
  // This lookup runs inside the test process, so the variable is set here and not through env. A
  // non-fatal check lets the unsetenv after it run even on a mismatch.
  EXPECT_EQ(tuckfold::desktop_entry_name("tuckfold-desktop.desktop"), "Tuckfold");
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
