// The three file dialogs end to end through the frame step: the stand-in
// portal on a private bus, then zenity (a stand-in on PATH) where no portal
// answers, then neither.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "desktop/app.hpp"
#include "desktop/desktop_services.hpp"
#include "desktop/theme.hpp"
#include "desktop/window_wake.hpp"
#include "frame_harness.hpp"
#include "lib/state_file.hpp"
#include "platform/file_chooser.hpp"
#include "private_bus.hpp"
#include "zip_builder.hpp"

namespace {

using namespace std::chrono_literals;
using namespace tuckfold;
using ui::ItemKind;

// The button's label ends in an ellipsis; the dialog's title, checked further down, has none.
constexpr const char* kOpenContainer = "Open a tuckfold\u2026";

// Runs the real frame step and desktop services against a private bus and private folders. The
// members are built before SetUp, so desktop_services() is called before the bus and the folders
// are in the environment.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_.use();
    ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    // The counter is static and would otherwise carry over from the test before.
    wakes_ = 0;
    ui::set_waker([] { ++wakes_; });
    ::mkdir(folder_.c_str(), 0755);
    ::mkdir((dir_ / "out").c_str(), 0755);
    // Written after its folder is made. The payload's name, hello.txt, is what the extract dialog
    // later proposes.
    test::write_file(container_, test::simple_container("hello.txt", "hello\n"));
  }
  void TearDown() override { ui::stop_waking(); }

  test::FrameHarness::Body body() {
    return [this] {
      ui::apply_requested_theme();
      update_frame(state_, services_);
    };
  }
  // Clicks a button and lets frames run until the dialog has answered and a
  // container it chose has been read in.
  void click_and_wait(std::string_view button) {
    harness_.settle(body());
    // "Extract…" waits for the data check of a container just opened.
    harness_.frames_until(body(), [&] {
      // The button may not be drawn yet, in which case there is no item to ask whether it is
      // enabled.
      const auto* item = harness_.find(ItemKind::Button, button);
      return item && item->enabled;
    });
    harness_.click(ItemKind::Button, button, body());
    // The dialog may already have answered during the frames of the click; then `dialog` is empty
    // again and a counted wake shows that a worker ran.
    ASSERT_TRUE(state_.dialog.has_value() || wakes_ > 0);
    // Both are awaited because an answer ends the dialog and may start the reading of a container,
    // which runs on after it.
    harness_.frames_until(body(), [this] { return !state_.dialog && !state_.opening; });
    ASSERT_FALSE(state_.dialog.has_value()) << "the dialog never answered";
    ASSERT_FALSE(state_.opening.has_value()) << "the chosen container was never read in";
  }
  // An extraction starts from the dialog's answer and is not covered by click_and_wait, so call
  // this before looking at the extracted file.
  void finish_job() {
    harness_.frames_until(body(), [this] { return !state_.extraction.running(); });
    ASSERT_FALSE(state_.extraction.running());
  }

  test::PrivateBus bus_;
  test::TempDir dir_;
  // Members are initialised in the order they are declared: this one needs `dir_` above it, and
  // `container_` needs this one.
  const std::string folder_ = dir_ / "my boxes \xC3\xBC\xE2\x82\xAC";
  // In a URI "#" starts a fragment and "%" an escape, so the path survives only if both are
  // encoded and decoded properly, as must the space and the accented letter.
  const std::string container_ = folder_ + "/chosen box \xC3\xA9 #1%.tkfd";
  // The waker is a plain function, so what it counts is too.
  static inline std::atomic<int> wakes_{0};
  test::FrameHarness harness_;
  AppState state_;
  Services services_ = desktop_services();
};

