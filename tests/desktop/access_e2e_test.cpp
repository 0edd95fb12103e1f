// The real window on a private accessibility bus under Xvfb, read and driven
// through libatspi (pyatspi) as a screen reader does: the tree of each view,
// a value set and saved through the bus, and focus moved with Tab.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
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
const std::string kHostile = HOSTILE_CLIENT;
const std::string kOrca = PRIVATE_ORCA;
constexpr double kLimitSeconds = 60;

// An X server of the test's own, on a display it picked itself.
class Screen {
 public:
  Screen() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    // -noreset: a server resets when its last client leaves, and a client
    // that connects during the reset is refused.
    std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", fd, "-screen", "0", "1000x700x24",
                                     "-nolisten", "tcp", "-noreset"};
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
    std::erase_if(env, [](const std::string& e) {
      return e.rfind("DISPLAY=", 0) == 0 || e.rfind("XDG_STATE_HOME=", 0) == 0;
    });
    env.push_back("DISPLAY=" + screen_->display());
    // The window's size is remembered where no other test looks.
    env.push_back("XDG_STATE_HOME=" + dir_ / "state");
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

  // The shown window's X id, in decimal, once it is mapped; "" if it never is. xdotool's own
  // --sync would wait without end.
  std::string window_id() {
    std::string found;
    test::wait_until([&] {
      found = run({"/usr/bin/xdotool", "search", "--onlyvisible", "--class", "tuckfold-desktop"});
      return !found.empty();
    }, kLimitSeconds);
    return found.substr(0, found.find('\n'));
  }

  // Keys go to the focused window as a keyboard's would (XTEST): keys sent
  // to a window (xdotool's --window) lose their modifiers on the way.
  bool focus_window(const std::string& window) {
    run({"/usr/bin/xdotool", "windowfocus", window});
    return test::wait_until([&] { return run({"/usr/bin/xdotool", "getwindowfocus"}) == window + "\n"; },
                            kLimitSeconds);
  }
  void key(const std::string& keys) { run({"/usr/bin/xdotool", "key", keys}); }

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
      "  frame | notes.tkfd \u2014 Tuckfold | active,enabled,sensitive,showing,visible",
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
  const std::string window = window_id();
  ASSERT_FALSE(window.empty());
  const std::string said = watch("object:state-changed:focused", "object:state-changed:focused | 1 |", [&] {
    run({"/usr/bin/xdotool", "key", "--window", window, "Tab"});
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

// Edits are not lost: the title carries the mark while they are unsaved, a
// removed key comes back with Ctrl+Z and leaves nothing to save, and
// opening another file or closing asks first, by a dialog that the keyboard
// and the bus both reach.
TEST_F(WindowOnTheBus, UnsavedEditsAreMarkedUndoneAndAskedAbout) {
  if (!test::exists("/usr/bin/xdotool")) GTEST_SKIP() << "needs xdotool";
  const std::string path = dir_ / "notes.tkfd";
  test::write_file(path, notes_container());
  const std::string original = test::read_file(path);
  show({path});
  tree_with("        push-button | Open | enabled,focusable,focused");
  const std::string window = window_id();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(focus_window(window));
  auto title_becomes = [&](const std::string& expected) {
    std::string title;
    const bool reached = test::wait_until([&] {
      title = run({"/usr/bin/xdotool", "getwindowname", window});
      return title == expected + "\n";
    }, kLimitSeconds);
    EXPECT_TRUE(reached) << "title: " << title << " expected: " << expected;
  };
  const std::string clean = "notes.tkfd \u2014 Tuckfold", marked = "\u2022 notes.tkfd \u2014 Tuckfold";
  title_becomes(clean);

  EXPECT_EQ(client({"do", "Tuckfold", "Remove title"}), "done\n");
  title_becomes(marked);
  key("ctrl+z");
  title_becomes(clean);
  tree_with("            entry | title | editable,enabled,focusable,sensitive,showing,single-line,visible | text=Old title");
  EXPECT_EQ(client({"do", "Tuckfold", "Save"}), "refused\n") << "nothing is left to save";

  EXPECT_EQ(client({"set-text", "Tuckfold", "title", "New title"}), "done\n");
  title_becomes(marked);
  key("ctrl+o");
  std::string text = tree_with("    dialog | Save changes to notes.tkfd before opening another file?");
  expect_in_order(text, {"    dialog | Save changes to notes.tkfd before opening another file?",
                         "      push-button | Cancel | ", "      push-button | Discard | ",
                         "      push-button | Save | enabled,focusable,focused,"});
  key("Escape");
  EXPECT_TRUE(test::wait_until([&] { return tree().find("dialog | ") == std::string::npos; }, kLimitSeconds));
  title_becomes(marked);
  EXPECT_EQ(test::read_file(path), original);

  // Closing asks too; Enter takes the default answer, Save, and the window
  // closes once the file is saved.
  key("ctrl+w");
  tree_with("    dialog | Save changes to notes.tkfd before closing?");
  key("Return");
  int status = -1;
  ASSERT_TRUE(test::wait_until([&] { return ::waitpid(program_, &status, WNOHANG) == program_; }, kLimitSeconds))
      << "the window did not close";
  program_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test::read_file(dir_ / "program.log");
  EXPECT_EQ(test::finish(test::start_with_environment({kTkfd, "metadata", path}, environment(), dir_ / "metadata.txt")), 0);
  EXPECT_NE(test::read_file(dir_ / "metadata.txt").find("title = \"New title\"\n"), std::string::npos);
}

// From the focused "Open", Tab visits every control in reading order and
// wraps, as a screen reader hears it.
TEST_F(WindowOnTheBus, TabVisitsEveryControlInReadingOrder) {
  if (!test::exists("/usr/bin/xdotool")) GTEST_SKIP() << "needs xdotool";
  const std::string path = dir_ / "notes.tkfd";
  test::write_file(path, notes_container());
  show({path});
  tree_with("        push-button | Open | enabled,focusable,focused");
  const std::string window = window_id();
  ASSERT_FALSE(window.empty());
  const std::vector<std::string> order = {
      "push-button | Extract\u2026",
      "push-button | Replace\u2026",
      "entry | Name of title",
      "entry | title",
      "push-button | Remove title",
      "entry | Name of pages",
      "spin-button | pages",
      "push-button | Remove pages",
      "entry | Name of draft",
      "check-box | draft",
      "push-button | Remove draft",
      "tree-item | payload",
      "entry | New key in payload",
      "combo-box | Kind of the new key",
      "entry | New key at the top level",
      "combo-box | Kind of the new key",
      "push-button | Open a tuckfold\u2026",
      "push-button | Main menu",
      "push-button | Open",
  };
  const std::string log = dir_ / "focus.log";
  const pid_t watcher = test::start_with_environment(
      {"/usr/bin/python3", kClient, "focus-moves", "Tuckfold", std::to_string(order.size())}, environment(), log);
  ASSERT_TRUE(test::wait_until([&] { return test::read_file(log).find("ready\n") != std::string::npos; },
                               kLimitSeconds));
  // One Tab at a time, each once the focus it moved has been told.
  for (size_t i = 0; i < order.size(); ++i) {
    run({"/usr/bin/xdotool", "key", "--window", window, "Tab"});
    ASSERT_TRUE(test::wait_until([&] {
      const std::string text = test::read_file(log);
      return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= i + 2;
    }, kLimitSeconds)) << "Tab " << i + 1 << " moved no focus\n" << test::read_file(log);
  }
  EXPECT_EQ(test::finish(watcher), 0) << test::read_file(log);
  std::string expected = "ready\n";
  for (const std::string& line : order) expected += line + "\n";
  EXPECT_EQ(test::read_file(log), expected);
}

// The file chooser is told which window it belongs to: the portal gets the
// shown window's X identity.
TEST_F(WindowOnTheBus, ThePortalsChooserIsAttachedToTheWindow) {
  test::StandInPortal portal(bus_->session_address());
  portal.set_chooser_answer(std::nullopt);
  show({});
  tree_with("application | Tuckfold");
  const std::string window = window_id();
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(client({"do", "Tuckfold", "Open a tuckfold\u2026"}), "done\n");
  std::vector<test::ChooserCall> calls;
  ASSERT_TRUE(test::wait_until([&] { return !(calls = portal.chooser_calls()).empty(); }, kLimitSeconds));
  char expected[32];
  std::snprintf(expected, sizeof expected, "x11:%lx", std::stoul(window));
  EXPECT_EQ(calls[0].parent_window, expected);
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

// The tree is there only while the desktop says an assistive technology or
// a screen reader is on, and follows the status as it changes.
TEST_F(WindowOnTheBus, TheTreeComesAndGoesWithTheDesktopsStatus) {
  const std::string path = dir_ / "notes.tkfd";
  test::write_file(path, notes_container());
  show({path});
  tree_with("application | Tuckfold");
  auto windows = [&](const char* count) {
    return test::wait_until([&] { return client({"windows", "Tuckfold"}) == std::string(count) + "\n"; }, kLimitSeconds);
  };
  ASSERT_TRUE(bus_->set_status("IsEnabled", false));
  EXPECT_TRUE(windows("1")) << "a screen reader still on";
  ASSERT_TRUE(bus_->set_status("ScreenReaderEnabled", false));
  EXPECT_TRUE(windows("0"));
  ASSERT_TRUE(bus_->set_status("IsEnabled", true));
  EXPECT_TRUE(windows("1"));
  tree_with("        push-button | Open | enabled,focusable,focused");
}

// Any process on the session may call the window's objects. One that sets a
// huge text, then floods the window with calls whose replies it never
// reads, leaves the window answering, its focus told, its memory flat.
TEST_F(WindowOnTheBus, AClientThatFloodsAndNeverReadsDoesNotWedgeTheWindow) {
  if (!test::exists("/usr/bin/xdotool")) GTEST_SKIP() << "needs xdotool";
  const std::string path = dir_ / "notes.tkfd";
  test::write_file(path, notes_container());
  // The sanitizer holds freed memory back before reusing it (its quarantine,
  // 256 MB unless told): a smaller one keeps a flood's churn from looking
  // like growth.
  extra_environment_ = {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:quarantine_size_mb=64"};
  show({path});
  tree_with("        push-button | Open | enabled,focusable,focused");
  EXPECT_NE(client({"set-long-text", "Tuckfold", "title", std::to_string(test::kHugeTextBytes)}).find("error: "),
            std::string::npos);
  // As much as a field takes is more than a container's metadata may hold:
  // the save is refused, and the document is editable again after it.
  EXPECT_EQ(client({"set-long-text", "Tuckfold", "title", "262144"}), "done\n");
  tree_with("      push-button | Save | description=Save the changes (Ctrl+S) | enabled");
  EXPECT_EQ(client({"do", "Tuckfold", "Save"}), "done\n");
  tree_with("      status-bar | Not saved: ");
  EXPECT_EQ(client({"set-text", "Tuckfold", "title", "After the refusal"}), "done\n");
  const std::string after = tree_with("            entry | title | editable,enabled,focusable,sensitive,showing,single-line,visible | text=After the refusal");
  EXPECT_NE(after.find("text=After the refusal\n"), std::string::npos) << after;
  auto resident_kb = [&] {
    std::istringstream in(test::read_file("/proc/" + std::to_string(program_) + "/status"));
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0L;
  };
  const std::string window = window_id();
  ASSERT_FALSE(window.empty());
  using Clock = std::chrono::steady_clock;
  auto since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
  // Presses Tab and says how long the window took to show it: a watcher of
  // its pixels tells the moment they first changed, on this same clock.
  // Before each Tab a button has the focus, so no blinking caret changes
  // them by itself.
  auto tab_shown_after = [&](Clock::time_point& pressed) {
    const std::string log = dir_ / ("pixels" + std::to_string(++runs_) + ".log");
    const pid_t watcher = test::start_with_environment(
        {"/usr/bin/python3", WATCH_PIXELS, window, std::to_string(kLimitSeconds)}, environment(), log);
    EXPECT_TRUE(test::wait_until([&] { return test::read_file(log).find("ready") != std::string::npos; },
                                 kLimitSeconds));
    pressed = Clock::now();
    run({"/usr/bin/xdotool", "key", "--window", window, "Tab"});
    EXPECT_EQ(test::finish(watcher), 0) << test::read_file(log);
    const std::string said = test::read_file(log);
    const size_t at = said.find("changed at ");
    if (at == std::string::npos) return -1.0;
    return std::atof(said.c_str() + at + 11) - std::chrono::duration<double>(pressed.time_since_epoch()).count();
  };
  const long start_kb = resident_kb();
  for (const char* call : {"GetText", "SetTextContents"}) {
    SCOPED_TRACE(call);
    const std::string log = dir_ / ("flood" + std::to_string(++runs_) + ".log");
    const pid_t flood = test::start_with_environment(
        {"/usr/bin/python3", kHostile, std::to_string(program_), "title", "10", call}, environment(), log);
    ASSERT_GT(flood, 0);
    // While it floods: the tree still comes, a Tab shows at once, and the
    // focus is told on the bus. Calls to the window share the bus with the
    // flood, whose calls the bus hands over first: a walk of the tree, some
    // eighty calls, may meet the reader library's 0.8 s limit on one of them
    // on a loaded machine, and is tried again; what is asked is that a whole
    // walk comes.
    int walks = 0;
    EXPECT_TRUE(test::wait_until([&] {
      ++walks;
      int status = -1;
      const std::string text = client({"tree", "Tuckfold"}, &status);
      return status == 0 && text.rfind("application | Tuckfold", 0) == 0;
    }, kLimitSeconds));
    Clock::time_point pressed;
    double shown = -1;
    const std::string said = watch("object:state-changed:focused", "object:state-changed:focused | 1 |",
                                   [&] { shown = tab_shown_after(pressed); });
    const double told = since(pressed);
    EXPECT_NE(said.find("focused | 1 |"), std::string::npos) << said;
    // A wedged window took 5 to 8 seconds to show a Tab; the sanitizer's
    // slower frames are given one more second.
    EXPECT_GE(shown, 0.0) << "the Tab never showed";
    EXPECT_LT(shown, test::kSanitized ? 2.0 : 1.0);
    EXPECT_EQ(test::finish(flood), 0) << test::read_file(log);
    std::cout << call << " flood: " << test::read_file(log) << "Tab shown within " << shown << " s, told within "
              << told << " s, " << said.substr(said.find("object:")) << "whole tree in walk " << walks << "; resident "
              << start_kb << " kB before, "
              << resident_kb() << " kB after\n";
  }
  // Flat: the replies the client never read are not held by the window.
  // Under the sanitizer a flood's churn fills its quarantine (64 MB here)
  // and the shadow of what it holds.
  EXPECT_LT(resident_kb() - start_kb, ((test::kSanitized ? 128 : 0) + 64) * 1024);
  EXPECT_FALSE(tree().empty());
}

// What a real screen reader says: Orca, on this desktop's buses, with its
// debug log, which records each thing it would speak ("SPEECH OUTPUT: ...")
// whether or not a sound is made. Speech goes to speech-dispatcher's
// espeak-ng module: without a module Orca stalls while it starts, and with
// no sound to play into the module stalls at the second thing said, so its
// sound goes to libao's null output.
class OrcaReads : public WindowOnTheBus {
 protected:
  void SetUp() override {
    WindowOnTheBus::SetUp();
    if (IsSkipped()) return;
    if (!test::exists("/usr/bin/orca") || !test::exists("/usr/bin/xdotool") ||
        !test::exists("/usr/lib/speech-dispatcher-modules/sd_espeak-ng"))
      GTEST_SKIP() << "needs orca, speech-dispatcher-espeak-ng and xdotool";
    for (const char* d : {"home", "config/speech-dispatcher", "data", "cache", "runtime"})
      std::filesystem::create_directories(dir_ / d);
    std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
    test::write_file(dir_ / "config/speech-dispatcher/speechd.conf",
                     "AudioOutputMethod \"libao\"\n"
                     "AddModule \"espeak-ng\" \"sd_espeak-ng\" \"espeak-ng.conf\"\n"
                     "DefaultModule espeak-ng\n");
    test::write_file(dir_ / "home/.libao", "default_driver=null\n");
    auto env = environment();
    std::erase_if(env, [](const std::string& e) {
      return e.rfind("HOME=", 0) == 0 || e.rfind("XDG_CONFIG_HOME=", 0) == 0 || e.rfind("XDG_DATA_HOME=", 0) == 0 ||
             e.rfind("XDG_CACHE_HOME=", 0) == 0;
    });
    env.push_back("HOME=" + (dir_ / "home"));
    env.push_back("XDG_CONFIG_HOME=" + (dir_ / "config"));
    env.push_back("XDG_DATA_HOME=" + (dir_ / "data"));
    env.push_back("XDG_CACHE_HOME=" + (dir_ / "cache"));
    // Where speech-dispatcher, which Orca starts, keeps its socket and pid.
    std::erase_if(env, [](const std::string& e) { return e.rfind("XDG_RUNTIME_DIR=", 0) == 0; });
    env.push_back("XDG_RUNTIME_DIR=" + (dir_ / "runtime"));
    orca_ = test::start_with_environment({"/usr/bin/python3", kOrca, log_}, env, dir_ / "orca.out");
    ASSERT_GT(orca_, 0);
    ASSERT_TRUE(said_after(0, "Screen reader on.")) << test::read_file(dir_ / "orca.out");
  }
  void TearDown() override {
    WindowOnTheBus::TearDown();
    if (orca_ > 0) {
      ::kill(orca_, SIGTERM);
      test::finish(orca_);
    }
    // Orca started speech-dispatcher, which outlives it for a while.
    const std::string pid = test::read_file(dir_ / "runtime/speech-dispatcher/pid/speech-dispatcher.pid");
    if (const int n = std::atoi(pid.c_str()); n > 0) ::kill(n, SIGKILL);
  }

  // The lines Orca spoke, from the `from`-th on.
  std::vector<std::string> spoken(size_t from = 0) const {
    std::istringstream in(test::read_file(log_));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
      const size_t at = line.find("SPEECH OUTPUT: ");
      if (at != std::string::npos) lines.push_back(line.substr(at + 15));
    }
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())));
    return lines;
  }
  // Waits until Orca speaks a line holding `text` after the first `from`.
  bool said_after(size_t from, const std::string& text, double seconds = kLimitSeconds) const {
    return test::wait_until([&] {
      for (const std::string& line : spoken(from)) {
        if (line.find(text) != std::string::npos) return true;
      }
      return false;
    }, seconds);
  }


  std::string log_ = dir_ / "orca-debug.log";
  pid_t orca_ = -1;
};

