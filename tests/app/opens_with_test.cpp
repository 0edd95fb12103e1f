// The "Opens with" lookup through the real xdg-mime on a data directory of
// the test's own, and the launcher and lookup against stand-ins on PATH.
#include "lib/opens_with.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include "lib/run_program.hpp"
#include "support.hpp"

namespace {

using namespace tuckfold;

// Sets environment variables for one test and puts them back after.
class ScopedEnv {
 public:
  // The old value is copied before the change, since the pointer from getenv may not outlive
  // setenv. An unset variable is recorded as nullopt, which keeps it apart from one set to the
  // empty string.
  void set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
  }
  void unset(const char* name) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::unsetenv(name);
  }
  // Goes backwards because a name can be recorded twice. DesktopEntryNameRules sets XDG_DATA_DIRS
  // again after SetUp did: undoing the later record first leaves the value from before the test as
  // the last one written.
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Adds the interpreter line and the execute permission, without which a script on PATH could not
// be started by name.
void write_script(const std::string& path, const std::string& body) {
  test::write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// Has to return void, because ASSERT_EQ leaves the function with a bare return.
void mkdirs(const std::string& path) { ASSERT_EQ(test::run("mkdir -p " + test::sh(path)), 0); }

// The localized name stands before the plain one, so a lookup that took the first line beginning
// with Name would answer in German and fail.
const char* kViewerEntry =
    "[Desktop Entry]\nType=Application\nName[de]=Dokumentbetrachter\nName=Document Viewer\n"
    "Exec=viewer %f\nMimeType=application/pdf;\n";

// A desktop of the test's own: a MIME database that knows *.pdf, a viewer
// for it, and that viewer as the default.
class DesktopLookup : public ::testing::Test {
 protected:
  // The XML must be in place before update-mime-database runs, as that tool builds the lookup
  // tables from the packages folder.
  void SetUp() override {
    data_ = dir_ / "data";
    mkdirs(data_ + "/mime/packages");
    mkdirs(data_ + "/applications");
    test::write_file(data_ + "/mime/packages/test.xml",
                     "<?xml version=\"1.0\"?>\n<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                     "<mime-type type=\"application/pdf\"><glob pattern=\"*.pdf\"/></mime-type>\n"
                     "<mime-type type=\"text/plain\"><glob pattern=\"*.txt\"/></mime-type>\n</mime-info>\n");
    ASSERT_EQ(test::run("update-mime-database " + test::sh(data_ + "/mime")), 0);
    test::write_file(data_ + "/applications/viewer.desktop", kViewerEntry);
    mkdirs(dir_ / "config");
    test::write_file(dir_ / "config/mimeapps.list", "[Default Applications]\napplication/pdf=viewer.desktop\n");
    env_.set("XDG_DATA_HOME", data_);
    // This folder is not created, so applications and types installed on the machine cannot change
    // the answers.
    env_.set("XDG_DATA_DIRS", dir_ / "none");
    env_.set("XDG_CONFIG_HOME", dir_ / "config");
    // xdg-mime picks desktop-specific tools by these variables, so the session running the tests
    // must not show through.
    env_.unset("XDG_CURRENT_DESKTOP");
    env_.unset("DE");
  }
  // Declared before env_, so the environment is put back before the folder is destroyed.
  test::TempDir dir_;
  std::string data_;
  ScopedEnv env_;
};

TEST_F(DesktopLookup, NameWithAKnownExtensionFindsTheDefaultApplication) {
  if (!test::have("xdg-mime") || !test::have("mimetype")) GTEST_SKIP() << "xdg-mime with File::MimeInfo is needed";
  mkdirs(dir_ / "tmp");
  env_.set("TMPDIR", dir_ / "tmp");
  EXPECT_EQ(mime_type_for_name("report.pdf"), "application/pdf");
  EXPECT_EQ(default_application_name("report.pdf"), "Document Viewer");
  // Without a telling extension the two probes disagree, and the lookup gives up.
  EXPECT_EQ(mime_type_for_name("README"), std::nullopt);
  EXPECT_EQ(default_application_name("README"), std::nullopt);
  // A type with no default application.
  EXPECT_EQ(default_application_name("notes.txt"), std::nullopt);
  // The probes are gone afterwards. Looked for in a folder of this test's
  // own: other tests running beside it make probes in the shared one.
  EXPECT_EQ(test::list_dir(dir_ / "tmp").find("tuckfold-probe-"), std::string::npos);
}

TEST_F(DesktopLookup, NamesThatCannotBeProbed) {
  for (const char* name : {"", "a/b.pdf", "a\\b.pdf"}) EXPECT_EQ(mime_type_for_name(name), std::nullopt) << name;
}

TEST_F(DesktopLookup, DesktopEntryNameRules) {
  const std::string user = data_ + "/applications/";
  const std::string opt = dir_ / "opt/applications/";
  mkdirs(opt);
  // The empty elements at both ends of the list are deliberate: the lookup has to pass over them
  // and still reach the opt folder.
  env_.set("XDG_DATA_DIRS", "::" + (dir_ / "opt") + ":");
  struct Case {
    const char* what;
    std::string user_text;  // empty: no file in the user directory
    std::string opt_text;
    std::optional<std::string> answer;
  };
  // Both texts go under the same file name. The user directory is asked first, but a file there
  // without a usable Name lets the next directory answer.
  const Case cases[] = {
      {"user directory decides", "[Desktop Entry]\nName=Mine\n", "[Desktop Entry]\nName=Theirs\n", "Mine"},
      {"only localized names: next directory", "[Desktop Entry]\nName[fr]=Le mien\n", "[Desktop Entry]\nName=Theirs\n",
       "Theirs"},
      {"space before the equals sign does not count", "[Desktop Entry]\nName =Spaced\n", "", std::nullopt},
      {"other groups do not count", "[Desktop Action new]\nName=Action\n[Desktop Entry]\nName=Entry\n", "", "Entry"},
      {"empty value does not count", "[Desktop Entry]\nName=  \nName=Second\n", "", "Second"},
      {"carriage returns and surrounding space", "\r\n  [Desktop Entry]  \r\n  Name = x\r\n Name=Trimmed \r\n", "",
       "Trimmed"},
      {"no entry anywhere", "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    // Both files are removed before each case, since an empty text means no file and one left by
    // the previous case would answer instead.
    SCOPED_TRACE(c.what);
    ::unlink((user + "x.desktop").c_str());
    ::unlink((opt + "x.desktop").c_str());
    if (!c.user_text.empty()) test::write_file(user + "x.desktop", c.user_text);
    if (!c.opt_text.empty()) test::write_file(opt + "x.desktop", c.opt_text);
    EXPECT_EQ(desktop_entry_name("x.desktop"), c.answer);
  }
  // The path would lead to the viewer entry written by SetUp, which does have a name, so the
  // refusal comes from the slashes and not from a missing file.
  EXPECT_EQ(desktop_entry_name("../applications/viewer.desktop"), std::nullopt);
  // A FIFO where a desktop file should be is skipped, never waited on.
  ASSERT_EQ(::mkfifo((user + "fifo.desktop").c_str(), 0644), 0);
  EXPECT_EQ(desktop_entry_name("fifo.desktop"), std::nullopt);
}

class StandIns : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = dir_ / "bin";
    // Must precede the change of PATH, because mkdir itself is found through it.
    mkdirs(bin_);
    // PATH holds this one folder, so the scripts can use only shell built-ins and absolute paths,
    // such as /bin/sleep.
    env_.set("PATH", bin_);
    record_ = dir_ / "record";
  }
  test::TempDir dir_;
  std::string bin_, record_;
  ScopedEnv env_;
};

