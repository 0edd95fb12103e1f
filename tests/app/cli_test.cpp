// tkfd's command line as a script sees it: standard output, standard error
// and exit status for each form.
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <tuple>

#include "support.hpp"
#include "zip_builder.hpp"

namespace {

// What one run left behind: both streams in full, and the status that the tests compare with
// tkfd's exit codes.
struct Ran {
  std::string out, err;
  int status;
};

// Runs tkfd through a shell and reads back what it wrote. `arguments` is pasted into the command
// line unquoted, so one string can hold several words, and callers must pass each path through
// test::sh. Both streams go to fixed names in `dir`, which each run overwrites; the returned Ran
// holds the contents as strings, so earlier results stay valid.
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
  // The payload's size and mode are what the info case below reports: 2048 bytes make 2.0 KiB, and
  // 0100755 is a regular file with its execute bits set. The space in its name also puts the
  // quoting of paths to the test.
  test::write_file(container, test::build_zip({test::file_member("tuckfold.metadata.toml",
                                                                 test::metadata_text("run me.sh")),
                                               test::file_member("run me.sh", std::string(2048, 'x'), 0100755)}));
  // Plays two parts: a file that is no container for check and info, and an ordinary payload for
  // new.
  const std::string not_zip = dir / "n.txt";
  test::write_file(not_zip, "text");
  test::run("mkdir -p " + test::sh(dir / "folder"));
  const std::string c = test::sh(container);
  // Valid TOML without the version key, so new must refuse it for the missing key and not for its
  // syntax.
  const std::string no_version = dir / "no-version.toml";
  test::write_file(no_version, "title = \"x\"\n");

  struct Case {
    std::string arguments;
    std::string out_prefix;  // "" means nothing on standard output
    std::string err_prefix;  // "" means nothing on standard error
    int status;
  };
  // The cases run in order in one folder, and the order matters: made.tkfd is made, then refused
  // because it exists, then replaced under --force, and at the end checked. Status 2 goes with a
  // wrong command line and 1 with a command that failed or a verdict against the file. For a file
  // that is not a container, check prints its verdict on standard output, since that is its
  // result, while info reports the same words as an error.
  const Case cases[] = {
      {"--version", "tkfd 0.1.0\n", "", 0},
      {"--help", "tkfd makes, checks, reads, saves and unpacks tuckfold containers.", "", 0},
      {"check --help", "usage: tkfd check [--structure] [--json] FILE...\n", "", 0},
      {"new --help", "usage: tkfd new PAYLOAD [-o OUT] [--metadata TEXTFILE] [--force]\n", "", 0},
      {"extract -h", "usage: tkfd extract FILE DEST\n", "", 0},
      {"", "", "usage: tkfd check [--structure] [--json] FILE...", 2},
      {"new", "", "usage: tkfd new PAYLOAD", 2},
      {"new " + test::sh(not_zip) + " --frobnicate", "", "usage: tkfd new PAYLOAD", 2},
      {"new " + test::sh(not_zip) + " -o", "", "usage: tkfd new PAYLOAD", 2},
      {"check --json", "", "usage: tkfd check [--structure] [--json] FILE...", 2},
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
      {"new " + test::sh(not_zip) + " -o " + test::sh(dir / "made.tkfd"), "", "", 0},
      {"new " + test::sh(not_zip) + " -o " + test::sh(dir / "made.tkfd"), "", "Not made: i/o error: " + dir.path() + "/made.tkfd exists\n", 1},
      {"new --force " + test::sh(not_zip) + " -o " + test::sh(dir / "made.tkfd"), "", "", 0},
      {"new " + test::sh(not_zip) + " --metadata " + test::sh(no_version) + " -o " + test::sh(dir / "bad.tkfd"), "",
       "Not made: the metadata has no `tuckfold_version` key (SPEC 2.2)\n", 1},
      {"new " + test::sh(not_zip) + " --metadata " + test::sh(dir / "folder"), "",
       "Not made: i/o error: Is a directory (os error 21)\n", 1},
      {"check " + test::sh(dir / "made.tkfd"), "conformant\n", "", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.arguments);
    const Ran ran = tkfd(dir, k.arguments);
    EXPECT_EQ(ran.status, k.status);
    // An empty prefix needs a comparison of its own: starts_with("") is true of any text, so
    // unexpected output would pass.
    if (k.out_prefix.empty()) EXPECT_EQ(ran.out, "");
    else EXPECT_TRUE(ran.out.starts_with(k.out_prefix)) << ran.out;
    if (k.err_prefix.empty()) EXPECT_EQ(ran.err, "");
    else EXPECT_TRUE(ran.err.starts_with(k.err_prefix)) << ran.err;
  }
  // The table saw only the message of the extraction into the folder; this compares the bytes that
  // reached the disk.
  EXPECT_EQ(test::read_file(dir / "folder/run me.sh"), std::string(2048, 'x'));
}

