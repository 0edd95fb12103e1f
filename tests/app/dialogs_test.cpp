// The dialog worker from the window's side, with a chooser the test answers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "lib/dialogs.hpp"
#include "lib/state_file.hpp"
#include "support.hpp"
#include "zip_builder.hpp"

namespace {

using namespace std::chrono_literals;
using namespace tuckfold;

// A chooser that records its requests and answers when the test says so.
struct HeldChooser {
  // Guards `released`, `answer` and `requests`, which the worker thread and the test thread both
  // touch.
  std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;
  ChooserAnswer answer;
  std::vector<ChooserRequest> requests;

  // The returned callable holds a pointer to this object, so the object has to outlive the
  // worker's call into it.
  FileChooser chooser() {
    return [this](const ChooserRequest& request) {
      std::unique_lock lock(mutex);
      requests.push_back(request);
      // Waiting gives the mutex up, which lets `release` take it. The predicate covers a release
      // that came before the wait as well as spurious wake-ups.
      released_cv.wait(lock, [this] { return released; });
      return answer;
    };
  }
  void release(ChooserAnswer given) {
    std::lock_guard lock(mutex);
    // Stored under the same lock as the flag, so a worker that sees `released` finds the answer
    // already in place.
    answer = std::move(given);
    released = true;
    released_cv.notify_all();
  }
};

TEST(StartDialog, OneAtATimeAnsweredThroughTheChannelWithAWake) {
  test::TempDir dir;
  ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  ::mkdir((dir / "boxes").c_str(), 0755);
  // Takes the path of a file, and the check at the end expects the dialog to start in its parent,
  // `boxes`. The file itself is not created.
  remember_folder(dir / "boxes/c.tkfd");

  AppState state;
  HeldChooser held;
  // The waker is a plain function, so what it counts is too.
  static std::atomic<int> wakes;
  // A static is initialised once per process, so a repeated run of this test would otherwise start
  // from the old count.
  wakes = 0;
  start_dialog(state, DialogKind::ReplacementPayload, held.chooser(), [] { ++wakes; });
  ASSERT_TRUE(state.dialog.has_value());
  EXPECT_EQ(state.dialog->kind, DialogKind::ReplacementPayload);
  // A second dialog while one is pending does nothing.
  std::atomic<int> second_calls{0};
  // This chooser would answer at once, so running it would show up in `second_calls` and in the
  // kind of the pending dialog.
  start_dialog(state, DialogKind::OpenContainer, [&](const ChooserRequest&) -> ChooserAnswer {
    ++second_calls;
    return ChosenPath{"/x"};
  }, {});
  EXPECT_EQ(state.dialog->kind, DialogKind::ReplacementPayload);

  std::optional<ChooserAnswer> message;
  // The held chooser is still blocked or not yet called, so the channel cannot hold an answer at
  // this point.
  EXPECT_EQ(state.dialog->receiver.poll(message), ChannelState::Waiting);
  held.release(ChosenPath{dir / "boxes/new.bin"});
  // At most 12000 sleeps of 5 ms, about a minute. Waiting for the wake and not for the answer lets
  // the single poll below prove that the answer is sent before the window is woken.
  for (int i = 0; i < 12000 && wakes == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(state.dialog->receiver.poll(message), ChannelState::Delivered);
  ASSERT_TRUE(message.has_value());
  ASSERT_TRUE(std::holds_alternative<ChosenPath>(*message));
  EXPECT_EQ(std::get<ChosenPath>(*message).path, dir / "boxes/new.bin");
  EXPECT_EQ(second_calls, 0);
  // Read without the mutex: the answer has come through the channel, so the chooser has returned
  // and the worker is done with the vector.
  ASSERT_EQ(held.requests.size(), 1u);
  EXPECT_EQ(held.requests[0].folder, dir / "boxes") << "starts in the remembered folder";
}

TEST(StartDialog, WhatEachKindAsks) {
  test::TempDir dir;
  const std::string conformant = dir / "c.tkfd";
  test::write_file(conformant, test::simple_container("report 2024.pdf", "x"));
  const std::string broken = dir / "b.tkfd";
  test::write_file(broken, "not a zip");

  AppState with_payload, without_payload, empty, making;
  // The proposed name is made from the last part of this path plus the extension, giving "notes
  // 1.txt.tkfd" in the last case.
  making.new_payload = "/somewhere/notes 1.txt";
  with_payload.document = open_document(conformant);
  // A file that is no ZIP still gives a document, one without a payload, whereas `empty` has no
  // document at all. Neither may lead to a proposed name.
  without_payload.document = open_document(broken);
  ASSERT_TRUE(with_payload.document->payload.has_value());
  ASSERT_FALSE(without_payload.document->payload.has_value());

  struct Case {
    const AppState* state;
    DialogKind kind;
    const char* title;
    bool save;
    size_t filters;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {&empty, DialogKind::OpenContainer, "Open a tuckfold", false, 2, std::nullopt},
      {&with_payload, DialogKind::OpenContainer, "Open a tuckfold", false, 2, std::nullopt},
      {&with_payload, DialogKind::ExtractTarget, "Extract the payload to", true, 0, "report 2024.pdf"},
      {&without_payload, DialogKind::ExtractTarget, "Extract the payload to", true, 0, std::nullopt},
      {&empty, DialogKind::ExtractTarget, "Extract the payload to", true, 0, std::nullopt},
      {&with_payload, DialogKind::ReplacementPayload, "Replace the payload with", false, 0, std::nullopt},
      {&empty, DialogKind::NewPayload, "Make a tuckfold of", false, 0, std::nullopt},
      {&making, DialogKind::NewContainer, "Save the new tuckfold as", true, 1, "notes 1.txt.tkfd"},
  };
  for (const Case& c : cases) {
    // The state has a say in the proposed name alone; title, save mode and filters follow from the
    // kind.
    const ChooserRequest request = chooser_request(c.kind, proposed_name(*c.state, c.kind), "/f");
    SCOPED_TRACE(c.title);
    EXPECT_EQ(request.title, c.title);
    EXPECT_EQ(request.save, c.save);
    EXPECT_EQ(request.filters.size(), c.filters);
    EXPECT_EQ(request.proposed_name, c.name);
    EXPECT_EQ(request.folder, "/f");
  }
  const auto filters = chooser_request(DialogKind::OpenContainer, std::nullopt, std::nullopt).filters;
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].name, "tuckfolds");
  EXPECT_EQ(filters[0].patterns, std::vector<std::string>{"*.tkfd"});
  EXPECT_EQ(filters[1].name, "All files");
  EXPECT_EQ(filters[1].patterns, std::vector<std::string>{"*"});
  const auto saving = chooser_request(DialogKind::NewContainer, std::nullopt, std::nullopt).filters;
  ASSERT_EQ(saving.size(), 1u);
  EXPECT_EQ(saving[0].name, "tuckfolds");
  EXPECT_EQ(saving[0].patterns, std::vector<std::string>{"*.tkfd"});
}

// A dialog without a chooser, or whose chooser cannot be shown, ends like a
// cancel: no path, and the window is woken to see it.
TEST(StartDialog, NoChooserAnswersUnavailable) {
  test::TempDir dir;
  ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  AppState state;
  static std::atomic<int> wakes;
  wakes = 0;
  start_dialog(state, DialogKind::OpenContainer, FileChooser{}, [] { ++wakes; });
  ASSERT_TRUE(state.dialog.has_value());
  std::optional<ChooserAnswer> message;
  // Stops on anything but Waiting, so a channel that closed without an answer fails at the next
  // check and does not use up the whole minute.
  for (int i = 0; i < 12000 && state.dialog->receiver.poll(message) == ChannelState::Waiting; ++i)
    std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(message.has_value());
  EXPECT_TRUE(std::holds_alternative<ChooserUnavailable>(*message));
  // The answer can be visible a moment before the waker has run, so the wake is waited for
  // separately.
  for (int i = 0; i < 12000 && wakes == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(wakes, 1);
}

}  // namespace
