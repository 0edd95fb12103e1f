// The real window on a private accessibility bus under Xvfb, read and driven
// through libatspi (pyatspi) as a screen reader does: the tree of each view,
// a value set and saved through the bus, and focus moved with Tab.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "accessibility_bus.hpp"
#include "support.hpp"
#include "zip_builder.hpp"

extern char** environ;

namespace {

const std::string kBinary = TUCKFOLD_DESKTOP_PATH;
const std::string kTkfd = TKFD_PATH;
const std::string kClient = ATSPI_CLIENT;
constexpr double kLimitSeconds = 60;

// An X server of the test's own, on a display it picked itself.
class Screen {
 public:
  Screen() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", fd, "-screen", "0", "1000x700x24", "-nolisten", "tcp"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // Xvfb writes the display's number once it accepts clients.
    std::string number;
    char c;
    while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Screen() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      test::finish(pid_);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class WindowOnTheBus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_accessibility_bus() || !test::exists("/usr/bin/python3") || !test::exists("/usr/bin/Xvfb"))
      GTEST_SKIP() << "needs at-spi2-core, python3-pyatspi and Xvfb";
    bus_ = std::make_unique<test::AccessibilityBus>();
    ASSERT_TRUE(bus_->ready());
    screen_ = std::make_unique<Screen>();
    ASSERT_FALSE(screen_->display().empty()) << "Xvfb gave no display";
  }
  void TearDown() override {
    if (program_ > 0) {
      ::kill(program_, SIGTERM);
      EXPECT_EQ(test::finish(program_), 0) << test::read_file(dir_ / "program.log");
    }
  }

  std::vector<std::string> environment() const {
    auto env = bus_->environment();
    std::erase_if(env, [](const std::string& e) { return e.rfind("DISPLAY=", 0) == 0; });
    env.push_back("DISPLAY=" + screen_->display());
    for (const std::string& extra : extra_environment_) {
      const std::string name = extra.substr(0, extra.find('=') + 1);
      std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
      env.push_back(extra);
    }
    return env;
  }

  void show(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kBinary};
    argv.insert(argv.end(), args.begin(), args.end());
    program_ = test::start_with_environment(argv, environment(), dir_ / "program.log");
    ASSERT_GT(program_, 0);
  }

  std::string run(std::vector<std::string> argv, int* status = nullptr) {
    const std::string log = dir_ / ("run" + std::to_string(++runs_) + ".log");
    const int code = test::finish(test::start_with_environment(argv, environment(), log));
    if (status) *status = code;
    return test::read_file(log);
  }

  std::string client(const std::vector<std::string>& args, int* status = nullptr) {
    std::vector<std::string> argv = {"/usr/bin/python3", kClient};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, status);
  }

  std::string tree() {
    int status = -1;
    const std::string text = client({"tree", "Tuckfold"}, &status);
    EXPECT_EQ(status, 0) << text;
    return text;
  }

  // Waits until the tree holds `line` (a start of a line, with its indentation).
  std::string tree_with(const std::string& line) {
    std::string text;
    test::wait_until([&] {
      text = tree();
      return ("\n" + text).find("\n" + line) != std::string::npos;
    }, kLimitSeconds);
    return text;
  }

  // A watcher started before `act` runs, and what it saw after.
  template <class Act>
  std::string watch(const std::string& event, const std::string& text, Act act) {
    const std::string log = dir_ / ("watch" + std::to_string(++runs_) + ".log");
    const pid_t pid = test::start_with_environment({"/usr/bin/python3", kClient, "watch", "Tuckfold", event, text},
                                                   environment(), log);
    EXPECT_TRUE(test::wait_until([&] { return test::read_file(log).find("ready") != std::string::npos; },
                                 kLimitSeconds));
    act();
    EXPECT_EQ(test::finish(pid), 0) << test::read_file(log);
    return test::read_file(log);
  }

  test::TempDir dir_;
  std::unique_ptr<test::AccessibilityBus> bus_;
  std::unique_ptr<Screen> screen_;
  pid_t program_ = -1;
  int runs_ = 0;
  std::vector<std::string> extra_environment_;  // NAME=value, in place of the test's own
};

// Each expected line (role | name ..., indented by depth) appears in the
// tree, in this order.
void expect_in_order(const std::string& tree, const std::vector<std::string>& lines) {
  std::istringstream in(tree);
  std::string line;
  size_t next = 0;
  while (next < lines.size() && std::getline(in, line)) {
    if (line.rfind(lines[next], 0) == 0) ++next;
  }
  EXPECT_EQ(next, lines.size()) << "missing from here: " << (next < lines.size() ? lines[next] : "") << "\n" << tree;
}