TEST(Cli, InfoWarnsOfTheOrigin) {
  test::TempDir dir;
  const std::string container = dir / "c.tkfd";
  test::write_file(container, test::simple_container());
  const std::string url = "https://example.org/c.tkfd";
  // Marks the container with the freedesktop attribute that records where a downloaded file came
  // from. The value is stored by length, without a terminating NUL.
  if (::lsetxattr(container.c_str(), "user.xdg.origin.url", url.data(), url.size(), 0) != 0) {
    GTEST_SKIP() << "this file system keeps no user attributes";
  }
  const Ran ran = tkfd(dir, "info " + test::sh(container));
  // The whole output is compared, so the test would also fail if info printed the address itself.
  EXPECT_EQ(ran.out, "hello.txt\n6 bytes\nThis container arrived from elsewhere, and the payload will carry that.\n");
}

// A name's C1 controls would be read by the terminal as commands, and its
// unusual spacing would push the real extension out of sight: both are
// printed escaped, and info warns of them.
TEST(Cli, NamesReachTheTerminalEscaped) {
  test::TempDir dir;
  // The bytes are UTF-8 for U+009B, U+009D, U+0085 and twice U+2003. U+009B followed by 2J is the
  // terminal's command to clear the screen. The literal is split after some escapes because a hex
  // escape takes in every hex digit that follows: without the break, \x9B and the 2 would be read
  // as \x9B2.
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
  // Only the printed name is escaped; the file on disk keeps the payload's raw bytes as its name.
  EXPECT_EQ(test::read_file(dir / ("folder/" + name)), "x");
}

