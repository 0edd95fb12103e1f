// The window's frames, headless: what each view shows and what clicks and
// keys do, through update_frame with stand-ins for the desktop.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "desktop/app.hpp"
#include "desktop/theme.hpp"
#include "frame_harness.hpp"
#include "lib/dialogs.hpp"
#include "support.hpp"
#include "zip_builder.hpp"

namespace {

using namespace tuckfold;
using ui::ItemKind;

// Both captions end in the single character U+2026, not three full stops. The tests look buttons
// up by their text, so a caption that changes in the window has to change here too.
constexpr const char* kOpenContainer = "Open a tuckfold\u2026";
constexpr const char* kMakeContainer = "Make a tuckfold\u2026";

// Turns channels of 0 to 255 into the 0 to 1 floats ImGui uses, with full opacity: 80 becomes
// about 0.314. The divisor is a float on purpose, since integer division would give 0 for each
// channel below 255.
ImVec4 rgb(int r, int g, int b) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }

// A desktop whose dialogs the test answers and whose launcher records. The
// chooser runs on the dialog's worker, as the desktop's does, and waits
// there for the test's answer.
class Desktop {
 public:
  Desktop() {
    // Matches answers to dialogs by ticket. The size of kinds_ after the push is this call's
    // number, counted from 1, and the call sleeps until answers_ has that many entries. The second
    // dialog gets mine = 2, waits for two answers and takes answers_[1].
    services.choose_file = [this](const ChooserRequest& request) -> ChooserAnswer {
      std::unique_lock lock(mutex_);
      kinds_.push_back(request.kind);
      const std::size_t mine = kinds_.size();
      ++waiting_;
      changed_.notify_all();
      // Waiting gives up the mutex, so the test thread can append an answer meanwhile. closing_ is
      // the second way out, for a test that ends with a dialog still unanswered; the answer then
      // stays a cancel.
      changed_.wait(lock, [&] { return answers_.size() >= mine || closing_; });
      ChooserAnswer answer = ChooserCancelled{};
      if (answers_.size() >= mine) answer = answers_[mine - 1];
      // The count goes down and the waiters are woken while the lock is still held. The destructor
      // waits for this count to reach zero, so a path that returned without it would hang the end
      // of the test.
      --waiting_;
      changed_.notify_all();
      return answer;
    };
    services.remember_folder = [this](const std::string& path) { remembered.push_back(path); };
    // Reads the file at the moment it is handed over, so launched_bytes shows what the desktop
    // would have found then, whatever becomes of the file afterwards. Unlike kinds_ and answers_,
    // the recording vectors are not guarded by mutex_; the tests look at them after the job or the
    // open has ended.
    services.launcher = [this](const std::string& file) -> std::optional<std::string> {
      launched.push_back(file);
      launched_bytes.push_back(test::read_file(file));
      return std::nullopt;
    };
    // Gives the same application for whatever name is asked, which is where "Opens with Viewer" in
    // the document view comes from. Tests that care about timing swap in a HeldLookup instead.
    services.opens_with = [](std::string_view) { return std::optional<std::string>("Viewer"); };
  }
  ~Desktop() {
    // Choosers still waiting are let go before the test's state disappears.
    std::unique_lock lock(mutex_);
    closing_ = true;
    changed_.notify_all();
    // The chooser lambda holds this object's address and uses its mutex, condition variable and
    // vectors, so they must outlive a call still inside it. The wait has no time limit, because a
    // chooser that sees closing_ has nothing left to wait for.
    changed_.wait(lock, [&] { return waiting_ == 0; });
  }
  // Answers the dialog asked last, once it has asked: a path, or none for a
  // cancel.
  void answer(std::optional<std::string> path) {
    std::unique_lock lock(mutex_);
    // The chooser asks from a worker, so a test can get here before the question has arrived. More
    // questions than answers means one is open. The limit of a minute turns a dialog that does not
    // come into a failure instead of a hang; the assertion leaves this function, not the test that
    // called it.
    const bool asked = changed_.wait_for(lock, std::chrono::minutes(1), [&] { return kinds_.size() > answers_.size(); });
    ASSERT_TRUE(asked) << "no dialog is waiting for an answer";
    if (path) answers_.push_back(ChosenPath{std::move(*path)});
    else answers_.push_back(ChooserCancelled{});
    changed_.notify_all();
  }
  // The kinds of the dialogs that have asked, once at least `count` have.
  std::vector<DialogKind> kinds(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The result of the wait is ignored on purpose: after a timeout the short list is returned and
    // the caller's comparison fails with it. The list may also be longer than count, which is how
    // a test notices a dialog too many.
    changed_.wait_for(lock, std::chrono::minutes(1), [&] { return kinds_.size() >= count; });
    return kinds_;
  }

  Services services;
  std::vector<std::string> remembered, launched, launched_bytes;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DialogKind> kinds_;
  std::vector<ChooserAnswer> answers_;
  // Choosers that have asked and not yet returned. It changes under mutex_, together with the
  // lists.
  int waiting_ = 0;
  bool closing_ = false;
};

// The fixture for the window's tests: one application state, drawn by update_frame inside the
// harness, with Desktop in place of the real services. Tests act through clicks, keys or the state
// itself, draw frames, and then compare the traced items with state_.
class Window : public ::testing::Test {
 protected:
  // Some tests switch to the light theme, so each test asks for the dark one first; otherwise a
  // colour such as 255, 80, 80 would depend on which test ran before. The request takes effect
  // when the next frame from body() applies it.
  void SetUp() override { ui::request_theme(ui::Theme::Dark); }