TEST_F(StandIns, XdgMimeAnswersThatAreNotUsable) {
  struct Case {
    const char* what;
    std::string script;
  };
  // The first script prints a good type but exits with 1, so output alone is not enough. In the
  // last one exec makes sleep take the place of the shell, leaving a single process to stop.
  const Case cases[] = {
      {"fails", "echo application/pdf; exit 1\n"},
      {"answers nothing but white space", "printf '  \\n\\t\\n'\n"},
      {"answers bytes that are not UTF-8", "printf 'application/\\377\\n'\n"},
      {"hangs", "exec /bin/sleep 30\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_script(bin_ + "/xdg-mime", c.script);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_xdg_mime("query", "default", "application/pdf"), std::nullopt);
    // Well under the 30 seconds the hanging script would sleep, so passing means that the call
    // gave up by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
  // White space around a usable answer is trimmed, so the two leading spaces and the trailing one
  // do not reach the caller.
  write_script(bin_ + "/xdg-mime", "printf '  viewer.desktop \\n'\n");
  EXPECT_EQ(run_xdg_mime("query", "default", "application/pdf"), "viewer.desktop");
  ::unlink((bin_ + "/xdg-mime").c_str());
  EXPECT_EQ(default_application_name("report.pdf"), std::nullopt) << "no xdg-mime at all";
}

TEST_F(StandIns, LauncherGetsThePathAsOneUntouchedArgument) {
  // Records the argument count and then the first argument, so a path split at its spaces would
  // show as a count above 1.
  write_script(bin_ + "/xdg-open", "printf '%s\\n' \"$#\" \"$1\" > " + test::sh(record_) + "\n");
  // Spaces, quotes, a command substitution and backticks would each be altered if the path passed
  // through a shell unquoted.
  const std::string file = dir_ / "-n \"quoted\" $(touch pwned) `id` it's.txt";
  test::write_file(file, "x");
  EXPECT_EQ(open_with_desktop(file), std::nullopt);
  EXPECT_EQ(test::read_file(record_), "1\n" + file + "\n");
  EXPECT_FALSE(test::exists(dir_ / "pwned"));
}

TEST_F(StandIns, LaunchFailures) {
  const std::string file = dir_ / "report.pdf";
  // The error text is trimmed before it is quoted in the message. The next script writes none, and
  // then the stderr part is left out altogether.
  write_script(bin_ + "/xdg-open", "echo ' no handler ' >&2; exit 4\n");
  EXPECT_EQ(open_with_desktop(file),
            "command 'xdg-open' did not execute successfully; exit status: 4\ncommand stderr:\nno handler");
  write_script(bin_ + "/xdg-open", "exit 3\n");
  EXPECT_EQ(open_with_desktop(file), "command 'xdg-open' did not execute successfully; exit status: 3");
  ::unlink((bin_ + "/xdg-open").c_str());
  // Prints one argument per line, which shows that gio is given the word open ahead of the path.
  write_script(bin_ + "/gio", "printf '%s\\n' \"$@\" > " + test::sh(record_) + "\n");
  EXPECT_EQ(open_with_desktop(file), std::nullopt) << "another launcher stands in for a missing xdg-open";
  EXPECT_EQ(test::read_file(record_), "open\n" + file + "\n");
  ::unlink((bin_ + "/gio").c_str());
  // With neither launcher on PATH the answer is the system's own error, number 2 being ENOENT.
  EXPECT_EQ(open_with_desktop(file), "No such file or directory (os error 2)");
  EXPECT_EQ(launch_failure(file, "why"), file + " was extracted, and the system would not open it: why");
  // The wide space could push the real extension out of sight, so the message shows it as an
  // escape.
  EXPECT_EQ(launch_failure("/tmp/a.pdf\u2003.desktop", "why"),
            "/tmp/a.pdf\\u{2003}.desktop was extracted, and the system would not open it: why");
}

TEST(RunProgram, OutputIsBoundedAndTimeLimited) {
  RunLimits limits;
  // Standard output is cut to 10 of its 1000000 bytes and the run still counts as a success. The 4
  // bytes on standard error arrive whole, so the flood on one stream does not use up the room of
  // the other.
  limits.capture_bytes = 10;
  const ProgramRun loud = run_program({"/bin/sh", "-c", "head -c 1000000 /dev/zero; echo err >&2"}, limits);
  EXPECT_TRUE(loud.succeeded());
  EXPECT_EQ(loud.out.size(), 10u);
  EXPECT_EQ(loud.err, "err\n");
  // Far below the 30 seconds of sleep, so the run can only end by the limit, which must count as a
  // failure too.
  limits.timeout = std::chrono::milliseconds(200);
  const ProgramRun slow = run_program({"/bin/sh", "-c", "sleep 30"}, limits);
  EXPECT_TRUE(slow.timed_out);
  EXPECT_FALSE(slow.succeeded());
}

}  // namespace
