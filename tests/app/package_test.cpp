// The Debian package as CPack builds it from this build: what it holds, its
// control fields, and what lintian says of it.
#include <gtest/gtest.h>

#include <sstream>

#include "support.hpp"

namespace {

// Each step is bounded: a package build or a lintian run that hangs fails
// the test instead of the run.
constexpr const char* kBound = "timeout 300 ";

// The package, built once for all the tests here.
struct Built {
  std::string skip;  // why there is no package to test, when a tool is missing
  std::string failure;
  std::string arch, deb;
};

const Built& built() {
  static test::TempDir dir;
  static const Built package = [] {
    Built b;
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "dpkg", "timeout"}) {
      if (!test::have(tool)) {
        b.skip = std::string(tool) + " is needed";
        return b;
      }
    }
    std::string output;
    test::run("dpkg --print-architecture", &output);
    b.arch = output.substr(0, output.find('\n'));
    if (test::run(std::string(kBound) + "cpack -G DEB -B " + test::sh(dir / "out") + " --config " +
                      test::sh(std::string(BUILD_DIR) + "/CPackConfig.cmake") + " 2>&1",
                  &output) != 0) {
      b.failure = output;
    }
    b.deb = dir / ("out/tuckfold_0.1.0_" + b.arch + ".deb");
    if (b.failure.empty() && !test::exists(b.deb)) b.failure = "no " + b.deb + " after:\n" + output;
    return b;
  }();
  return package;
}

class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!built().skip.empty()) GTEST_SKIP() << built().skip;
    ASSERT_EQ(built().failure, "");
    arch_ = built().arch;
    deb_ = built().deb;
  }
  std::string field(const std::string& name) {
    std::string value;
    EXPECT_EQ(test::run("dpkg-deb -f " + test::sh(deb_) + " " + name, &value), 0) << value;
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

  test::TempDir dir_;
  std::string arch_, deb_;
};

TEST_F(Package, HoldsBothProgramsAndTheirDesktopFilesOwnedByRoot) {
  std::string listing;
  ASSERT_EQ(test::run("dpkg-deb -c " + test::sh(deb_), &listing), 0) << listing;
  // Path to the mode and owner it must have.
  const std::pair<const char*, const char*> expected[] = {
      {"./usr/bin/tuckfold-desktop", "-rwxr-xr-x root/root"},
      {"./usr/bin/tkfd", "-rwxr-xr-x root/root"},
      {"./usr/share/applications/tuckfold-desktop.desktop", "-rw-r--r-- root/root"},
      {"./usr/share/mime/packages/tuckfold-desktop.xml", "-rw-r--r-- root/root"},
      {"./usr/share/metainfo/org.tuckfold.Tuckfold.metainfo.xml", "-rw-r--r-- root/root"},
      {"./usr/share/icons/hicolor/scalable/apps/tuckfold-desktop.svg", "-rw-r--r-- root/root"},
      {"./usr/share/icons/hicolor/48x48/apps/tuckfold-desktop.png", "-rw-r--r-- root/root"},
      {"./usr/share/man/man1/tkfd.1.gz", "-rw-r--r-- root/root"},
      {"./usr/share/man/man1/tuckfold-desktop.1.gz", "-rw-r--r-- root/root"},
      {"./usr/share/bash-completion/completions/tkfd", "-rw-r--r-- root/root"},
      {"./usr/share/doc/tuckfold/copyright", "-rw-r--r-- root/root"},
      {"./usr/share/doc/tuckfold/changelog.gz", "-rw-r--r-- root/root"},
  };
  std::istringstream lines(listing);
  std::string line;
  size_t found = 0, entries = 0;
  while (std::getline(lines, line)) {
    ++entries;
    EXPECT_NE(line.find(" root/root "), std::string::npos) << line;
    EXPECT_EQ(line.find("/usr/local"), std::string::npos) << line;
    if (line.starts_with("d")) {
      EXPECT_TRUE(line.starts_with("drwxr-xr-x root/root")) << line;
    }
    for (const auto& [path, mode] : expected) {
      if (line.ends_with(std::string(" ") + path)) {
        ++found;
        EXPECT_TRUE(line.starts_with(mode)) << line;
      }
    }
  }
  EXPECT_EQ(found, std::size(expected)) << listing;
  EXPECT_GT(entries, found);

  // What was packed runs, and the manual pages read as pages.
  std::string output;
  ASSERT_EQ(test::run("dpkg-deb -x " + test::sh(deb_) + " " + test::sh(dir_ / "tree"), &output), 0) << output;
  ASSERT_EQ(test::run(test::sh(dir_ / "tree/usr/bin/tkfd") + " --version", &output), 0);
  EXPECT_EQ(output, "tkfd 0.1.0\n");
  if (test::have("man")) {
    test::run("man -l " + test::sh(dir_ / "tree/usr/share/man/man1/tkfd.1.gz") + " 2>&1 >/dev/null", &output);
    EXPECT_EQ(output, "");
  }
}

TEST_F(Package, ControlFieldsNameItsDependencies) {
  EXPECT_EQ(field("Package"), "tuckfold");
  EXPECT_EQ(field("Version"), "0.1.0");
  EXPECT_EQ(field("Architecture"), arch_);
  EXPECT_EQ(field("Section"), "utils");
  EXPECT_EQ(field("Priority"), "optional");
  EXPECT_EQ(field("Maintainer"), "Tuckfold developers <maintainers@tuckfold.org>");
  EXPECT_EQ(field("Recommends"), "xdg-utils, zenity, fonts-noto-core, fonts-noto-cjk, fonts-noto-color-emoji");
  // Computed from the shared libraries the programs load.
  const std::string depends = field("Depends");
  for (const char* library : {"libc6", "libzip4", "libsdl2-2.0-0", "libstdc++6", "libharfbuzz0b"}) {
    EXPECT_NE(depends.find(library), std::string::npos) << depends;
  }
  const std::string description = field("Description");
  EXPECT_TRUE(description.starts_with("check, edit and unpack tuckfold containers\n ")) << description;
  std::string info;
  ASSERT_EQ(test::run("dpkg-deb -I " + test::sh(deb_), &info), 0) << info;
  EXPECT_NE(info.find(" md5sums"), std::string::npos) << info;
}

TEST_F(Package, LintianFindsNoError) {
  if (!test::have("lintian")) GTEST_SKIP() << "lintian is not installed";
  std::string output;
  // lintian fails on an error; a run that timed out or could not start fails too.
  EXPECT_EQ(test::run(std::string(kBound) + "lintian --tag-display-limit 0 " + test::sh(deb_) + " 2>&1", &output), 0)
      << output;
  EXPECT_EQ(output.find("E: "), std::string::npos) << output;
}

}  // namespace