  // The frame most tests draw: first the requested theme, then the window without shortcuts or
  // drops. Tests that need such input call update_frame with a FrameInput themselves.
  test::FrameHarness::Body body() {
    return [this] {
      ui::apply_requested_theme();
      update_frame(state_, desktop_.services);
    };
  }
  const ui::FrameTrace& settle() { return harness_.settle(body()); }
  // Puts a document into the state directly, with no dialog and no question about unsaved edits,
  // and sets the request for focus on "Open" by hand. Tests in a loop can therefore call it again
  // over an edited document.
  void open(const std::string& path) {
    state_.document = open_document(path, desktop_.services.opens_with);
    state_.focus_open = true;
    // The data is read on a worker after the first frame: the tests start
    // from the final verdict.
    harness_.frame(body());
    // The frame above has to come first. Before it no check has begun, data_check is empty, and
    // this wait could end at once with the early verdict still showing.
    ASSERT_TRUE(frames_until([this] { return !state_.data_check; }));
  }
  std::string write_container(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ / name;
    test::write_file(path, bytes);
    return path;
  }
  // Frames until the extraction job has finished.
  void finish_job() {
    ASSERT_TRUE(frames_until([this] { return !state_.extraction.running(); })) << "the job never ended";
  }
  bool frames_until(const std::function<bool()>& done) { return harness_.frames_until(body(), done); }
  // Answers the pending dialog (a path, or none for a cancel) and waits
  // until its worker has delivered the answer for the next frame to take.
  void answer_dialog(std::optional<std::string> path) {
    ASSERT_TRUE(state_.dialog.has_value()) << "no dialog is open";
    desktop_.answer(std::move(path));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Peeking leaves the message in the channel for the frame to come. No frame runs inside this
    // loop, so state_.dialog cannot be emptied while the loop reads through it.
    while (state_.dialog->receiver.peek() == ChannelState::Waiting) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the dialog's worker never delivered";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void finish_save() { ASSERT_TRUE(frames_until([this] { return !state_.saving(); })) << "the save never ended"; }
  // Frames until an answered dialog has been taken and the container it
  // chose read in.
  void finish_open() {
    // Both conditions are needed. Until a frame has taken the answer, opening is still empty, so
    // waiting for that alone could end before the reading had even started.
    ASSERT_TRUE(frames_until([this] { return !state_.dialog && !state_.opening; })) << "the open never ended";
  }
  const ui::TracedItem& item(ItemKind kind, std::string_view text) { return harness_.item(kind, text); }

  // Members are destroyed from the last to the first: the state goes before the desktop its
  // dialogs ask, and the temporary directory goes last, after Desktop has waited for its choosers.
  // Keep that order when adding members.
  test::TempDir dir_;
  test::FrameHarness harness_;
  Desktop desktop_;
  AppState state_;
};

TEST_F(Window, WelcomeViewOpensTheDialogOnce) {
  settle();
  EXPECT_EQ(harness_.texts(ItemKind::Heading), std::vector<std::string>{"Tuckfold"});
  EXPECT_NE(harness_.find(ItemKind::Label, "Open a tuckfold to see what is in it."), nullptr);
  EXPECT_EQ(harness_.find(ItemKind::Button, "Save"), nullptr) << "no top bar without a document";
  EXPECT_TRUE(item(ItemKind::Button, kOpenContainer).enabled);

  harness_.click(ItemKind::Button, kOpenContainer, body());
  settle();
  EXPECT_EQ(desktop_.kinds(1), std::vector<DialogKind>{DialogKind::OpenContainer});
  // This cannot race with the worker: the chooser sleeps until answer_dialog() below, so the
  // dialog stays open for as long as the test looks at it.
  EXPECT_FALSE(item(ItemKind::Button, kOpenContainer).enabled) << "disabled while the dialog is open";

  answer_dialog(std::nullopt);
  settle();
  EXPECT_FALSE(state_.dialog.has_value());
  EXPECT_FALSE(state_.document.has_value());
  EXPECT_TRUE(item(ItemKind::Button, kOpenContainer).enabled);
}

TEST_F(Window, ChosenContainerIsOpenedAndItsFolderRemembered) {
  const std::string path = write_container("chosen.tkfd", test::simple_container());
  settle();
  harness_.click(ItemKind::Button, kOpenContainer, body());
  answer_dialog(path);
  settle();
  finish_open();
  ASSERT_TRUE(state_.document.has_value());
  // The service is given the path of the chosen container itself, not its folder. A dropped file
  // is not remembered in this way; see DroppedFileOpensWithoutRememberingItsFolder.
  EXPECT_EQ(desktop_.remembered, std::vector<std::string>{path});
  EXPECT_EQ(harness_.texts(ItemKind::Heading), std::vector<std::string>{"chosen.tkfd"});
  EXPECT_TRUE(item(ItemKind::Button, "Open").focused);
}

// A stranger's file can be slow to read, so the window reads it on a worker
// and goes on drawing the document it has until the new one is in.
TEST_F(Window, AChosenContainerIsReadInOnAWorkerWhileTheWindowDraws) {
  const std::string first = write_container("first.tkfd", test::simple_container());
  const std::string chosen = write_container("chosen.tkfd", test::simple_container("other.txt"));
  open(first);
  settle();
  harness_.click(ItemKind::Button, kOpenContainer, body());
  answer_dialog(chosen);
  harness_.frame(body());  // takes the answer and starts the reading
  // One frame was drawn and not a settle(), since further frames could take the finished reading
  // and show the new document. The checks below need the state between the answer and the result.
  ASSERT_TRUE(state_.opening.has_value());
  EXPECT_NE(harness_.find(ItemKind::Label, "Opening\u2026"), nullptr);
  EXPECT_EQ(harness_.texts(ItemKind::Heading), std::vector<std::string>{"first.tkfd"});
  // Nothing that would save, replace or edit the document about to go.
  for (const char* button : {kOpenContainer, "Save", "Extract\u2026", "Replace\u2026", "Add"}) {
    EXPECT_FALSE(item(ItemKind::Button, button).enabled) << button;
  }
  // hello.txt is the payload name simple_container() uses when it is given none, so this finds the
  // editor's field for the old document. It must still be drawn, but not take typing.
  const ui::TracedItem* field = harness_.find(ItemKind::TextField, "hello.txt");
  ASSERT_NE(field, nullptr);
  EXPECT_FALSE(field->enabled);

  finish_open();
  EXPECT_EQ(harness_.texts(ItemKind::Heading), std::vector<std::string>{"chosen.tkfd"});
  EXPECT_EQ(harness_.find(ItemKind::Label, "Opening\u2026"), nullptr);
  EXPECT_TRUE(item(ItemKind::Button, kOpenContainer).enabled);
  EXPECT_NE(harness_.find(ItemKind::TextField, "other.txt"), nullptr);
}

TEST_F(Window, DocumentViewOfAConformantContainer) {
  // 1536 bytes is 1.5 times 1024, so the size line has to show a fraction as well as the exact
  // count.
  const std::string path = write_container("c.tkfd", test::simple_container("notes.txt", std::string(1536, 'n')));
  open(path);
  settle();
  const auto headings = harness_.texts(ItemKind::Heading);
  EXPECT_EQ(headings, std::vector<std::string>{"c.tkfd"});
  EXPECT_NE(harness_.find(ItemKind::Label, path), nullptr);
  EXPECT_NE(harness_.find(ItemKind::Label, "conformant"), nullptr);
  EXPECT_FALSE(item(ItemKind::Button, "Save").enabled);
  EXPECT_EQ(harness_.find(ItemKind::Label, "edited"), nullptr);
  // The panel's lines, in order.
  const auto labels = harness_.texts(ItemKind::Label);
  const std::vector<std::string> panel = {"notes.txt", "1.5 KiB (1536 bytes)", "Opens with Viewer"};
  // Looks for the three lines as one unbroken run. A label drawn between them, or two of them
  // swapped, gives end() and fails, while labels before and after the run do not matter.
  auto at = std::search(labels.begin(), labels.end(), panel.begin(), panel.end());
  EXPECT_NE(at, labels.end());
  // Then the editor's add rows: one for the top level, one for [payload].
  EXPECT_EQ(harness_.texts(ItemKind::Button),
            (std::vector<std::string>{kOpenContainer, "Save", "Open", "Extract\u2026", "Replace\u2026", "Add", "Add"}));
  EXPECT_TRUE(item(ItemKind::Button, "Open").focused);
  // The flag is a request: it is cleared once "Open" has been given the focus. The test with the
  // encrypted payload shows the other side, where it stays set because "Open" is disabled.
  EXPECT_FALSE(state_.focus_open);
}

TEST_F(Window, FileThatIsNotAZipShowsNameAndVerdictOnly) {
  const std::string path = write_container("notes.txt", "plain text\n");
  open(path);
  settle();
  EXPECT_EQ(harness_.texts(ItemKind::Heading), std::vector<std::string>{"notes.txt"});
  ASSERT_NE(harness_.find_prefix(ItemKind::Label, "not conformant: "), nullptr);
  EXPECT_EQ(harness_.texts(ItemKind::Separator).size(), 1u);
  // Here the buttons are absent, not disabled: without a readable container there is no payload
  // panel to hold them. The single separator above checks the same thing.
  EXPECT_EQ(harness_.find(ItemKind::Button, "Open"), nullptr);
  EXPECT_EQ(harness_.find(ItemKind::Button, "Replace\u2026"), nullptr);
}

TEST_F(Window, MissingFileSaysWhyItCannotBeRead) {
  open(dir_ / "gone.tkfd");
  settle();
  // Error 2 is ENOENT. The whole sentence is compared, so the system's wording and the number are
  // both part of what the window promises to show.
  EXPECT_NE(harness_.find(ItemKind::Label, "cannot be read: No such file or directory (os error 2)"), nullptr);
  EXPECT_FALSE(item(ItemKind::Button, "Save").enabled);
}

TEST_F(Window, EncryptedPayloadDisablesOpenAndExtractWithTheReason) {
  test::ZipMember payload = test::file_member("p.bin", "secret");
  // Bit 0 of a ZIP member's flags marks it as encrypted. The stored bytes are still the plain
  // word; the flag alone is what makes the window refuse to open or extract the member.
  payload.flags = 1;
  open(write_container("e.tkfd", test::build_zip({test::file_member("tuckfold.metadata.toml",
                                                                   test::metadata_text("p.bin")),
                                                  payload})));
  settle();
  EXPECT_FALSE(item(ItemKind::Button, "Open").enabled);
  EXPECT_FALSE(item(ItemKind::Button, "Extract\u2026").enabled);
  EXPECT_TRUE(item(ItemKind::Button, "Replace\u2026").enabled);
  EXPECT_TRUE(state_.focus_open) << "focus waits for an enabled Open";
  const auto reason = item(ItemKind::Label, "Cannot be opened here: the member is encrypted (SPEC 2.5)");
  ASSERT_TRUE(reason.colour.has_value());
  EXPECT_EQ(reason.colour->x, rgb(255, 80, 80).x);
  // A disabled button still answers the pointer: its tooltip gives the reason, so the user need
  // not connect it with the line in the panel.
  harness_.hover(item(ItemKind::Button, "Extract\u2026"), body());
  EXPECT_NE(harness_.find(ItemKind::Tooltip, "the member is encrypted (SPEC 2.5)"), nullptr);
}

TEST_F(Window, EditEnablesSaveAndAFailedSaveIsRed) {
  const std::string path = write_container("c.tkfd", test::simple_container());
  open(path);
  settle();
  // Changes the metadata behind the window's back; the next frames notice the difference. Setting
  // the string succeeds, and it is the save further down that refuses version 1.1, which makes
  // this a handy way to a failing save.
  ASSERT_TRUE(tkfd::set_string(*state_.document->metadata, "tuckfold_version", "1.1").ok());
  settle();
  EXPECT_TRUE(item(ItemKind::Button, "Save").enabled);
  const auto edited = item(ItemKind::Label, "edited");
  EXPECT_TRUE(edited.italic);

  harness_.click(ItemKind::Button, "Save", body());
  finish_save();
  ASSERT_TRUE(state_.status.has_value());
  const auto status = item(ItemKind::Label, state_.status->text);
  EXPECT_TRUE(status.text.starts_with("Not saved: ")) << status.text;
  ASSERT_TRUE(status.colour.has_value());
  EXPECT_FLOAT_EQ(status.colour->x, rgb(255, 80, 80).x);
  EXPECT_FLOAT_EQ(status.colour->y, rgb(255, 80, 80).y);
  // A failed save must leave the edits unsaved and the button usable, so that the user can correct
  // them and try again.
  EXPECT_TRUE(item(ItemKind::Button, "Save").enabled);

  ui::request_theme(ui::Theme::Light);
  settle();
  const auto light = item(ItemKind::Label, state_.status->text);
  // The same status is drawn again in the other theme: red falls from 255 to 180, about 0.706 as a
  // float, and green from 80 to 0. The colour is thus chosen when drawing, not stored with the
  // message.
  EXPECT_FLOAT_EQ(light.colour->x, rgb(180, 0, 0).x);
  EXPECT_FLOAT_EQ(light.colour->y, 0.0f);
}

TEST_F(Window, SaveWritesEditsAndShowsSaved) {
  const std::string path = write_container("c.tkfd", test::simple_container());
  open(path);
  settle();
  ASSERT_TRUE(tkfd::set_string(*state_.document->metadata, "title", "new").ok());
  settle();
  harness_.click(ItemKind::Button, "Save", body());
  finish_save();
  EXPECT_NE(harness_.find(ItemKind::Label, "Saved."), nullptr) << (state_.status ? state_.status->text : "");
  EXPECT_FALSE(item(ItemKind::Button, "Save").enabled);
  EXPECT_EQ(harness_.find(ItemKind::Label, "edited"), nullptr);
  // Opened afresh from the path, so the check is on what reached the disk and not on what the
  // window still holds in memory.
  const Document saved = open_document(path);
  ASSERT_TRUE(saved.baseline.has_value());
  EXPECT_NE(saved.baseline->find("title = \"new\""), std::string::npos) << *saved.baseline;
}

TEST_F(Window, ReplacementRowAndUndo) {
  const std::string path = write_container("c.tkfd", test::simple_container());
  const std::string chosen = write_container("new data.bin", "x");
  open(path);
  settle();
  harness_.click(ItemKind::Button, "Replace\u2026", body());
  ASSERT_EQ(desktop_.kinds(1), std::vector<DialogKind>{DialogKind::ReplacementPayload});
  answer_dialog(chosen);
  settle();
  const auto row = item(ItemKind::Label, "Will be replaced by " + chosen + " when this is saved.");
  EXPECT_TRUE(row.italic);
  EXPECT_NE(harness_.find(ItemKind::Label, "edited"), nullptr);
  EXPECT_TRUE(item(ItemKind::Button, "Save").enabled);

  harness_.click(ItemKind::Button, "Undo", body());
  settle();
  EXPECT_EQ(harness_.find_prefix(ItemKind::Label, "Will be replaced by"), nullptr);
  EXPECT_EQ(harness_.find(ItemKind::Label, "edited"), nullptr);
  // Taking the replacement back also removes "edited": a chosen replacement counts as an unsaved
  // change even though the metadata text has not been touched.
  EXPECT_FALSE(state_.replacement.has_value());
}

TEST_F(Window, RejectedReplacementIsAnErrorStatus) {
  open(write_container("c.tkfd", test::simple_container()));
  settle();
  harness_.click(ItemKind::Button, "Replace\u2026", body());
  // No such file is written. The name is refused for its colon before the contents matter, and the
  // message starts with the file's name alone, not with its folder.
  answer_dialog(dir_ / "a:b.txt");
  settle();
  ASSERT_TRUE(state_.status.has_value());
  EXPECT_TRUE(state_.status->is_error);
  EXPECT_NE(harness_.find_prefix(ItemKind::Label, "a:b.txt cannot be a payload's name: "), nullptr);
  EXPECT_FALSE(state_.replacement.has_value());
}

TEST_F(Window, EnterOpensThePayloadWithTheDesktop) {
  open(write_container("c.tkfd", test::simple_container("hello.txt", "payload bytes")));
  settle();
  // There is no click here. open() asked for the focus and settle() gave it to "Open", so Enter
  // acts on that button; were the focus elsewhere, no job would start.
  harness_.press(ImGuiKey_Enter, body());
  // Enter starts the job at once, with no dialog; it may already be done.
  ASSERT_TRUE(state_.extraction.running() || std::holds_alternative<job::Extracted>(state_.extraction.state))
      << state_.extraction.state.index();
  EXPECT_FALSE(state_.dialog.has_value()) << "no dialog opened";
  finish_job();
  ASSERT_EQ(desktop_.launched.size(), 1u);
  // These bytes were read inside the launcher, so this shows the copy was complete before the
  // desktop was asked to open it.
  EXPECT_EQ(desktop_.launched_bytes[0], "payload bytes");
  ASSERT_TRUE(state_.open_with_dir.has_value());
  const std::string private_dir = state_.open_with_dir->path();
  EXPECT_EQ(desktop_.launched[0], private_dir + "/hello.txt");
  EXPECT_NE(harness_.find(ItemKind::Label, "Extracted to " + desktop_.launched[0]), nullptr);

  // A second "Open" reuses the same private directory.
  harness_.click(ItemKind::Button, "Open", body());
  finish_job();
  EXPECT_EQ(state_.open_with_dir->path(), private_dir);
  EXPECT_EQ(desktop_.launched.size(), 2u);
}

// The private folder kept for "Open" lives in a temporary directory others
// may write to: when it has been swapped for a link, "Open" writes nothing
// through it and says so, and the next "Open" makes a new folder.
TEST_F(Window, OpenRefusesAPrivateFolderSwappedForALink) {
  open(write_container("c.tkfd", test::simple_container("hello.txt", "payload bytes")));
  settle();
  harness_.click(ItemKind::Button, "Open", body());
  finish_job();
  ASSERT_TRUE(state_.open_with_dir.has_value());
  const std::string private_dir = state_.open_with_dir->path();
  const std::string elsewhere = dir_ / "elsewhere";
  // The decoy belongs to the same user and has mode 0700, so its permissions give no reason to
  // refuse it. What gives the swap away is that it is not the folder the program made.
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(::rename(private_dir.c_str(), (private_dir + ".moved").c_str()), 0);
  // The order matters: the real folder has to be moved aside before a link can take its name. From
  // here on, anything written through the remembered path would land in elsewhere, where the test
  // can see it.
  ASSERT_EQ(::symlink(elsewhere.c_str(), private_dir.c_str()), 0);

  harness_.click(ItemKind::Button, "Open", body());
  // No job is expected to start, so the test settles instead of waiting for one to end; the next
  // line checks that none is running.
  settle();
  EXPECT_FALSE(state_.extraction.running());
  EXPECT_NE(harness_.find(ItemKind::Label, "no temporary directory to extract into: " + private_dir +
                                               " is no longer the private folder this program made (it was "
                                               "moved, replaced or opened to others)"),
            nullptr);
  EXPECT_TRUE(test::dir_entries(elsewhere).empty());
  EXPECT_EQ(desktop_.launched.size(), 1u);

  // The refusal has dropped the remembered folder, so this click starts over with a new one. The
  // stray link is left alone, and nothing passes through it.
  harness_.click(ItemKind::Button, "Open", body());
  finish_job();
  ASSERT_TRUE(state_.open_with_dir.has_value());
  EXPECT_NE(state_.open_with_dir->path(), private_dir);
  ASSERT_EQ(desktop_.launched.size(), 2u);
  EXPECT_EQ(desktop_.launched[1], state_.open_with_dir->path() + "/hello.txt");
  EXPECT_TRUE(test::dir_entries(elsewhere).empty());
  ::unlink(private_dir.c_str());
  // The moved folder lies outside dir_ under a name the program does not know, so the test has to
  // remove it. The overload with an error code does not throw for a file system error, so a failed
  // removal does not fail the test.
  std::error_code ignored;
  std::filesystem::remove_all(private_dir + ".moved", ignored);
}

TEST_F(Window, ExtractToTheChosenFile) {
  open(write_container("c.tkfd", test::simple_container("hello.txt", "payload bytes")));
  settle();
  harness_.click(ItemKind::Button, "Extract\u2026", body());
  ASSERT_EQ(desktop_.kinds(1), std::vector<DialogKind>{DialogKind::ExtractTarget});
  answer_dialog(dir_ / "out.txt");
  // This frame takes the answer and starts the job. Without it running() would still be false, and
  // finish_job() could return before anything had been written.
  harness_.frame(body());
  finish_job();
  EXPECT_EQ(test::read_file(dir_ / "out.txt"), "payload bytes");
  EXPECT_NE(harness_.find(ItemKind::Label, "Extracted to " + (dir_ / "out.txt")), nullptr);
  EXPECT_TRUE(desktop_.launched.empty());
}

TEST_F(Window, ProgressAndCancelWhileRunning) {
  // 64 << 20 is 67,108,864 bytes, enough work for the job to be still running after the frame that
  // started it. The assertion below would point it out if that stopped being so.
  open(write_container("big.tkfd", test::simple_container("big.bin", std::string(64 << 20, 'b'))));
  settle();
  harness_.click(ItemKind::Button, "Extract\u2026", body());
  answer_dialog(dir_ / "out.bin");
  harness_.frame(body());
  ASSERT_TRUE(state_.extraction.running());
  const std::vector<std::string> bars = harness_.texts(ItemKind::ProgressBar);
  ASSERT_EQ(bars.size(), 1u);
  // stoi stops at the percent sign, so "37%" gives 37. Building the text again from the number
  // then proves that the bar shows a whole number and the sign, and nothing more.
  const int percent = std::stoi(bars[0]);
  EXPECT_EQ(bars[0], std::to_string(percent) + "%");
  EXPECT_GE(percent, 0);
  EXPECT_LE(percent, 100);
  EXPECT_EQ(harness_.find(ItemKind::Button, "Open"), nullptr) << "the action row gives way to the progress row";
  harness_.click(ItemKind::Button, "Cancel", body());
  finish_job();
  EXPECT_NE(harness_.find(ItemKind::Label, "Stopped. Nothing was left behind."), nullptr);
  EXPECT_NE(harness_.find(ItemKind::Button, "Open"), nullptr);
  EXPECT_FALSE(test::exists(dir_ / "out.bin"));
}

// The bar shows the share of the payload written, read from the job's
// counter in every frame; a total not known shows an empty bar, as every
// job's bar does.
TEST_F(Window, ProgressBarShowsTheShareWritten) {
  open(write_container("c.tkfd", test::simple_container()));
  settle();
  // The sender is kept for the whole test and sends nothing, so the job neither finishes nor loses
  // its other end. That leaves the test free to set the counter by hand.
  auto [sender, receiver] = OneShot<ExtractionJob>::make();
  auto control = std::make_shared<ExtractionControl>();
  state_.extraction = {job::Running{std::move(receiver), control, progress_of(control, 0)}};
  struct Case {
    uint64_t total, written;
    const char* shown;
  };
  // The pairs cover the edges: a total of 0 must not be divided by, 1 of 3 gives the whole number
  // 33, and 4000 written of 1000 stops at 100% rather than showing 400%.
  const Case cases[] = {
      {0, 0, "0%"}, {1000, 0, "0%"}, {1000, 250, "25%"}, {3, 1, "33%"}, {1000, 1000, "100%"}, {1000, 4000, "100%"},
  };
  for (const Case& c : cases) {
    std::get<job::Running>(state_.extraction.state).progress.total = c.total;
    control->bytes_written.store(c.written);
    harness_.frame(body());
    EXPECT_EQ(harness_.texts(ItemKind::ProgressBar), std::vector<std::string>{c.shown})
        << c.written << " of " << c.total;
  }
  EXPECT_TRUE(state_.extraction.running());
  // Puts the job back to its empty state before the sender and the control made here go out of
  // scope.
  state_.extraction = {};
}

TEST_F(Window, OldJobsResultIsNeverShownForANewContainer) {
  const std::string big = write_container("big.tkfd", test::simple_container("big.bin", std::string(64 << 20, 'b')));
  const std::string small = write_container("small.tkfd", test::simple_container());
  open(big);
  settle();
  harness_.click(ItemKind::Button, "Extract\u2026", body());
  answer_dialog(dir_ / "out.bin");
  harness_.frame(body());
  ASSERT_TRUE(state_.extraction.running());
  // A share of its own, taken before the state lets go of the job. Through it the test can still
  // see the request to cancel, and the use count below tells when the other holders have gone.
  auto control = std::get<job::Running>(state_.extraction.state).control;
  // Opening stays possible during an extraction. It is the opening of the new document that
  // cancels the old job, not a click on "Cancel".
  harness_.click(ItemKind::Button, kOpenContainer, body());
  answer_dialog(small);
  finish_open();
  EXPECT_TRUE(control->cancel_requested.load());
  // The worker holds its share of the control until it has ended and sent
  // its message to no one.
  ASSERT_TRUE(frames_until([&] { return control.use_count() == 1; })) << "the old worker never ended";
  EXPECT_EQ(test::staged_size(dir_.path()), -1) << "the old job's staged file is gone";
  EXPECT_FALSE(test::exists(dir_ / "out.bin"));
  // Neither outcome may show: the cancelled job belonged to a document that is gone, and its
  // message would read as if it were about the new one.
  EXPECT_EQ(harness_.find_prefix(ItemKind::Label, "Stopped"), nullptr);
  EXPECT_EQ(harness_.find_prefix(ItemKind::Label, "Extracted"), nullptr);
  EXPECT_TRUE(std::holds_alternative<job::Idle>(state_.extraction.state));
}

// A TOML error in the check line: its sentence wraps at the window's edge,
// and the parser's excerpt below it keeps every line whole, so the caret
// stays under the column it points at.
TEST_F(Window, ParserExcerptInTheCheckLineIsNeverWrapped) {
  // The title's string has no closing quote, so the parser fails on the fourth line and its
  // message carries an excerpt of the text. The member list itself is in order, which leaves the
  // TOML error as the thing to report.
  const std::string bad = test::build_zip(
      {test::file_member("tuckfold.metadata.toml",
                         "tuckfold_version = \"1.0\"\n[payload]\nfile = \"a.txt\"\ntitle = \"unterminated\n"),
       test::file_member("a.txt", "x")});
  open(write_container("bad.tkfd", bad));
  ImGui::GetIO().DisplaySize = ImVec2(420, 600);
  settle();
  const std::string line = check_line(state_.document->check);
  // The check's text is a sentence, a line break and then the excerpt. Splitting at the first
  // break gives the part whose lines must stay whole.
  const std::size_t end = line.find('\n');
  ASSERT_NE(end, std::string::npos) << line;
  const ui::TracedItem& check = item(ItemKind::Label, line);
  std::string excerpt = line.substr(end + 1);
  while (!excerpt.empty() && excerpt.back() == '\n') excerpt.pop_back();
  const ImVec2 unwrapped = ImGui::CalcTextSize(excerpt.c_str());
  // Guards the test itself: an excerpt that fitted into 420 pixels would keep its lines whole even
  // if wrapping were on, and the check below would prove nothing.
  ASSERT_GT(unwrapped.x, 420.0f) << "the excerpt is wider than the window";
  EXPECT_GE(check.max.x - check.min.x, unwrapped.x) << "the excerpt keeps its lines whole";
  // The label's height less the excerpt and the gap between the two leaves the height of the
  // sentence. With a font 16 pixels high it must come to at least 32, which is two lines.
  const float sentence = check.max.y - check.min.y - unwrapped.y - ImGui::GetStyle().ItemSpacing.y;
  EXPECT_GE(sentence, 2 * ImGui::GetFontSize()) << "the sentence wraps";
}

TEST_F(Window, WarningsComeInOrder) {
  // Octal 0100755 is a regular file with mode 0755. The execute bits in it are what bring up the
  // warning about an executable payload.
  open(write_container("x.tkfd", test::build_zip({test::file_member("tuckfold.metadata.toml",
                                                                   test::metadata_text("run")),
                                                  test::file_member("run", "#!/bin/sh\n", 0100755)})));
  // Set by hand after opening, so the test needs no file that was really marked as coming from
  // elsewhere.
  state_.document->origin_marked = true;
  settle();
  const auto labels = harness_.texts(ItemKind::Label);
  const auto exec = std::find(labels.begin(), labels.end(),
                              "The payload is an executable file; the extracted copy will not be executable.");
  const auto origin = std::find(labels.begin(), labels.end(),
                                "This container arrived from elsewhere, and the payload will carry that.");
  ASSERT_NE(exec, labels.end());
  ASSERT_NE(origin, labels.end());
  EXPECT_LT(exec, origin);
  ui::request_theme(ui::Theme::Light);
  settle();
  // labels is the test's own copy, so exec still points to valid text after the frames drawn for
  // the light theme.
  const auto warning = item(ItemKind::Label, *exec);
  EXPECT_FLOAT_EQ(warning.colour->x, rgb(180, 70, 0).x);
  EXPECT_FLOAT_EQ(warning.colour->y, rgb(180, 70, 0).y);
}

TEST_F(Window, NamesFromTheContainerAreEscaped) {
  // U+202E makes the text after it run from right to left, so drawn raw this name would look like
  // "evilexe.jpg" while it really ends in ".exe". The label must show the escape instead of
  // obeying the character.
  const std::string name = "evil\u202Egpj.exe";
  test::ZipMember payload = test::file_member(name, "x");
  payload.flags = 1 << 11;  // the name is UTF-8
  open(write_container("c.tkfd", test::build_zip({test::file_member("tuckfold.metadata.toml", test::metadata_text(name)),
                                                  payload})));
  settle();
  EXPECT_NE(harness_.find(ItemKind::Label, "evil\\u{202E}gpj.exe"), nullptr);
}

constexpr const char* kHiddenCharactersWarning =
    "The payload's name holds invisible or unusual spacing characters; its real name is shown escaped.";

TEST_F(Window, UnusualSpacingInTheNameIsSpelledOutAndWarnedOf) {
  struct Case {
    std::string name, shown;
    bool warned;
  };
  // A single space is ordinary, but two in a row are both spelled out, since their number is hard
  // to see. U+200B has no width at all. The bytes C2 85 are the UTF-8 form of U+0085, a control
  // character.
  const Case cases[] = {
      {"plain name.txt", "plain name.txt", false},
      {"a  b.txt", "a\\u{0020}\\u{0020}b.txt", true},
      {"zero\u200Bwidth.txt", "zero\\u{200B}width.txt", true},
      {"c1\xC2\x85.txt", "c1\\u{0085}.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ZipMember payload = test::file_member(c.name, "x");
    payload.flags = 1 << 11;  // the name is UTF-8
    open(write_container("c.tkfd", test::build_zip({test::file_member("tuckfold.metadata.toml",
                                                                     test::metadata_text(c.name)),
                                                    payload})));
    settle();
    EXPECT_NE(harness_.find(ItemKind::Label, c.shown), nullptr);
    const ui::TracedItem* warning = harness_.find(ItemKind::Label, kHiddenCharactersWarning);
    // Compared in both directions, so the plain name must not bring the warning: one that came up
    // for ordinary names would soon be ignored.
    EXPECT_EQ(warning != nullptr, c.warned);
    if (warning) {
      ASSERT_TRUE(warning->colour.has_value());
      EXPECT_EQ(warning->colour->x, ui::warning_colour().x);
      EXPECT_EQ(warning->colour->y, ui::warning_colour().y);
    }
  }
}

// A name padded with 70 EM SPACEs before its real extension looked exactly
// like its harmless start. The panel spells the padding out, cuts the middle
// so that the real end stays in view, shows the whole name on hover and
// warns; "Open" keeps the focus, as for any other payload.
TEST_F(Window, NameTooLongForItsLineKeepsItsEndInView) {
  std::string name = "Invoice-2024.pdf", shown = "Invoice-2024.pdf";
  // The real name grows by one character a turn and the shown one by the eight characters of its
  // escape. That makes 16 + 70 + 8 = 94 characters in the container, but 16 + 560 + 8 = 584 on
  // screen, far more than the line holds.
  for (int i = 0; i < 70; ++i) {
    name += "\u2003";
    shown += "\\u{2003}";
  }
  name += ".desktop";
  shown += ".desktop";
  test::ZipMember payload = test::file_member(name, "x");
  payload.flags = 1 << 11;  // the name is UTF-8
  open(write_container("c.tkfd", test::build_zip({test::file_member("tuckfold.metadata.toml",
                                                                   test::metadata_text(name)),
                                                  payload})));
  settle();
  const ui::TracedItem* label = harness_.find_prefix(ItemKind::Label, "Invoice-2024");
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->strong);
  EXPECT_NE(label->text, shown) << "too long for the window: cut";
  EXPECT_NE(label->text.find("\u2026"), std::string::npos) << label->text;
  // The last escape must come through whole in front of the extension, so the cut lies further to
  // the left and the reader still sees that padding precedes the real ending.
  EXPECT_TRUE(label->text.ends_with("\\u{2003}.desktop")) << label->text;
  EXPECT_LE(label->max.x, ImGui::GetMainViewport()->WorkSize.x);
  EXPECT_NE(harness_.find(ItemKind::Label, kHiddenCharactersWarning), nullptr);
  EXPECT_TRUE(item(ItemKind::Button, "Open").focused);

  // Copied because hovering draws new frames, while label points into the trace of an earlier one.
  const ui::TracedItem cut = *label;
  harness_.hover(cut, body());
  EXPECT_NE(harness_.find(ItemKind::Tooltip, shown), nullptr) << "the whole name on hover";
}

// The key event SDL would send for the left Ctrl key with another. The remaining fields are zero,
// so a test that needs other modifiers overwrites mod afterwards.
SDL_Event ctrl_key(SDL_Keycode key) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = key;
  event.key.keysym.mod = KMOD_LCTRL;
  return event;
}