TEST_F(Dialogs, PortalAsksForEachKindAndTheWindowAppliesTheAnswers) {
  test::StandInPortal portal(bus_.address());

  // Open: the container is opened and only its folder is remembered.
  portal.set_chooser_answer(test::file_uri(container_));
  click_and_wait(kOpenContainer);
  EXPECT_GT(wakes_, 0) << "the worker wakes the window when it delivers";
  ASSERT_TRUE(state_.document.has_value());
  EXPECT_EQ(state_.document->path, container_);
  EXPECT_EQ(read_last_folder(), folder_);

  // Extract: starts in the remembered folder and proposes the payload's name.
  const std::string target = dir_ / "out/r\xC3\xA9sum\xC3\xA9 copy.txt";
  // The chosen name differs from the proposed hello.txt, so the file is found only if the answer,
  // not the proposal, was used.
  portal.set_chooser_answer(test::file_uri(target));
  click_and_wait("Extract\u2026");
  finish_job();
  EXPECT_EQ(test::read_file(target), "hello\n");

  // Replace: cancelled, then answered.
  portal.set_chooser_answer(std::nullopt);
  click_and_wait("Replace\u2026");
  EXPECT_FALSE(state_.replacement.has_value());
  const std::string replacement = dir_ / "out/new payload.bin";
  test::write_file(replacement, "new");
  portal.set_chooser_answer(test::file_uri(replacement));
  click_and_wait("Replace\u2026");
  EXPECT_EQ(state_.replacement, replacement);
  // By now two files in "out" have been chosen, one to extract to and one as replacement, and
  // neither moved the remembered folder.
  EXPECT_EQ(read_last_folder(), folder_) << "only the open dialog's choice is remembered";

  const auto calls = portal.chooser_calls();
  // Open, Extract and two times Replace: the cancelled dialog was a call too.
  ASSERT_EQ(calls.size(), 4u);
  struct Expected {
    const char* method;
    const char* title;
    std::vector<std::string> filters;
    std::optional<std::string> folder, name;
  };
  // The first dialog has no folder, as nothing is remembered yet; the later ones start in the
  // folder of the opened container. Only the save dialog proposes a name.
  const Expected expected[] = {
      {"OpenFile", "Open a tuckfold", {"tuckfolds: *.tkfd", "All files: *"}, std::nullopt, std::nullopt},
      {"SaveFile", "Extract the payload to", {}, folder_, "hello.txt"},
      {"OpenFile", "Replace the payload with", {}, folder_, std::nullopt},
      {"OpenFile", "Replace the payload with", {}, folder_, std::nullopt},
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i].method, expected[i].method);
    EXPECT_EQ(calls[i].parent_window, "") << "no parent window";
    EXPECT_EQ(calls[i].title, expected[i].title);
    EXPECT_EQ(calls[i].filters, expected[i].filters);
    EXPECT_EQ(calls[i].current_folder, expected[i].folder);
    if (calls[i].current_folder) {
      // The portal takes the folder as an array of bytes that ends in a zero byte, not as a
      // string.
      EXPECT_TRUE(calls[i].folder_nul_terminated);
    }
    EXPECT_EQ(calls[i].current_name, expected[i].name);
  }
}

TEST_F(Dialogs, OpenDialogCancelledOrUnusableLeavesTheWelcomeView) {
  test::StandInPortal portal(bus_.address());
  // A cancel, then answers that are no local file.
  for (const std::optional<std::string>& answer :
       {std::optional<std::string>(), std::optional<std::string>("https://example.org/x.tkfd"),
        std::optional<std::string>("file://elsewhere/x.tkfd")}) {
    portal.set_chooser_answer(answer);
    click_and_wait(kOpenContainer);
    EXPECT_FALSE(state_.document.has_value()) << answer.value_or("cancel");
    ASSERT_NE(harness_.find(ItemKind::Button, kOpenContainer), nullptr);
    EXPECT_TRUE(harness_.find(ItemKind::Button, kOpenContainer)->enabled);
  }
  // A folder is remembered only with a container that was chosen, and none of these answers names
  // one.
  EXPECT_EQ(read_last_folder(), std::nullopt);
}

