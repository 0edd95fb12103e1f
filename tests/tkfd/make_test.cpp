/*
 * Exercises container making from two sides, through the library call and through the command-line
 * program, and judges the outcome from outside. Small helpers turn a making, a conformance check
 * and a metadata read into plain strings, so an expected value is one string and a mismatch prints
 * its own reason. The library tests cover the stored metadata, the wording of refusals, the file
 * mode and the origin marks. The program tests signal a child once its staged file appears, or aim
 * it at targets that are not regular files. Directory listings afterwards show what was left
 * behind.
 */
#include "tkfd/make.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "support.hpp"
#include "tkfd/container.hpp"

namespace {

using namespace test;

// Three outcomes fold into one string: the error's message, "made", or the text of a failed
// read-back. The last dereference relies on read_back_failure being set whenever saved() is false.
std::string make(const std::string& payload, const std::optional<std::string>& text, const std::string& target,
                 bool replace = false) {
  auto r = tkfd::make_container(payload, text, target, replace);
  if (!r) return r.error().message();
  return r->saved() ? "made" : r->read_back_failure->text();
}

std::string verdict_of(const std::string& path) {
  auto file = tkfd::File::open_read(path);
  if (!file) return file.error().message();
  auto verdict = tkfd::check_conformance(std::move(*file), tkfd::kAppMetadataLimit);
  return verdict ? verdict->text() : verdict.error().message();
}

// Gives the document as text, or the error's message in its place. The comparisons below include
// comments and odd spacing, so rendering has to keep the stored text as it was.
std::string stored_metadata(const std::string& path) {
  auto file = tkfd::File::open_read(path);
  if (!file) return file.error().message();
  auto document = tkfd::read_metadata(std::move(*file), tkfd::kAppMetadataLimit);
  return document ? tkfd::render_metadata(*document) : document.error().message();
}

// Every ZIP reader a user is likely to have must take the container whole.
void expect_tools_accept(const std::string& container, const std::string& payload_name, const std::string& payload) {
  const std::string c = sh(container);
  // A tool that is not installed is passed over, so how much is checked depends on the machine.
  if (have("unzip")) {
    EXPECT_EQ(run("unzip -tq " + c + " >/dev/null"), 0);
  }
  if (have("7z")) {
    EXPECT_EQ(run("7z t " + c + " >/dev/null"), 0);
  }
  if (have("bsdtar")) {
    EXPECT_EQ(run("bsdtar -tf " + c + " >/dev/null"), 0);
  }
  if (have("python3")) {
    std::string out;
    // The script stands in single quotes for the shell, so it uses only double quotes itself. It
    // demands exactly two members, both of ZIP method 8 (deflate), then writes the names and the
    // payload's bytes with NULs between them.
    EXPECT_EQ(run("python3 -c 'import sys, zipfile\n"
                  "z = zipfile.ZipFile(sys.argv[1])\n"
                  "assert z.testzip() is None\n"
                  "assert [i.compress_type for i in z.infolist()] == [8, 8]\n"
                  "sys.stdout.buffer.write(\"\\0\".join(z.namelist()).encode() + b\"\\0\" + z.read(sys.argv[2]))' " +
                      c + " " + sh(payload_name),
                  &out),
              0);
    // Metadata comes first, payload second. The NULs are built as one-character strings because a
    // NUL inside a literal would end it early.
    EXPECT_EQ(out, "tuckfold.metadata.toml" + std::string(1, '\0') + payload_name + std::string(1, '\0') + payload);
  }
}

TEST(MakeContainer, MakesContainersThatEveryReaderAccepts) {
  TempDir dir;
  // The name mixes non-ASCII letters, a space and double quotes, so it has to survive both the ZIP
  // name field and TOML escaping.
  const std::string payload = dir / "r\u00e9sum\u00e9 \"draft\".txt";
  const std::string content = "payload bytes\n" + std::string(100000, 'z');
  write_file(payload, content);
  const std::string name = "r\u00e9sum\u00e9 \"draft\".txt";

  struct Case {
    const char* what;
    std::optional<std::string> text;
    std::string stored;
  };
  const Case cases[] = {
      {"minimal metadata", std::nullopt,
       "tuckfold_version = \"1.0\"\n\n[payload]\nfile = \"r\u00e9sum\u00e9 \\\"draft\\\".txt\"\n"},
      // The text's own formatting and comments stay; only the value changes.
      {"given metadata",
       "# made by hand\ntuckfold_version = \"1.0\"\ntitle = 'x'\n\n[payload]\nfile   =   \"old.bin\"  # the payload\n",
       "# made by hand\ntuckfold_version = \"1.0\"\ntitle = 'x'\n\n[payload]\nfile   =   \"r\u00e9sum\u00e9 \\\"draft\\\".txt\"  # the payload\n"},
      {"metadata without a payload table", "tuckfold_version = \"1.0\"\n", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string target = dir / "made.tkfd";
    ASSERT_EQ(make(payload, k.text, target), "made");
    EXPECT_EQ(verdict_of(target), "conformant");
    // An empty `stored` means that the case states no expected text; its conformance and the
    // tools' verdicts still count.
    if (!k.stored.empty()) {
      EXPECT_EQ(stored_metadata(target), k.stored);
    }
    expect_tools_accept(target, name, content);
    // The next round makes the same target without replace, and an existing target is refused, so
    // this one has to go first.
    ASSERT_EQ(::unlink(target.c_str()), 0);
  }
  EXPECT_EQ(list_dir(dir.path()), name);
}

TEST(MakeContainer, RefusesWithTheSentenceOfTheRuleAndLeavesNothing) {
  TempDir dir;
  write_file(dir / "p.bin", "payload");
  write_file(dir / "tuckfold.metadata.toml", "x");
  write_file(dir / "a:b", "x");
  write_file(dir / "taken.tkfd", "already here");
  const std::string p = dir / "p.bin";

  struct Case {
    std::string payload;
    std::optional<std::string> text;
    std::string target;
    std::string message;
  };
  // In the oversized case the given text is 25 + 1 + 262144 + 1 = 262171 bytes. The message says
  // 262197 because the appended payload table, 26 bytes with its blank line, counts towards the
  // limit too.
  const Case cases[] = {
      {dir / "tuckfold.metadata.toml", std::nullopt, dir / "t.tkfd",
       dir / "tuckfold.metadata.toml" +
           " cannot be packed under its own name: payload.file is \"tuckfold.metadata.toml\", which names the "
           "metadata member (SPEC 2.3)"},
      {dir / "a:b", std::nullopt, dir / "t.tkfd",
       dir / "a:b" +
           " cannot be packed under its own name: payload.file contains ':', which is read as rooting a path on "
           "some platforms (SPEC 2.3)"},
      {dir.path() + "/..", std::nullopt, dir / "t.tkfd",
       dir.path() + "/.. cannot be packed under its own name: payload.file is empty (SPEC 2.3)"},
      {p, "tuckfold_version = \"1.1\"\n", dir / "t.tkfd",
       "the metadata sets `tuckfold_version` to \"1.1\", but this container is being written with \"1.0\" (SPEC 2.2)"},
      {p, "title = \"no version\"\n", dir / "t.tkfd", "the metadata has no `tuckfold_version` key (SPEC 2.2)"},
      {p, "tuckfold_version = \"1.0\"\npayload = \"p.bin\"\n", dir / "t.tkfd",
       "the metadata's `payload` is not a table (SPEC 2.2)"},
      {p, "tuckfold_version = \"1.0\"\n[payload\n", dir / "t.tkfd", ""},
      {p, std::string("tuckfold_version = \"1.0\"\n# \xff\n"), dir / "t.tkfd",
       "\"tuckfold.metadata.toml\" is not UTF-8 (SPEC 2.2)"},
      {p, "tuckfold_version = \"1.0\"\n#" + std::string(tkfd::kAppMetadataLimit, 'c') + "\n", dir / "t.tkfd",
       "the metadata member declares 262197 bytes, over this reader's limit of 262144 (SPEC 6)"},
      {p, std::nullopt, dir / "taken.tkfd", "i/o error: " + dir / "taken.tkfd" + " exists"},
      {dir / "absent", std::nullopt, dir / "t.tkfd", "i/o error: No such file or directory (os error 2)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    const std::string got = make(k.payload, k.text, k.target);
    // An empty message marks the case of broken TOML: only the start of the sentence is compared,
    // not the detail that follows it.
    if (k.message.empty()) {
      EXPECT_TRUE(got.starts_with("\"tuckfold.metadata.toml\" is not a valid TOML document")) << got;
    } else {
      EXPECT_EQ(got, k.message);
    }
    // Checked after each refusal, so a stray file is pinned on the case that left it.
    EXPECT_EQ(list_dir(dir.path()), "a:b p.bin taken.tkfd tuckfold.metadata.toml");
  }
  EXPECT_EQ(read_file(dir / "taken.tkfd"), "already here");
  // Asked to, it replaces.
  EXPECT_EQ(make(p, std::nullopt, dir / "taken.tkfd", true), "made");
  EXPECT_EQ(verdict_of(dir / "taken.tkfd"), "conformant");
}

TEST(MakeContainer, TheContainerGetsANewFilesModeAndThePayloadsOriginMarks) {
  TempDir dir;
  const std::string payload = dir / "p.bin";
  write_file(payload, "payload");
  // The payload's mode differs from the one expected of the container, so a copied mode would
  // show.
  ASSERT_EQ(::chmod(payload.c_str(), 0700), 0);
  const std::string url = "https://example.org/p.bin";
  const bool marks = ::lsetxattr(payload.c_str(), "user.xdg.origin.url", url.data(), url.size(), 0) == 0;
  // Reached through a link, the marks are still the file's own.
  ASSERT_EQ(::symlink("p.bin", (dir / "link").c_str()), 0);

  std::string made;
  {
    // The umask is fixed so that the result does not hang on the caller's: 0666 without 022 gives
    // 0644.
    UmaskGuard umask(022);
    made = make(dir / "link", std::nullopt, dir / "c.tkfd");
  }
  ASSERT_EQ(made, "made");
  // The payload is recorded under the name it was given by, "link", and not the name the link
  // leads to.
  EXPECT_EQ(stored_metadata(dir / "c.tkfd"), "tuckfold_version = \"1.0\"\n\n[payload]\nfile = \"link\"\n");
  struct stat st;
  ASSERT_EQ(::stat((dir / "c.tkfd").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // Skipping comes this late so that the name and the mode are still checked on such a file
  // system.
  if (!marks) GTEST_SKIP() << "this file system keeps no user attributes";
  char value[256];
  const ssize_t n = ::lgetxattr((dir / "c.tkfd").c_str(), "user.xdg.origin.url", value, sizeof value);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(value, static_cast<size_t>(n)), url);
}

TEST(TkfdNew, EndingSignalsStopItAndLeaveNothing) {
  TempDir dir;
  // 48 MiB of random bytes hardly compress, which keeps the command writing long enough for a
  // signal to land midway.
  write_file(dir / "big.bin", random_bytes(48 << 20));
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const pid_t pid = start({TKFD_CLI_PATH, "new", "big.bin"}, dir.path(), dir / "log");
    ASSERT_TRUE(wait_until([&] { return staged_size(dir.path()) >= 0; }, 60));
    ::kill(pid, signal);
    // A handled signal ends in the ordinary failure status 1, unlike the SIGKILL below, which
    // shows as 128 + 9 = 137.
    EXPECT_EQ(finish(pid), 1);
    EXPECT_EQ(read_file(dir / "log"), "Not made: stopped by a signal; nothing was written.\n");
    EXPECT_EQ(list_dir(dir.path()), "big.bin log");
  }
}

// Killed outright, the command runs no handler: what it was writing must
// still vanish with it.
TEST(TkfdNew, KilledOutrightItLeavesNothing) {
  TempDir dir;
  write_file(dir / "big.bin", random_bytes(48 << 20));
  const pid_t pid = start({TKFD_CLI_PATH, "new", "big.bin"}, dir.path(), dir / "log");
  // The outcome is kept and checked only after the kill, so the child is ended even when the wait
  // runs out. Waiting for more than 0 bytes means that content is already being written.
  const bool writing = wait_until([&] { return staged_size(dir.path()) > 0; }, 60);
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(writing);
  EXPECT_EQ(finish(pid), 128 + SIGKILL);
  EXPECT_EQ(list_dir(dir.path()), "big.bin log");
}

// Only a file or a link gives way to the new container, even when told to
// replace: a device, a pipe, a socket or a folder stays as it is, and nothing
// is written.
TEST(TkfdNew, ForcedOntoWhatIsNoFileItReplacesNothing) {
  TempDir dir;
  write_file(dir / "p.bin", "payload");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
  struct Case {
    std::string target;
    std::string phrase;
  };
  const Case cases[] = {
      {"/dev/null", "a character device"},
      {dir / "pipe", "a named pipe"},
      {dir / "folder", "a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // When its time runs out, timeout exits with 124, so a command that hangs cannot pass for the
    // expected 1.
    std::string output;
    // Bounded: a pipe opened to be written would wait for a reader.
    EXPECT_EQ(run("timeout 20 " + sh(TKFD_CLI_PATH) + " new --force -o " + sh(c.target) + " " + sh(dir / "p.bin"),
                  &output),
              1);
    EXPECT_EQ(output, "Not made: i/o error: " + c.target + " is " + c.phrase +
                          ", not a regular file, so it was not replaced\n");
  }
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  ASSERT_EQ(::lstat((dir / "pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(list_dir(dir.path()), "folder p.bin pipe");
  // A folder given as target must not be taken as a place to put the container in.
  EXPECT_EQ(list_dir(dir / "folder"), "");
  // A symbolic link is replaced itself; what it leads to stays.
  ASSERT_EQ(::symlink("p.bin", (dir / "link").c_str()), 0);
  EXPECT_EQ(make(dir / "p.bin", std::nullopt, dir / "link", true), "made");
  // lstat looks at the name itself; stat would follow a link left in place and report a regular
  // file all the same.
  ASSERT_EQ(::lstat((dir / "link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(dir / "p.bin"), "payload");
}

}  // namespace