TEST_F(Window, ShortcutsDoWhatTheirButtonsDoWhenEnabled) {
  const std::string path = write_container("c.tkfd", test::simple_container());
  open(path);
  settle();
  const std::string before = test::read_file(path);
  // Sends an event the way the program gets it: collect_input turns it into a FrameInput and one
  // frame acts on it. The settling frames carry no input, so a shortcut fires once per call.
  auto with_input = [this](const SDL_Event& event) {
    FrameInput input;
    collect_input(event, input);
    harness_.frame([&] { update_frame(state_, desktop_.services, input); });
    settle();
  };
  with_input(ctrl_key(SDLK_s));
  EXPECT_FALSE(state_.status.has_value()) << "Save is disabled while nothing changed";
  ASSERT_TRUE(tkfd::set_string(*state_.document->metadata, "title", "new").ok());
  with_input(ctrl_key(SDLK_s));
  finish_save();
  ASSERT_TRUE(state_.status.has_value());
  EXPECT_EQ(state_.status->text, "Saved.");

  with_input(ctrl_key(SDLK_o));
  EXPECT_EQ(desktop_.kinds(1), std::vector<DialogKind>{DialogKind::OpenContainer});
  // The chooser from the first Ctrl+O is still waiting, as the test has not answered it. The
  // shortcut must obey the same rule as the disabled button, so the list of dialogs stays at one
  // entry.
  with_input(ctrl_key(SDLK_o));
  EXPECT_EQ(desktop_.kinds(1).size(), 1u) << "Open is disabled while its dialog is open";
  EXPECT_EQ(state_.dialog->kind, DialogKind::OpenContainer);
  SDL_Event shifted = ctrl_key(SDLK_s);
  shifted.key.keysym.mod = KMOD_LCTRL | KMOD_LSHIFT;
  FrameInput input;
  collect_input(shifted, input);
  // Shift held together with Ctrl+S makes it a different key combination, which must not save.
  EXPECT_FALSE(input.save_shortcut);

  // The hint names the shortcut on an enabled Save (a disabled one has none).
  ASSERT_TRUE(tkfd::set_string(*state_.document->metadata, "title", "newer").ok());
  harness_.hover(item(ItemKind::Button, "Save"), body());
  EXPECT_NE(harness_.find(ItemKind::Tooltip, "Save the changes (Ctrl+S)"), nullptr);
}

