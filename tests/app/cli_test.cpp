// tkfd's command line as a script sees it: standard output, standard error
// and exit status for each form.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include "support.hpp"
#include "zip_builder.hpp"

namespace {

struct Ran {
  std::string out, err;
  int status;
};

Ran tkfd(const test::TempDir& dir, const std::string& arguments) {
  const std::string out = dir / "stdout", err = dir / "stderr";
  // A desktop with no file types, so "Opens with" does not depend on this machine.
  const std::string empty = test::sh(dir / "no-data");
  const int status =
      test::run("(env XDG_DATA_HOME=" + empty + " XDG_DATA_DIRS=" + empty + " " + test::sh(TKFD_CLI_PATH) + " " + arguments + " >" + test::sh(out) + " 2>" + test::sh(err) + ")");
  return {test::read_file(out), test::read_file(err), status};
}

TEST(Cli, FormsAndTheirStreams) {
  test::TempDir dir;
  const std::string container = dir / "c.tkfd";
  test::write_file(container, test::build_zip({test::file_member("tuckfold.metadata.toml",
                                                                 test::metadata_text("run me.sh")),
                                               test::file_member("run me.sh", std::string(2048, 'x'), 0100755)}));
  const std::string not_zip = dir / "n.txt";
  test::write_file(not_zip, "text");
  test::run("mkdir -p " + test::sh(dir / "folder"));
  const std::string c = test::sh(container);

  struct Case {
    std::string arguments;
    std::string out_prefix;  // "" means nothing on standard output
    std::string err_prefix;  // "" means nothing on standard error
    int status;
  };
  const Case cases[] = {
      {"--version", "tkfd 0.1.0\n", "", 0},
      {"--help", "tkfd checks, reads, saves and unpacks tuckfold containers.", "", 0},
      {"check --help", "usage: tkfd check FILE...\n", "", 0},
      {"extract -h", "usage: tkfd extract FILE DEST\n", "", 0},
      {"", "", "usage: tkfd check FILE...", 2},
      {"frobnicate", "", "tkfd: no command named frobnicate\nusage:", 2},
      {"metadata", "", "usage: tkfd metadata FILE\n", 2},
      {"check " + c, "conformant\n", "", 0},
      {"check " + test::sh(not_zip), "not conformant: ", "", 1},
      {"check " + test::sh(dir / "absent"), "", "i/o error: No such file or directory (os error 2)", 1},
      {"info " + c, "run me.sh\n2.0 KiB (2048 bytes)\nThe payload is an executable file; the extracted copy will not be executable.\n",
       "", 0},
      {"info " + test::sh(not_zip), "", "not conformant: ", 1},
      {"save " + c, "Nothing had changed, so nothing was written.\n", "", 0},
      {"save " + c + " --payload " + test::sh(dir / "absent"), "", "Not saved: i/o error: ", 1},
      {"extract " + c + " " + test::sh(dir / "folder"), "Extracted to " + dir.path() + "/folder/run me.sh\n", "", 0},
      {"extract " + c + " " + test::sh(dir / "out.bin"), "Extracted to " + dir.path() + "/out.bin\n", "", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.arguments);
    const Ran ran = tkfd(dir, k.arguments);
    EXPECT_EQ(ran.status, k.status);
    if (k.out_prefix.empty()) EXPECT_EQ(ran.out, "");
    else EXPECT_TRUE(ran.out.starts_with(k.out_prefix)) << ran.out;
    if (k.err_prefix.empty()) EXPECT_EQ(ran.err, "");
    else EXPECT_TRUE(ran.err.starts_with(k.err_prefix)) << ran.err;
  }
  EXPECT_EQ(test::read_file(dir / "folder/run me.sh"), std::string(2048, 'x'));
}

TEST(Cli, InfoWarnsOfTheOrigin) {
  test::TempDir dir;
  const std::string container = dir / "c.tkfd";
  test::write_file(container, test::simple_container());
  const std::string url = "https://example.org/c.tkfd";
  if (::lsetxattr(container.c_str(), "user.xdg.origin.url", url.data(), url.size(), 0) != 0) {
    GTEST_SKIP() << "this file system keeps no user attributes";
  }
  const Ran ran = tkfd(dir, "info " + test::sh(container));
  EXPECT_EQ(ran.out, "hello.txt\n6 bytes\nThis container arrived from elsewhere, and the payload will carry that.\n");
}

// A name's C1 controls would be read by the terminal as commands, and its
// unusual spacing would push the real extension out of sight: both are
// printed escaped, and info warns of them.
TEST(Cli, NamesReachTheTerminalEscaped) {
  test::TempDir dir;
  const std::string name = "a\xC2\x9B" "2J\xC2\x9D" "0;x\xC2\x85" "b.pdf\xE2\x80\x83\xE2\x80\x83.desktop";
  const std::string shown = "a\\u{009B}2J\\u{009D}0;x\\u{0085}b.pdf\\u{2003}\\u{2003}.desktop";
  test::ZipMember payload = test::file_member(name, "x");
  payload.flags = 1 << 11;  // the name is UTF-8
  const std::string container = dir / "c.tkfd";
  test::write_file(container, test::build_zip({test::file_member("tuckfold.metadata.toml", test::metadata_text(name)),
                                               payload}));
  test::run("mkdir -p " + test::sh(dir / "folder"));

  const Ran info = tkfd(dir, "info " + test::sh(container));
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.out, shown +
                          "\n1 byte\nThe payload's name holds invisible or unusual spacing characters; its real "
                          "name is shown escaped.\n");
  const Ran extract = tkfd(dir, "extract " + test::sh(container) + " " + test::sh(dir / "folder"));
  EXPECT_EQ(extract.status, 0);
  EXPECT_EQ(extract.out, "Extracted to " + dir.path() + "/folder/" + shown + "\n");
  EXPECT_EQ(test::read_file(dir / ("folder/" + name)), "x");
}

}  // namespace