// A zenity that records its arguments, one a line, and prints its answer.
class Zenity {
 public:
  Zenity() {
    ::mkdir(bin_.c_str(), 0755);
    // The log is overwritten at each run. An empty answer makes the script exit with 1 and print
    // nothing, as zenity does on cancel.
    test::write_file(bin_ + "/zenity",
                     "#!/bin/sh\n"
                     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ZENITY_LOG\"\n"
                     "[ -n \"$ZENITY_ANSWER\" ] || exit 1\n"
                     "printf '%s\\n' \"$ZENITY_ANSWER\"\n");
    ::chmod((bin_ + "/zenity").c_str(), 0755);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin_ + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("ZENITY_LOG", log_.c_str(), 1);
  }
  // Later tests must not find this zenity, whose folder goes away with the object.
  ~Zenity() { ::setenv("PATH", old_path_.c_str(), 1); }
  // No path becomes an empty variable, which the script takes as a cancel.
  void answer(const std::optional<std::string>& path) {
    ::setenv("ZENITY_ANSWER", path.value_or("").c_str(), 1);
  }
  std::string arguments() const { return test::read_file(log_); }

 private:
  test::TempDir dir_;
  std::string bin_ = dir_ / "bin";
  std::string log_ = dir_ / "arguments";
  std::string old_path_;
};

TEST_F(Dialogs, WithoutAPortalZenityAsks) {
  Zenity zenity;
  const std::string folder = folder_;
  struct Case {
    ChooserRequest request;
    std::optional<std::string> answer;
    std::string arguments;
  };
  ChooserRequest open;
  open.title = "Open a tuckfold";
  open.filters = {{"tuckfolds", {"*.tkfd"}}, {"All files", {"*"}}};
  ChooserRequest save;
  save.title = "Extract the payload to";
  save.save = true;
  save.folder = folder;
  // A name from a container must never reach a shell.
  save.proposed_name = "a'b; $(touch pwned) `x`.txt";
  // Attached to the window where zenity can be: an X window, in decimal.
  ChooserRequest attached = open;
  attached.filters.clear();
  // The identifier is hexadecimal and zenity wants decimal: 0x1a00003 is 27262979, the number in
  // the first case.
  attached.parent_window = "x11:1a00003";
  ChooserRequest on_wayland = attached;
  on_wayland.parent_window = "wayland:d8c7e0b1-handle";
  ChooserRequest not_a_window = attached;
  // It begins with a valid number, but the whole identifier has to be one; otherwise the dialog
  // opens unattached.
  not_a_window.parent_window = "x11:1a00003; touch pwned";
  ChooserRequest too_large = attached;
  // 0x1000000000 is 2 to the power of 36, more than the 32 bits of an X window identifier.
  too_large.parent_window = "x11:1000000000";
  // Each line stands for one argument. The proposed name, with its quote, spaces and backquotes,
  // has to arrive in one piece, joined to the folder. An empty expectation means the arguments are
  // not compared.
  const Case cases[] = {
      {attached, container_, "--file-selection\n--title=Open a tuckfold\n--attach=27262979\n"},
      {on_wayland, container_, "--file-selection\n--title=Open a tuckfold\n"},
      {not_a_window, container_, "--file-selection\n--title=Open a tuckfold\n"},
      {too_large, container_, "--file-selection\n--title=Open a tuckfold\n"},
      {open, container_,
       "--file-selection\n--title=Open a tuckfold\n--file-filter=tuckfolds | *.tkfd\n--file-filter=All files | *\n"},
      {save, dir_ / "out/x y.txt",
       "--file-selection\n--title=Extract the payload to\n--save\n--confirm-overwrite\n--filename=" + folder +
           "/a'b; $(touch pwned) `x`.txt\n"},
      {save, std::nullopt, ""},  // cancelled
  };
  for (const Case& c : cases) {
    zenity.answer(c.answer);
    // Asked directly first, to show that the answer of choose_file below can only come from
    // zenity.
    EXPECT_TRUE(std::holds_alternative<ChooserUnavailable>(platform::portal_choose_file(c.request)))
        << "no portal on this bus";
    const ChooserAnswer answer = platform::choose_file(c.request);
    if (c.answer) {
      ASSERT_TRUE(std::holds_alternative<ChosenPath>(answer));
      EXPECT_EQ(std::get<ChosenPath>(answer).path, *c.answer);
    } else {
      EXPECT_TRUE(std::holds_alternative<ChooserCancelled>(answer));
    }
    if (!c.arguments.empty()) {
      EXPECT_EQ(zenity.arguments(), c.arguments);
    }
  }
  // Had a shell read the proposed name or the window identifier, their "touch pwned" would have
  // left this file in the working folder.
  EXPECT_FALSE(test::exists("pwned"));

  // Through the window: the container chosen in zenity is opened.
  zenity.answer(container_);
  click_and_wait(kOpenContainer);
  ASSERT_TRUE(state_.document.has_value());
  EXPECT_EQ(state_.document->path, container_);
  EXPECT_EQ(read_last_folder(), folder_);
}