// Ctrl+N or the welcome view's button: the payload, then where the container
// goes (named after the payload), then the new container is open.
TEST_F(Window, MakeATuckfoldAsksForThePayloadThenTheTargetAndOpensTheContainer) {
  const std::string payload = write_container("notes.txt", "some notes\n");
  settle();
  EXPECT_TRUE(item(ItemKind::Button, kMakeContainer).enabled);
  harness_.hover(item(ItemKind::Button, kMakeContainer), body());
  EXPECT_NE(harness_.find(ItemKind::Tooltip, "Make a container of a file (Ctrl+N)"), nullptr);

  FrameInput input;
  collect_input(ctrl_key(SDLK_n), input);
  harness_.frame([&] { update_frame(state_, desktop_.services, input); });
  settle();
  EXPECT_EQ(desktop_.kinds(1), std::vector<DialogKind>{DialogKind::NewPayload});
  EXPECT_FALSE(item(ItemKind::Button, kMakeContainer).enabled) << "disabled while a dialog is open";
  answer_dialog(payload);
  settle();
  EXPECT_EQ(desktop_.kinds(2), (std::vector<DialogKind>{DialogKind::NewPayload, DialogKind::NewContainer}));
  // The proposal adds the container's extension to the payload's full name and keeps the payload's
  // own, so "notes.txt" becomes "notes.txt.tkfd".
  EXPECT_EQ(proposed_name(state_, DialogKind::NewContainer), "notes.txt.tkfd");

  const std::string target = dir_ / "made.tkfd";
  answer_dialog(target);
  harness_.frame(body());  // takes the answer and starts the make
  ASSERT_TRUE(frames_until([&] { return !state_.saving(); })) << "the make never ended";
  ASSERT_TRUE(state_.document.has_value());
  EXPECT_EQ(state_.document->path, target);
  EXPECT_EQ(harness_.texts(ItemKind::Heading), std::vector<std::string>{"made.tkfd"});
  EXPECT_NE(harness_.find(ItemKind::Label, "conformant"), nullptr);
  // Two paths were chosen, but the container's alone is remembered; the place the payload came
  // from is not passed on.
  EXPECT_EQ(desktop_.remembered, std::vector<std::string>{target});
  EXPECT_FALSE(state_.new_payload.has_value());
}