// A file name that holds a newline would otherwise print a line of its own,
// one that can pass for another file's verdict: names in the messages of
// check, new and extract are shown escaped, as payload names are.
TEST(Cli, FileNamesCannotForgeALineOfOutput) {
  test::TempDir dir;
  test::write_file(dir / "good.tkfd", test::simple_container());
  // Printed raw, this name would end one line after "x" and start another reading "evil.tkfd:
  // conformant", though the file is no container.
  const std::string forged = "x\nevil.tkfd: conformant";
  const std::string forged_shown = dir.path() + "/x\\u{000A}evil.tkfd: conformant";
  test::write_file(dir / forged, "not a container");
  test::write_file(dir / "a\nb.tkfd", "taken");
  ASSERT_EQ(::mkfifo((dir / "p\ripe").c_str(), 0600), 0);

  struct Case {
    std::string arguments;
    std::string out;
    std::string err;
  };
  // Each case ends with status 1. In the first, one good file does not make up for the bad one
  // beside it. Its expected output stops before the reason for the verdict, whereas standard error
  // is compared in full.
  const Case cases[] = {
      {"check " + test::sh(dir / "good.tkfd") + " " + test::sh(dir / forged),
       dir.path() + "/good.tkfd: conformant\n" + forged_shown + ": not conformant: ", ""},
      {"new " + test::sh(dir / "good.tkfd") + " -o " + test::sh(dir / "a\nb.tkfd"), "",
       "Not made: i/o error: " + dir.path() + "/a\\u{000A}b.tkfd exists\n"},
      {"extract " + test::sh(dir / "good.tkfd") + " " + test::sh(dir / "p\ripe"), "",
       "i/o error: " + dir.path() + "/p\\u{000D}ipe is a named pipe, and an extraction replaces only a regular file\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.arguments);
    const Ran ran = tkfd(dir, k.arguments);
    EXPECT_EQ(ran.status, 1);
    EXPECT_TRUE(ran.out.starts_with(k.out)) << ran.out;
    // The prefix alone would miss a line break further on. Two files checked must give exactly two
    // newlines; a name printed raw after the prefix would add a third.
    EXPECT_EQ(std::count(ran.out.begin(), ran.out.end(), '\n'), k.out.empty() ? 0 : 2) << ran.out;
    EXPECT_EQ(ran.err, k.err);
  }
}

// Without -o the container lands in the current folder, named after the
// payload; the metadata given keeps its comments.
TEST(Cli, NewNamesTheContainerAfterThePayloadInTheCurrentFolder) {
  test::TempDir dir;
  test::run("mkdir -p " + test::sh(dir / "in") + " " + test::sh(dir / "here"));
  test::write_file(dir / "in/data.csv", "a,b\n1,2\n");
  test::write_file(dir / "in/meta.toml", "# ours\ntuckfold_version = \"1.0\"\n[payload]\nfile = \"\" # set by tkfd\n");
  // Started directly, and not through the helper above, because the run needs `here` as its
  // current folder. The relative paths are resolved from there, so ../in/data.csv is the file
  // written in `in`.
  const pid_t pid = test::start({TKFD_CLI_PATH, "new", "../in/data.csv", "--metadata", "../in/meta.toml"},
                                dir / "here", dir / "log");
  EXPECT_EQ(test::finish(pid), 0);
  EXPECT_EQ(test::read_file(dir / "log"), "");
  // The extension is added to the whole name, not put in place of .csv. The listing holds this one
  // name, so no temporary file was left beside it either.
  EXPECT_EQ(test::list_dir(dir / "here"), "data.csv.tkfd");
  const Ran ran = tkfd(dir, "metadata " + test::sh(dir / "here/data.csv.tkfd"));
  // Only the empty value of `file` has changed, to "data.csv"; both comments and all other text
  // come back byte for byte.
  EXPECT_EQ(ran.out, "# ours\ntuckfold_version = \"1.0\"\n[payload]\nfile = \"data.csv\" # set by tkfd\n");
}

// Each line of --json is parsed by a real JSON parser and must carry the
// verdict's kind and the very sentence the plain form prints for that file.
TEST(Cli, CheckJsonLinesParseAndSayWhatThePlainFormSays) {
  if (!test::have("python3")) GTEST_SKIP() << "no python3 to parse JSON with";
  test::TempDir dir;
  struct Case {
    std::string name;
    std::string bytes;  // empty: leave the file absent
    std::string verdict;
  };
  // The names are as much a part of the test as the contents: a quote, a backslash and a newline
  // must be escaped in JSON, and the bytes ff fe are not valid UTF-8.
  const std::vector<Case> cases = {
      {"good.tkfd", test::simple_container(), "conformant"},
      {"not zip \"quoted\" \\ back\nline.tkfd", "text", "not_conformant"},
      {"no payload.tkfd",
       test::build_zip({test::file_member("tuckfold.metadata.toml", test::metadata_text("gone.bin"))}),
       "not_conformant"},
      {"encrypted.tkfd",
       test::build_zip({[] {
                          // Bit 0 of a ZIP member's flags says it is encrypted. It is set on the
                          // metadata, not on the payload, so the expected verdict is that
                          // conformance cannot be established.
                          test::ZipMember m = test::file_member("tuckfold.metadata.toml", test::metadata_text("p.bin"));
                          m.flags = 1;
                          return m;
                        }(),
                        test::file_member("p.bin", "xyz")}),
       "cannot_establish"},
      {"future.tkfd", test::simple_container("hello.txt", "hello\n", "2.0"), "unsupported_version"},
      {std::string("bad \xff\xfe utf8.tkfd"), test::simple_container(), "conformant"},
      {"absent.tkfd", "", "io_error"},
  };
  std::string files;
  // The file arguments follow the order of the cases, and `expected` is built in that order too,
  // so the comparison at the end also checks the order of the lines.
  for (const Case& k : cases) {
    if (!k.bytes.empty()) test::write_file(dir / k.name, k.bytes);
    files += " " + test::sh(dir / k.name);
  }
  // One record per line, fields separated by NUL for the comparison here;
  // "checked" says which verdict ran.
  test::write_file(dir / "parse.py",
                   "import json, sys\n"
                   "for line in open(sys.argv[1], encoding='utf-8'):\n"
                   "    o = json.loads(line)\n"
                   "    assert sorted(o) == ['checked', 'file', 'message', 'verdict'], o\n"
                   "    assert o['checked'] == sys.argv[2], o\n"
                   "    sys.stdout.write(o['file'] + '\\0' + o['verdict'] + '\\0' + o['message'] + '\\0')\n");
  std::string parsed, parsed_structure;
  for (const auto& [options, checked, into] :
       {std::tuple<std::string, std::string, std::string*>{"--json", "data", &parsed},
        {"--structure --json", "structure", &parsed_structure}}) {
    // The script below reads the "stdout" file this run leaves in `dir`, so no other run of tkfd
    // may come between the two.
    const Ran json = tkfd(dir, "check " + options + files);
    EXPECT_EQ(json.status, 1);
    // Even the absent file is reported as a JSON line on standard output; the plain form puts that
    // error on standard error.
    EXPECT_EQ(json.err, "");
    // With 2>&1 a failed assertion's traceback lands in `into` as well, and is printed if the
    // script fails.
    ASSERT_EQ(test::run("python3 " + test::sh(dir / "parse.py") + " " + test::sh(dir / "stdout") + " " + checked +
                            " 2>&1",
                        into),
              0)
        << *into;
  }

  std::string expected;
  for (const Case& k : cases) {
    // Each file is checked alone, because with several files the plain form puts the path before
    // each verdict. The two streams are joined since the sentence may be on either one.
    const Ran plain = tkfd(dir, "check " + test::sh(dir / k.name));
    std::string sentence = plain.out + plain.err;
    sentence.pop_back();  // the line ending
    std::string shown = dir / k.name;
    // Each invalid byte is expected as a replacement character of its own, so two bytes become two
    // U+FFFD.
    if (const size_t bad = shown.find("\xff\xfe"); bad != std::string::npos) shown.replace(bad, 2, "\uFFFD\uFFFD");
    // The separator is a char, which appends a real NUL; the string literal "\0" would append
    // nothing.
    expected += shown + '\0' + k.verdict + '\0' + sentence + '\0';
  }
  EXPECT_EQ(parsed, expected);
  // None of these files has a fault in its data alone.
  EXPECT_EQ(parsed_structure, expected);
}

// A payload whose name on disk is decomposed (e + U+0301) is stored under the
// composed name every ZIP tool unpacks it as, and tkfd says so.
TEST(Cli, NewStoresTheComposedFormOfTheName) {
  test::TempDir dir;
  // The same visible name in two encodings: e followed by CC 81 (U+0301), and the single character
  // C3 A9 (U+00E9).
  const std::string decomposed = "caf" "e\xCC\x81.bin", composed = "caf\xC3\xA9.bin";
  test::write_file(dir / decomposed, "payload");
  const Ran made = tkfd(dir, "new " + test::sh(dir / decomposed) + " -o " + test::sh(dir / "c.tkfd"));
  EXPECT_EQ(made.status, 0) << made.err;
  // The old name is shown with its accent escaped, as the two forms would otherwise look alike on
  // a terminal.
  EXPECT_EQ(made.out, "The payload is stored as \"" + composed +
                          "\", the composed (NFC) form of its file name \"cafe\\u{301}.bin\".\n");
  EXPECT_EQ(tkfd(dir, "metadata " + test::sh(dir / "c.tkfd")).out, test::metadata_text(composed));
  EXPECT_EQ(tkfd(dir, "check " + test::sh(dir / "c.tkfd")).out, "conformant\n");
  std::string out;
  // Unpacking with another ZIP reader shows that the member itself has the composed name, and not
  // only the metadata.
  ASSERT_EQ(test::run("mkdir " + test::sh(dir / "x") + " && cd " + test::sh(dir / "x") + " && bsdtar -xf ../c.tkfd", &out),
            0)
      << out;
  EXPECT_EQ(test::read_file(dir / ("x/" + composed)), "payload");

  // A name that is composed already is stored as it is, without a word.
  test::write_file(dir / composed, "payload");
  // Written to a new name, since without --force new refuses to replace c.tkfd.
  const Ran plain = tkfd(dir, "new " + test::sh(dir / composed) + " -o " + test::sh(dir / "d.tkfd"));
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "");
}

}  // namespace