TEST_F(Dialogs, ThePortalIsToldTheParentWindow) {
  test::StandInPortal portal(bus_.address());
  portal.set_chooser_answer(std::nullopt);
  ChooserRequest request = chooser_request(DialogKind::OpenContainer, std::nullopt, std::nullopt);
  request.parent_window = "x11:4a00007";
  // A cancel is an answer from the portal and is kept apart from ChooserUnavailable, which means
  // that nobody could be asked.
  EXPECT_TRUE(std::holds_alternative<ChooserCancelled>(platform::portal_choose_file(request)));
  const auto calls = portal.chooser_calls();
  ASSERT_EQ(calls.size(), 1u);
  // Unlike zenity, the portal gets the identifier unchanged, with its prefix and in hexadecimal.
  EXPECT_EQ(calls[0].parent_window, "x11:4a00007");
}

TEST_F(Dialogs, WithNeitherNothingIsChosenAndNothingBreaks) {
  test::TempDir empty;
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", empty.path().c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  // The empty PATH hides any zenity and the bus address leads nowhere, so both ways fail.
  EXPECT_TRUE(std::holds_alternative<ChooserUnavailable>(platform::choose_file(ChooserRequest{})));
  // The window's dialog must still come to an end here, or the button would stay disabled.
  click_and_wait(kOpenContainer);
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_FALSE(state_.document.has_value());
  EXPECT_TRUE(harness_.find(ItemKind::Button, kOpenContainer)->enabled);
  EXPECT_EQ(harness_.find_prefix(ItemKind::Label, "Error"), nullptr);
}

TEST(FileUri, DecodedToALocalPath) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  // An escape stands for one byte, so "%25%23%3f" gives "%#?". The scheme may be in capitals, and
  // the host must be empty or localhost. Refused are an escape cut short or not hexadecimal, a
  // zero byte, which would end the path early for system calls, and a bare "#", which starts a
  // fragment where "%23" is part of the name.
  const Case cases[] = {
      {"file:///home/u/a.tkfd", "/home/u/a.tkfd"},
      {"file:///home/u/my%20box%20%C3%BC.tkfd", "/home/u/my box \xC3\xBC.tkfd"},
      {"FILE:///x/%25%23%3f", "/x/%#?"},
      {"file://localhost/x/a", "/x/a"},
      {"file:///x/%ff%FE", "/x/\xFF\xFE"},  // a path's bytes need not be text
      {"file://otherhost/x/a", std::nullopt},
      {"https://example.org/a", std::nullopt},
      {"file:relative", std::nullopt},
      {"file:///x/%2", std::nullopt},
      {"file:///x/%zz", std::nullopt},
      {"file:///x/%00y", std::nullopt},
      {"file:///x/a#fragment", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::path_from_file_uri(c.uri), c.path) << c.uri;
}

}  // namespace