TEST_F(Window, AContainerThatCannotBeMadeIsReportedAndACancelForgetsThePayload) {
  // A payload with the name of the metadata member would put two members of one name into the
  // container, so it cannot be packed under its own name.
  const std::string bad = write_container("tuckfold.metadata.toml", "x");
  settle();
  harness_.click(ItemKind::Button, kMakeContainer, body());
  answer_dialog(bad);
  settle();
  // The name is not refused when the payload is chosen: the question for the target still comes,
  // and the failure is reported by the make itself.
  answer_dialog(dir_ / "out.tkfd");
  harness_.frame(body());
  ASSERT_TRUE(frames_until([&] { return !state_.saving(); })) << "the make never ended";
  EXPECT_FALSE(state_.document.has_value());
  const auto status = item(ItemKind::Label, "Not made: " + bad +
                                                " cannot be packed under its own name: payload.file is "
                                                "\"tuckfold.metadata.toml\", which names the metadata member (SPEC 2.3)");
  ASSERT_TRUE(status.colour.has_value());
  EXPECT_FLOAT_EQ(status.colour->x, rgb(255, 80, 80).x);
  EXPECT_FALSE(test::exists(dir_ / "out.tkfd"));

  harness_.click(ItemKind::Button, kMakeContainer, body());
  answer_dialog(write_container("p.bin", "x"));
  settle();
  // Between the two dialogs the payload's path is kept in new_payload. Cancelling the second one
  // has to clear it, or a later make could begin with a forgotten choice.
  EXPECT_TRUE(state_.new_payload.has_value());
  answer_dialog(std::nullopt);
  settle();
  EXPECT_FALSE(state_.new_payload.has_value());
  EXPECT_FALSE(state_.dialog.has_value());
  // The two payload files written by the test are the whole listing, so neither the failed make
  // nor the cancelled one left a container or a half-written file behind.
  EXPECT_EQ(test::list_dir(dir_.path()), "p.bin tuckfold.metadata.toml");
}