TEST_F(OrcaReads, TabToAValueTypeAndSave) {
  const std::string path = dir_ / "notes.tkfd";
  test::write_file(path, notes_container());
  show({path});
  // At start: the window's name, then the control with focus.
  EXPECT_TRUE(said_after(0, "notes.tkfd \u2014 Tuckfold frame")) << ::testing::PrintToString(spoken());
  EXPECT_TRUE(said_after(0, "Open push button")) << ::testing::PrintToString(spoken());
  const std::string window = window_id();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(focus_window(window));

  // Tab until the value field of "title" has focus (its key field is
  // "Name of title"), each step seen on the bus before the next.
  auto focused = [&] {
    std::istringstream in(tree());
    std::string line;
    while (std::getline(in, line)) {
      if (line.find(",focused,") != std::string::npos) return line.substr(0, line.find(" | ", line.find(" | ") + 3));
    }
    return std::string();
  };
  // Tabs on until the value of "title" has focus; what Orca said from the
  // last Tab on.
  auto tab_to_title = [&](bool leave_first) {
    std::string now = focused();
    size_t before_title = spoken().size();
    for (int tab = 0; tab < 30 && (leave_first || now.find("entry | title") == std::string::npos); ++tab) {
      leave_first = false;
      before_title = spoken().size();
      key("Tab");
      const std::string was = now;
      if (!test::wait_until([&] { return (now = focused()) != was; }, kLimitSeconds)) break;
    }
    EXPECT_NE(now.find("entry | title"), std::string::npos) << now;
    return before_title;
  };
  const size_t before_title = tab_to_title(false);
  EXPECT_TRUE(said_after(before_title, "title entry Old title")) << ::testing::PrintToString(spoken(before_title));

  // Tabbing into a field selects its text: typing replaces it. Orca says
  // the new text when the field is come back to, round the editor's Tab
  // order (Shift+Tab loses its Shift now and then on a busy Xvfb).
  const size_t before_typing = spoken().size();
  run({"/usr/bin/xdotool", "type", "Read aloud"});
  ASSERT_TRUE(test::wait_until([&] { return tree().find("| text=Read aloud\n") != std::string::npos; }, kLimitSeconds));
  // Each key is echoed as it is typed, which Orca hears from the keys the
  // window tells the registry of.
  const std::vector<std::string> echoed = {"'R ", "'e ", "'a ", "'d ", "'space ", "'a ", "'l ", "'o ", "'u ", "'d "};
  size_t next = 0;
  test::wait_until([&] {
    next = 0;
    for (const std::string& line : spoken(before_typing)) {
      if (next < echoed.size() && line.rfind(echoed[next], 0) == 0) ++next;
    }
    return next == echoed.size();
  }, kLimitSeconds);
  EXPECT_EQ(next, echoed.size()) << ::testing::PrintToString(spoken(before_typing));
  size_t before = tab_to_title(true);
  EXPECT_TRUE(said_after(before, "title entry Read aloud")) << ::testing::PrintToString(spoken(before));

  before = spoken().size();
  key("ctrl+s");
  EXPECT_TRUE(said_after(before, "Saved.")) << ::testing::PrintToString(spoken(before));
  std::cout << "Orca said:\n";
  for (const std::string& line : spoken()) std::cout << "  " << line << "\n";
  EXPECT_EQ(test::finish(test::start_with_environment({kTkfd, "metadata", path}, environment(), dir_ / "metadata.txt")), 0);
  EXPECT_NE(test::read_file(dir_ / "metadata.txt").find("title = \"Read aloud\"\n"), std::string::npos);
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