std::string notes_container() {
  return test::build_zip({test::file_member("tuckfold.metadata.toml",
                                            "tuckfold_version = \"1.0\"\ntitle = \"Old title\"\npages = 12\n"
                                            "draft = true\n\n[payload]\nfile = \"hello.txt\"\n"),
                          test::file_member("hello.txt", "hello\n")});
}

TEST_F(WindowOnTheBus, AConformantContainerShowsEveryControlWithItsRoleAndName) {
  const std::string path = dir_ / "notes.tkfd";
  test::write_file(path, notes_container());
  show({path});
  const std::string text = tree_with("application | Tuckfold");
  expect_in_order(text, {
      "application | Tuckfold",
      "  frame | Tuckfold | active,enabled,sensitive,showing,visible",
      "    tool-bar | ",
      "      push-button | Open a tuckfold\u2026 | description=Open a container (Ctrl+O) | "
      "enabled,focusable,has-tooltip,sensitive,showing,visible | actions=click",
      "      push-button | Save | description=Save the changes (Ctrl+S) | focusable,has-tooltip,showing,visible",
      "      push-button | Undo the last change (Ctrl+Z) | ",
      "      push-button | Redo the change undone (Ctrl+Shift+Z) | ",
      "    panel | ",
      "      heading | notes.tkfd",
      "      label | " + path,
      "      label | conformant",
      "      panel | Payload",
      "        label | hello.txt",
      "        label | 6 bytes",
      "        push-button | Open | ",
      "        push-button | Extract\u2026 | ",
      "        push-button | Replace\u2026 | ",
      "      tree | Metadata",
      "          table-row | tuckfold_version",
      "          table-row | title",
      "            entry | Name of title | editable,enabled,focusable,sensitive,showing,single-line,visible | text=title",
      "            entry | title | editable,enabled,focusable,sensitive,showing,single-line,visible | text=Old title",
      "            push-button | Remove title | description=Remove this key",
      "          table-row | pages",
      "            spin-button | pages | editable,enabled,focusable,sensitive,showing,visible | text=12 | value=",
      "          table-row | draft",
      "            check-box | draft | checkable,checked,enabled,focusable,sensitive,showing,visible | actions=click",
      "          tree-item | payload | ",
      "          table-row | New key at the top level",
      "            entry | New key at the top level | ",
      "            combo-box | Kind of the new key | collapsed,enabled,expandable,focusable,sensitive,showing,visible | text=text",
      "            push-button | Add at the top level | ",
  });
}

TEST_F(WindowOnTheBus, AValueSetThroughTheBusIsSavedByTheSaveAction) {
  const std::string path = dir_ / "notes.tkfd";
  test::write_file(path, notes_container());
  show({path});
  tree_with("application | Tuckfold");
  EXPECT_EQ(client({"set-text", "Tuckfold", "title", "New title"}), "done\n");
  // The edit enables "Save", which says so.
  tree_with("      push-button | Save | description=Save the changes (Ctrl+S) | enabled");
  const std::string said = watch("object:announcement", "Saved.", [&] {
    EXPECT_EQ(client({"do", "Tuckfold", "Save"}), "done\n");
  });
  EXPECT_NE(said.find("Saved."), std::string::npos) << said;
  std::string metadata;
  EXPECT_EQ(test::finish(test::start_with_environment({kTkfd, "metadata", path}, environment(), dir_ / "metadata.txt")), 0);
  metadata = test::read_file(dir_ / "metadata.txt");
  EXPECT_NE(metadata.find("title = \"New title\"\n"), std::string::npos) << metadata;
}