TEST_F(Window, DroppedFileOpensWithoutRememberingItsFolder) {
  const std::string path = write_container("dropped.tkfd", test::simple_container());
  settle();
  // The event holds a plain char pointer, so it borrows this string's buffer. The string must live
  // at least until collect_input has read the event.
  std::string name = path;
  SDL_Event drop{};
  drop.type = SDL_DROPFILE;
  drop.drop.file = name.data();
  FrameInput input;
  collect_input(drop, input);
  harness_.frame([&] { update_frame(state_, desktop_.services, input); });
  finish_open();
  ASSERT_TRUE(state_.document.has_value());
  EXPECT_EQ(state_.document->path, path);
  EXPECT_EQ(harness_.texts(ItemKind::Heading), std::vector<std::string>{"dropped.tkfd"});
  EXPECT_TRUE(desktop_.remembered.empty());
}

// A lookup whose answers the test releases one by one, in order of asking.
class HeldLookup {
 public:
  OpensWithLookup lookup(std::optional<std::string> answer_prefix) {
    return [this, answer_prefix](std::string_view name) -> std::optional<std::string> {
      std::unique_lock lock(mutex_);
      // Tickets count from 0, and a call goes on once released_ is greater than its own. The first
      // call has ticket 0 and leaves after one release; the second has ticket 1 and stays asleep
      // until there have been two.
      const int mine = asked_++;
      released_cv_.wait(lock, [&] { return released_ > mine; });
      // Counted just before the answer is returned, so answered() can rise a moment before the
      // window has the text. A test that wants to see the line has to draw frames until the window
      // has taken it as well.
      ++answered_;
      if (!answer_prefix) return std::nullopt;
      return *answer_prefix + std::string(name);
    };
  }
  void release_one() {
    std::lock_guard lock(mutex_);
    ++released_;
    released_cv_.notify_all();
  }
  int answered() {
    std::lock_guard lock(mutex_);
    return answered_;
  }
  int asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  ~HeldLookup() {
    // Workers still waiting are let go before the test's state disappears.
    std::lock_guard lock(mutex_);
    released_ = 1 << 20;
    released_cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_cv_;
  int asked_ = 0, released_ = 0, answered_ = 0;
};

// The document is drawn before the desktop's lookup answers; the line comes
// with the answer, and not at all when there is none.
TEST_F(Window, OpensWithArrivesAfterTheDocumentIsShown) {
  struct Case {
    std::optional<std::string> answer_prefix;
    std::optional<std::string> line;
  };
  const Case cases[] = {{"App for ", "Opens with App for hello.txt"}, {std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.value_or("no answer"));
    HeldLookup held;
    desktop_.services.opens_with = held.lookup(c.answer_prefix);
    const std::string path = write_container("c.tkfd", test::simple_container());
    settle();
    harness_.click(ItemKind::Button, kOpenContainer, body());
    answer_dialog(path);
    finish_open();
    EXPECT_EQ(harness_.texts(ItemKind::Heading), std::vector<std::string>{"c.tkfd"}) << "shown while the lookup runs";
    EXPECT_EQ(harness_.find_prefix(ItemKind::Label, "Opens with"), nullptr);
    held.release_one();
    // The second condition covers the gap between the lookup returning and a frame taking its
    // result. Without it the check for a missing line could pass merely because the answer was not
    // in yet.
    ASSERT_TRUE(frames_until([&] { return held.answered() == 1 && !state_.opens_with; }));
    if (c.line) EXPECT_NE(harness_.find(ItemKind::Label, *c.line), nullptr);
    else EXPECT_EQ(harness_.find_prefix(ItemKind::Label, "Opens with"), nullptr);
    // Back to the welcome view for the next case, and done while held still exists.
    state_ = AppState{};
  }
}

TEST_F(Window, LookupAnswerForAReplacedDocumentIsDropped) {
  HeldLookup held;
  desktop_.services.opens_with = held.lookup("App for ");
  const std::string first = write_container("first.tkfd", test::simple_container("first.txt"));
  const std::string second = write_container("second.tkfd", test::simple_container("second.txt"));
  settle();
  harness_.click(ItemKind::Button, kOpenContainer, body());
  answer_dialog(first);
  // Lookups are answered in the order they ask: the first document's asks
  // before the second is opened.
  ASSERT_TRUE(frames_until([&] { return held.asked() == 1; }));
  harness_.click(ItemKind::Button, kOpenContainer, body());
  answer_dialog(second);
  finish_open();
  ASSERT_EQ(harness_.texts(ItemKind::Heading), std::vector<std::string>{"second.tkfd"});

  held.release_one();  // the first document's answer, now stale
  ASSERT_TRUE(frames_until([&] { return held.answered() == 1; }));
  // Extra frames after the stale answer give the window its chance to show it wrongly; checking at
  // once would miss a line that comes a frame later.
  settle();
  EXPECT_EQ(harness_.find_prefix(ItemKind::Label, "Opens with"), nullptr);
  held.release_one();
  ASSERT_TRUE(frames_until([&] { return harness_.find_prefix(ItemKind::Label, "Opens with") != nullptr; }));
  EXPECT_NE(harness_.find(ItemKind::Label, "Opens with App for second.txt"), nullptr);
  EXPECT_EQ(harness_.find(ItemKind::Label, "Opens with App for first.txt"), nullptr);
}

// A save of a large new payload runs on a worker: the frames meanwhile say
// "Saving…" with a progress bar that only moves forward, Open and Save are
// disabled, edits and dropped files are refused; the outcome then arrives
// as a synchronous save's would.
TEST_F(Window, SaveRunsOnAWorkerWithProgressFrames) {
  const std::string path = write_container("c.tkfd", test::simple_container());
  std::string payload(96 << 20, '\0');
  // Fills the 100,663,296 bytes with values that vary with the position instead of one repeated
  // byte. Index 1 gives 2654435761 >> 13 = 324027, whose low byte is 187.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::string chosen = write_container("big.bin", payload);
  payload.clear();
  open(path);
  settle();
  harness_.click(ItemKind::Button, "Replace\u2026", body());
  answer_dialog(chosen);
  settle();
  ASSERT_TRUE(tkfd::set_string(*state_.document->metadata, "title", "new").ok());
  harness_.click(ItemKind::Button, "Save", body());
  ASSERT_TRUE(state_.saving());

  std::vector<std::string> bars;
  bool checked = false;
  // The condition runs between frames, so it can inspect what the last one drew and even draw
  // another. Returning false asks for more frames; the save having ended is the one way to true.
  ASSERT_TRUE(frames_until([&] {
    if (!state_.saving()) return true;
    const ui::TracedItem* saving = harness_.find(ItemKind::Label, "Saving\u2026");
    if (!saving) return false;  // the frame that started it
    const auto texts = harness_.texts(ItemKind::ProgressBar);
    if (!texts.empty()) bars.push_back(texts.front());
    if (!checked) {
      // The refusals are tried once, on the first frame that shows the label, while later calls
      // merely collect percentages. The flag also tells the test afterwards that such a frame was
      // seen at all.
      checked = true;
      EXPECT_FALSE(item(ItemKind::Button, kOpenContainer).enabled);
      EXPECT_FALSE(item(ItemKind::Button, "Save").enabled);
      EXPECT_FALSE(item(ItemKind::Button, "Replace\u2026").enabled);
      EXPECT_FALSE(item(ItemKind::Button, "Undo").enabled);
      // Shortcuts and drops are refused too, and the editor changes nothing.
      FrameInput input;
      input.open_shortcut = input.save_shortcut = true;
      input.dropped_file = write_container("other.tkfd", test::simple_container());
      harness_.frame([&] { update_frame(state_, desktop_.services, input); });
      // The one entry is the dialog that chose the replacement. A second would mean the shortcut
      // had got through during the save.
      EXPECT_EQ(desktop_.kinds(1).size(), 1u) << "no open dialog while saving";
      EXPECT_FALSE(state_.dialog.has_value());
      EXPECT_EQ(state_.replacement, chosen);
      EXPECT_EQ(state_.document->path, path);
    }
    return false;
  }));
  EXPECT_TRUE(checked) << "no frame was drawn while saving";
  ASSERT_FALSE(bars.empty());
  // Compared as numbers, since as text "10%" would come before "9%". Equal neighbours are fine,
  // because several frames can fall within the same percent.
  for (size_t i = 1; i < bars.size(); ++i) EXPECT_LE(std::stoi(bars[i - 1]), std::stoi(bars[i])) << i;

  EXPECT_NE(harness_.find(ItemKind::Label, "Saved."), nullptr) << (state_.status ? state_.status->text : "");
  // Finishing the save asks for the focus again. Depending on how many frames have followed, the
  // request is either still pending or already carried out, so both are accepted.
  EXPECT_TRUE(state_.focus_open || item(ItemKind::Button, "Open").focused);
  ASSERT_TRUE(state_.document && state_.document->payload);
  EXPECT_EQ(state_.document->payload->name, "big.bin");
  EXPECT_EQ(state_.document->payload->size, 96u << 20);
  EXPECT_FALSE(state_.replacement.has_value());
  EXPECT_EQ(harness_.find(ItemKind::Label, "Saving\u2026"), nullptr);
  EXPECT_TRUE(item(ItemKind::Button, kOpenContainer).enabled);
}

// Making a container of a large payload runs on a worker: the welcome view
// says "Making…" with a bar that only moves forward, its buttons and their
// shortcuts wait, and the new container opens when it is done.
TEST_F(Window, MakeRunsOnAWorkerWithProgressFrames) {
  std::string payload(96 << 20, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::string chosen = write_container("big.bin", payload);
  payload.clear();
  settle();
  harness_.click(ItemKind::Button, kMakeContainer, body());
  answer_dialog(chosen);
  settle();
  answer_dialog(dir_ / "big.tkfd");
  harness_.frame(body());
  // saving() covers making a container as well as saving one; what the user sees differs in the
  // label, "Making…" here.
  ASSERT_TRUE(state_.saving()) << "the make runs on a worker";
  std::vector<std::string> bars;
  bool checked = false;
  ASSERT_TRUE(frames_until([&] {
    if (!state_.saving()) return true;
    if (!harness_.find(ItemKind::Label, "Making\u2026")) return false;  // the frame that started it
    const auto texts = harness_.texts(ItemKind::ProgressBar);
    if (!texts.empty()) bars.push_back(texts.front());
    if (!checked) {
      checked = true;
      EXPECT_FALSE(item(ItemKind::Button, kOpenContainer).enabled);
      EXPECT_FALSE(item(ItemKind::Button, kMakeContainer).enabled);
      FrameInput input;
      input.open_shortcut = input.make_shortcut = true;
      harness_.frame([&] { update_frame(state_, desktop_.services, input); });
      // The payload and the target account for the two entries. A third would mean that a shortcut
      // had opened a dialog over the running make.
      EXPECT_EQ(desktop_.kinds(2).size(), 2u) << "no dialog while making";
      EXPECT_FALSE(state_.dialog.has_value());
    }
    return false;
  }));
  ASSERT_FALSE(bars.empty()) << "no frame showed the bar";
  for (size_t i = 1; i < bars.size(); ++i) EXPECT_LE(std::stoi(bars[i - 1]), std::stoi(bars[i])) << "never backwards";
  ASSERT_TRUE(state_.document.has_value());
  EXPECT_EQ(state_.document->path, dir_ / "big.tkfd");
  EXPECT_EQ(state_.document->payload->name, "big.bin");
  EXPECT_EQ(harness_.find(ItemKind::Label, "Making\u2026"), nullptr);
}

// A container chosen in a dialog that was open when the save began is opened
// after the save, not under it.
TEST_F(Window, ContainerChosenDuringASaveOpensAfterIt) {
  const std::string path = write_container("c.tkfd", test::simple_container());
  const std::string other = write_container("other.tkfd", test::simple_container());
  const std::string chosen = write_container("big.bin", std::string(96 << 20, 'q'));
  open(path);
  settle();
  harness_.click(ItemKind::Button, "Replace\u2026", body());
  answer_dialog(chosen);
  settle();
  harness_.click(ItemKind::Button, kOpenContainer, body());
  // The replacement is an unsaved edit: the open dialog comes once the
  // user lets it go.
  settle();
  harness_.click(ItemKind::Button, "Discard", body());
  ASSERT_TRUE(state_.dialog.has_value());
  // "Discard" has let the open go on, but the replacement is dropped only when another container
  // really takes the document's place. Until then it can still be saved, as the last line of this
  // test proves.
  harness_.click(ItemKind::Button, "Save", body());
  ASSERT_TRUE(state_.saving());
  answer_dialog(other);
  harness_.frame(body());
  EXPECT_EQ(state_.document->path, path) << "the answer waits while saving";
  // The save, the waiting answer and the reading that follows it must all be over. Waiting for the
  // save alone would stop before the chosen container had been opened.
  ASSERT_TRUE(frames_until([&] { return !state_.saving() && !state_.dialog && !state_.opening; }));
  EXPECT_EQ(state_.document->path, other);
  EXPECT_EQ(open_document(path).payload->name, "big.bin") << "the save went through";
}

// Debian's ImGui keeps characters in 16 bits: it must draw what it cannot
// hold as U+FFFD rather than drop or garble it.
TEST(Toolkit, CharactersAboveTheBasicPlaneDecodeToTheReplacementCharacter) {
  unsigned int c = 0;
  // These four bytes are the UTF-8 form of U+1F5D1, which is above U+FFFF and so does not fit into
  // 16 bits.
  const char* trash = "\xF0\x9F\x97\x91";
  // The whole sequence must be consumed, all four bytes of it. A smaller count would leave the
  // decoder in the middle of a character and garble the text after it.
  EXPECT_EQ(ImTextCharFromUtf8(&c, trash, trash + 4), 4);
  EXPECT_EQ(c, 0xFFFDu);
}

}  // namespace

namespace {

// One frame with the shortcuts and drops of `input`, then the layout settles.
class Edits : public Window {
 protected:
  void frame_with(const FrameInput& input) {
    harness_.frame([&] { update_frame(state_, desktop_.services, input); });
    settle();
  }
  // mod replaces the modifiers from ctrl_key instead of adding to them, so a caller who wants
  // Shift as well has to pass both.
  void press(SDL_Keycode key, Uint16 mod = KMOD_LCTRL) {
    SDL_Event event = ctrl_key(key);
    event.key.keysym.mod = mod;
    FrameInput input;
    collect_input(event, input);
    frame_with(input);
  }
  std::string rendered() const { return tkfd::render_metadata(*state_.document->metadata); }
  // A container with comments and formatting that a rendering must keep.
  std::string open_commented() {
    // The comments and the three spaces before the first title's equals sign are what the tests
    // look for later: a save or an undo that rebuilt the text from its values would lose them.
    const std::string text =
        "# made by hand\ntuckfold_version = \"1.0\"\ntitle   = \"old\"  # the title\n\n[payload]\nfile = \"p.bin\"\n";
    const std::string path =
        write_container("c.tkfd", test::build_zip({test::file_member("tuckfold.metadata.toml", text),
                                                   test::file_member("p.bin", "payload")}));
    open(path);
    settle();
    return path;
  }
  // Edits the metadata directly and then draws frames, because it is a frame that notices the
  // change, records it as a step for undo and clears an old status.
  void edit_title(const std::string& to) {
    ASSERT_TRUE(tkfd::set_string(*state_.document->metadata, "title", to).ok());
    settle();
  }
  // Matches the part of the question that both forms share, so it finds the one about opening and
  // the one about closing. Null means that no question is showing.
  const ui::TracedItem* question() const {
    return harness_.find_prefix(ItemKind::Label, "Save changes to c.tkfd before ");
  }
  // A button of the question's dialog ("Save" is the top bar's too).
  ui::TracedItem answer(std::string_view text) const {
    // Items are searched in the order they were traced, and those after the start of the dialog's
    // group count as inside it. This skips the top bar's "Save", which comes earlier. The item is
    // returned by value, so it outlives the frames a click draws.
    bool inside = false;
    for (const ui::TracedItem& i : harness_.last().items) {
      if (i.kind == ItemKind::GroupStart && i.group == ui::GroupKind::Dialog) inside = true;
      if (inside && i.kind == ItemKind::Button && i.text == text) return i;
    }
    ADD_FAILURE() << "no " << text << " in the dialog";
    return {};
  }
  void click_answer(std::string_view text) { harness_.click(answer(text), body()); }
};

// Every way of dropping unsaved edits asks first, in words that say which;
// Cancel, or Escape, keeps the edits and does nothing else.
TEST_F(Edits, EveryWayOfDroppingEditsAsksFirst) {
  const std::string other = write_container("other.tkfd", test::simple_container());
  struct Case {
    const char* what;
    std::function<FrameInput()> input;
    const char* question;
    bool escape;  // answered with Escape instead of "Cancel"
  };
  const Case cases[] = {
      {"Ctrl+O", [] { FrameInput i; i.open_shortcut = true; return i; },
       "Save changes to c.tkfd before opening another file?", false},
      {"Ctrl+N", [] { FrameInput i; i.make_shortcut = true; return i; },
       "Save changes to c.tkfd before opening another file?", true},
      {"a drop", [&] { FrameInput i; i.dropped_file = other; return i; },
       "Save changes to c.tkfd before opening another file?", false},
      {"Ctrl+W, Ctrl+Q or the close button", [] { FrameInput i; i.close_shortcut = true; return i; },
       "Save changes to c.tkfd before closing?", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Opens the container anew for each case, over whatever the last one left, so each starts with
    // no edits and then gets exactly one.
    open_commented();
    edit_title("new");
    frame_with(c.input());
    ASSERT_NE(question(), nullptr);
    EXPECT_EQ(question()->text, c.question);
    for (const char* text : {"Save", "Discard", "Cancel"}) EXPECT_TRUE(answer(text).enabled);
    EXPECT_TRUE(answer("Save").focused) << "Save is the default";
    // The three ways the action could have begun too early: a chooser opened, a file being read
    // in, or the window on its way to closing.
    EXPECT_FALSE(state_.dialog || state_.opening || state_.closing) << "nothing happens before the answer";
    if (c.escape) harness_.press(ImGuiKey_Escape, body());
    else click_answer("Cancel");
    settle();
    EXPECT_EQ(question(), nullptr);
    EXPECT_FALSE(state_.dialog || state_.opening || state_.closing);
    EXPECT_TRUE(state_.dirty()) << "the edits are kept";
    EXPECT_EQ(state_.document->path, dir_ / "c.tkfd");
  }
}

TEST_F(Edits, DiscardGoesOnAndSaveGoesOnOnlyAfterASuccessfulSave) {
  const std::string path = open_commented();
  const std::string other = write_container("other.tkfd", test::simple_container());
  // Discard: the other container opens, the edits are gone with the old one.
  edit_title("dropped");
  press(SDLK_o);
  click_answer("Discard");
  answer_dialog(other);
  finish_open();
  EXPECT_EQ(state_.document->path, other);
  EXPECT_EQ(test::read_file(path).find("dropped"), std::string::npos);

  // Save: written first, then the dialog is shown.
  open_commented();
  edit_title("kept");
  press(SDLK_o);
  click_answer("Save");
  // The question's "Save" runs on a worker as well. The action the user first asked for goes on in
  // the frames after the save's result has been taken, hence the settle() that follows.
  finish_save();
  settle();
  EXPECT_EQ(state_.status->text, "Saved.");
  ASSERT_TRUE(state_.dialog.has_value()) << "the open goes on after the save";
  EXPECT_EQ(state_.dialog->kind, DialogKind::OpenContainer);
  // The value has changed but the three spaces before the equals sign are still there, so the save
  // kept the user's formatting.
  EXPECT_NE(open_document(path).baseline->find("title   = \"kept\""), std::string::npos);
  answer_dialog(std::nullopt);
  settle();

  // A save that fails stays, with its message, and nothing goes on.
  ASSERT_TRUE(tkfd::set_string(*state_.document->metadata, "tuckfold_version", "1.1").ok());
  // These frames let the window take in the new version. It cannot be saved, which sets up the
  // failing save behind the question about closing.
  settle();
  press(SDLK_w);
  click_answer("Save");
  finish_save();
  settle();
  EXPECT_TRUE(state_.status->is_error) << state_.status->text;
  EXPECT_FALSE(state_.closing);
  EXPECT_EQ(question(), nullptr);
  EXPECT_TRUE(state_.dirty());

  // Closing with Discard closes.
  press(SDLK_q);
  click_answer("Discard");
  EXPECT_TRUE(state_.closing);
}

// Every change is a step: a typed value once it is committed (not each
// character), a rename, an add, a remove, a replacement. Undo walks back
// through exactly the texts there were, comments and spacing included,
// and redo walks forward again.
TEST_F(Edits, UndoAndRedoRestoreEveryStepExactly) {
  open_commented();
  std::vector<std::string> texts{rendered()};
  std::vector<std::optional<std::string>> replacements{std::nullopt};
  // Keeps the two lists in step: index 0 is the state as opened and index n the state after the
  // nth change. The frames in between give the window time to record the change before the
  // snapshot is taken.
  auto step = [&](const std::function<void()>& change) {
    change();
    settle();
    texts.push_back(rendered());
    replacements.push_back(state_.replacement);
  };
  // Typed into the title's value field and committed with Enter.
  step([&] {
    // Finds the title's field by the value it shows. End puts the caret behind "old", so the two
    // pieces typed give "older!", and Enter commits them as one step.
    const ui::TracedItem field = *harness_.find(ItemKind::TextField, "old");
    harness_.click(field, body());
    harness_.press(ImGuiKey_End, body());
    harness_.type("er", body());
    harness_.type("!", body());
    harness_.press(ImGuiKey_Enter, body());
  });
  ASSERT_NE(texts.back().find("\"older!\""), std::string::npos) << texts.back();
  step([&] { ASSERT_TRUE(tomledit::rename_key(state_.document->metadata->root(), "title", "name")); });
  step([&] { state_.document->metadata->root().insert("count", tomledit::Item(tomledit::Value::integer(3))); });
  const std::string chosen = write_container("new.bin", "new payload");
  // A replacement leaves the metadata text alone, so the last two texts are equal. The separate
  // list of replacements is what shows that this step is undone and redone too.
  step([&] { choose_replacement(state_, chosen); });
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(state_.history.steps(), 4u) << "one step per change, not per character typed";

  // Each undo from state i must land on state i - 1: with five states the loop runs from 4 down to
  // 1. It stops before 0, since the index is unsigned and there is nothing earlier to go back to.
  for (std::size_t i = texts.size() - 1; i > 0; --i) {
    press(SDLK_z);
    EXPECT_EQ(rendered(), texts[i - 1]) << "undo to step " << i - 1;
    EXPECT_EQ(state_.replacement, replacements[i - 1]);
  }
  // Being dirty depends on the content, not on whether something was once changed: undoing back to
  // the opened text makes the document unedited again, and the bullet disappears from the title.
  EXPECT_FALSE(state_.dirty()) << "undone to what was opened";
  EXPECT_EQ(window_title(state_), "c.tkfd \u2014 Tuckfold");
  for (std::size_t i = 1; i < texts.size(); ++i) {
    // Takes turns between the two redo shortcuts, Ctrl+Shift+Z for odd steps and Ctrl+Y for even
    // ones, so one walk covers both.
    if (i % 2) press(SDLK_z, KMOD_LCTRL | KMOD_LSHIFT);
    else press(SDLK_y);
    EXPECT_EQ(rendered(), texts[i]) << "redo to step " << i;
    EXPECT_EQ(state_.replacement, replacements[i]);
  }
  EXPECT_EQ(window_title(state_), "\u2022 c.tkfd \u2014 Tuckfold");
}

// The bin removes at once, says so with an "Undo" beside it, and the undo
// gives back the very bytes that were there.
TEST_F(Edits, ARemovedKeyComesBackExactly) {
  const std::string path = open_commented();
  const std::string original = *state_.document->baseline;
  const ui::TracedItem title_key = *harness_.find(ItemKind::TextField, "title");
  const ui::TracedItem* bin = nullptr;
  for (const ui::TracedItem& i : harness_.last().items) {
    // There is one such button per row, so the right one is found by position: it must lie within
    // the height of the title's row, give or take one pixel.
    if (i.kind == ItemKind::IconButton && i.min.y >= title_key.min.y - 1 && i.max.y <= title_key.max.y + 1) bin = &i;
  }
  ASSERT_NE(bin, nullptr);
  // A copy, because bin points into the last trace and the click draws new frames.
  const ui::TracedItem the_bin = *bin;
  harness_.click(the_bin, body());
  settle();
  EXPECT_EQ(rendered().find("title"), std::string::npos);
  ASSERT_TRUE(state_.status.has_value());
  EXPECT_EQ(state_.status->text, "Removed \"title\".");
  harness_.click(ItemKind::Button, "Undo", body());
  settle();
  // The comparison is with the whole original text, so the comment behind the value and the
  // spacing must come back too, and in the same place.
  EXPECT_EQ(rendered(), original);
  EXPECT_FALSE(state_.dirty());
  EXPECT_FALSE(item(ItemKind::Button, "Save").enabled);
  EXPECT_EQ(state_.status, std::nullopt);
}

// The status line tells the latest outcome only.
TEST_F(Edits, AnEditClearsSavedAndAJobReplacesTheLastOutcome) {
  open_commented();
  edit_title("new");
  press(SDLK_s);
  finish_save();
  settle();
  EXPECT_EQ(state_.status->text, "Saved.");
  edit_title("newer");
  // "Saved." would no longer be true of what is on screen, so the first edit after a save removes
  // it, and the "edited" label takes over.
  EXPECT_EQ(state_.status, std::nullopt) << "a new edit clears \"Saved.\"";
  EXPECT_EQ(harness_.find(ItemKind::Label, "Saved."), nullptr);
  EXPECT_NE(harness_.find(ItemKind::Label, "edited"), nullptr);
}

}  // namespace