TEST_F(WindowOnTheBus, TabMovesFocusAndTheFocusedControlIsNamed) {
  if (!test::exists("/usr/bin/xdotool")) GTEST_SKIP() << "needs xdotool";
  const std::string path = dir_ / "notes.tkfd";
  test::write_file(path, notes_container());
  show({path});
  // "Open" has keyboard focus on a freshly opened container.
  tree_with("        push-button | Open | enabled,focusable,focused");
  const std::string window =
      run({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--class", "tuckfold-desktop"});
  ASSERT_FALSE(window.empty());
  const std::string said = watch("object:state-changed:focused", "object:state-changed:focused | 1 |", [&] {
    run({"/usr/bin/xdotool", "key", "--window", window.substr(0, window.find('\n')), "Tab"});
  });
  // The event names the control that has focus now ("role | name"), which
  // is no longer "Open" and which the tree shows focused.
  const std::string prefix = "ready\nobject:state-changed:focused | 1 | ";
  ASSERT_EQ(said.rfind(prefix, 0), 0u) << said;
  const std::string rest = said.substr(prefix.size());
  const size_t role_end = rest.find(" | ");
  const std::string role_and_name = rest.substr(0, rest.find(" | ", role_end + 3));
  EXPECT_NE(role_and_name, "push-button | Open");
  const std::string text = tree();
  const size_t at = text.find(role_and_name + " | ");
  ASSERT_NE(at, std::string::npos) << said << text;
  EXPECT_NE(text.substr(at, text.find('\n', at) - at).find(",focused,"), std::string::npos) << text;
}

TEST_F(WindowOnTheBus, ANonConformantFileAndTheWelcomeViewHaveTreesOfTheirOwn) {
  const std::string path = dir_ / "plain.zip";
  test::write_file(path, test::build_zip({test::file_member("readme.txt", "not a container\n")}));
  show({path});
  std::string text = tree_with("      heading | plain.zip");
  expect_in_order(text, {"      heading | plain.zip", "      label | " + path, "      label | not conformant"});
  EXPECT_EQ(text.find("panel | Payload"), std::string::npos) << text;
  TearDown();
  program_ = -1;

  show({});
  text = tree_with("application | Tuckfold");
  expect_in_order(text, {
      "  frame | Tuckfold",
      "    panel | ",
      "      heading | ",
      "      push-button | ",
      "      push-button | ",
  });
}

// A value of three lines reads whole, line breaks and all, as a field of
// several lines; a line added through the bus is saved in the string's own
// form, the rest of the metadata byte for byte.
TEST_F(WindowOnTheBus, AValueOfSeveralLinesReadsWholeAndKeepsItsFormWhenSaved) {
  const std::string metadata_before = "tuckfold_version = \"1.0\"\nnotes = '''one\ntwo\nthree''' # kept\n\n"
                                      "[payload]\nfile = \"hello.txt\"\n";
  const std::string path = dir_ / "lines.tkfd";
  test::write_file(path, test::build_zip({test::file_member("tuckfold.metadata.toml", metadata_before),
                                          test::file_member("hello.txt", "hello\n")}));
  show({path});
  const std::string text = tree_with("application | Tuckfold");
  EXPECT_NE(text.find("entry | notes | editable,enabled,focusable,multi-line,sensitive,showing,visible | "
                      "text=one\ntwo\nthree\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(client({"set-text", "Tuckfold", "notes", "one\ntwo\nthree\nfour"}), "done\n");
  tree_with("      push-button | Save | description=Save the changes (Ctrl+S) | enabled");
  watch("object:announcement", "Saved.", [&] { EXPECT_EQ(client({"do", "Tuckfold", "Save"}), "done\n"); });
  EXPECT_EQ(test::finish(test::start_with_environment({kTkfd, "metadata", path}, environment(), dir_ / "lines.txt")),
            0);
  std::string expected = metadata_before;
  expected.replace(expected.find("three'''"), 8, "three\nfour'''");
  EXPECT_EQ(test::read_file(dir_ / "lines.txt"), expected);
}

// The container opened goes into the desktop's recently used list, and the
// next start offers it in the welcome view, where a press opens it.
TEST_F(WindowOnTheBus, AnOpenedContainerIsRecentAndTheWelcomeViewOffersIt) {
  const std::string data = dir_ / "data";
  extra_environment_ = {"XDG_DATA_HOME=" + data};
  ::mkdir(data.c_str(), 0700);
  const std::string path = dir_ / "notes.tkfd";
  test::write_file(path, notes_container());
  show({path});
  tree_with("      heading | notes.tkfd");
  const std::string list = data + "/recently-used.xbel";
  std::string xbel;
  EXPECT_TRUE(test::wait_until([&] {
    xbel = test::read_file(list);
    return xbel.find("notes.tkfd") != std::string::npos;
  }, kLimitSeconds));
  EXPECT_NE(xbel.find("href=\"file://" + path + "\""), std::string::npos) << xbel;
  EXPECT_NE(xbel.find("<mime:mime-type type=\"application/x-tuckfold\"/>"), std::string::npos) << xbel;
  EXPECT_NE(xbel.find("name=\"Tuckfold\" exec=\"&apos;tuckfold-desktop %f&apos;\""), std::string::npos) << xbel;
  TearDown();
  program_ = -1;

  show({});
  const std::string text = tree_with("      panel | Recent containers");
  expect_in_order(text, {
      "      panel | Recent containers",
      "        label | Recent",
      "        push-button | notes.tkfd | description=" + path + " | enabled,focusable,has-tooltip",
  });
  EXPECT_EQ(client({"do", "Tuckfold", "notes.tkfd"}), "done\n");
  tree_with("      heading | notes.tkfd");
}

}  // namespace
