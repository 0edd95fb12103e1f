// What every kind of background job shares: a worker that ends without a
// word is reported in that job's own terms, and a bar over a total that is
// not known reads empty.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lib/app_state.hpp"
#include "lib/dialogs.hpp"

namespace {

using namespace tuckfold;

// A receiver whose worker is gone without sending anything.
template <class Message>
typename OneShot<Message>::Receiver vanished() {
  // The sender is moved into a local that dies at the end of the inner block, so the channel has
  // already lost its sending end when the receiver is returned.
  auto [sender, receiver] = OneShot<Message>::make();
  { auto gone = std::move(sender); }
  // The move must be spelled out: a structured binding is not moved implicitly on return.
  return std::move(receiver);
}

// A document with its payload engaged, because the "opens with" row reads document->payload
// without checking it.
Document shown_document() {
  Document document;
  document.path = "/nowhere/c.tkfd";
  document.payload = PayloadDescription{};
  document.payload->name = "p.bin";
  return document;
}

// Runs one table row per kind of job: start puts a job with a vanished worker into the state,
// receive polls it once, and shown turns what the user would see into text to compare with
// expected.
TEST(BackgroundJobs, AWorkerThatEndsWithoutAWordGivesItsJobsOwnFailure) {
  struct Case {
    const char* job;
    std::function<void(AppState&)> start;    // the job running, its worker gone
    std::function<void(AppState&)> receive;  // one frame's poll
    std::function<std::string(const AppState&)> shown;
    std::string expected;
  };
  const Case cases[] = {
      {"open", [](AppState& s) { s.opening = OpenJob{"/nowhere/c.tkfd", vanished<Document>()}; },
       [](AppState& s) { receive_open(s); },
       [](const AppState& s) { return s.document ? check_line(s.document->check) : "no document"; },
       "cannot be read: the file could not be read"},
      {"save", [](AppState& s) { s.save = SaveJob{vanished<SaveMessage>(), {}}; },
       [](AppState& s) { receive_save(s); },
       [](const AppState& s) { return s.status ? s.status->text : "no status"; },
       "Not saved: i/o error: Input/output error (os error 5)"},
      {"make", [](AppState& s) { s.make = MakeJob{vanished<MakeMessage>(), {}}; },
       [](AppState& s) { receive_make(s); },
       [](const AppState& s) { return s.status ? s.status->text : "no status"; },
       "Not made: i/o error: Input/output error (os error 5)"},
      {"opens with", [](AppState& s) { s.opens_with = OpensWithJob{vanished<OpensWithAnswer>()}; },
       [](AppState& s) { receive_opens_with(s); },
       [](const AppState& s) {
         // This job fails quietly: the field stays empty and no message is expected.
         return s.document->payload->opens_with ? *s.document->payload->opens_with : "no application";
       },
       "no application"},
      {"extraction",
       [](AppState& s) {
         // The same control goes to the running job and to its progress, here with a total of 10.
         auto control = std::make_shared<ExtractionControl>();
         s.extraction = {job::Running{vanished<ExtractionJob>(), control, progress_of(control, 10)}};
       },
       [](AppState& s) { poll_job(s.extraction); },
       [](const AppState& s) {
         // get_if gives null for any other state, so a job that did not fail shows up as "not
         // failed" in the mismatch.
         const auto* failed = std::get_if<job::Failed>(&s.extraction.state);
         return failed ? failed->text : "not failed";
       },
       "the extraction stopped without saying why"},
      {"dialog",
       [](AppState& s) {
         // A payload is chosen beforehand so that the row can tell whether it survives. The
         // expected text is plain "ended", so a dialog that ends without an answer must leave
         // new_payload empty; had it stayed, the text would be "ended, payload kept".
         s.new_payload = "/nowhere/p.bin";
         s.dialog = PendingDialog{DialogKind::NewPayload, vanished<ChooserAnswer>()};
       },
       [](AppState& s) { EXPECT_EQ(receive_dialog(s), std::nullopt) << "nothing was chosen"; },
       [](const AppState& s) {
         return std::string(s.dialog ? "still pending" : "ended") + (s.new_payload ? ", payload kept" : "");
       },
       "ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    // A fresh state for each row keeps one job's leftovers out of the next.
    AppState state;
    state.document = shown_document();
    c.start(state);
    // The same condition is checked before and after the poll. Without this first check, a start
    // that set up nothing would pass as a job that had ended.
    EXPECT_TRUE(running_work(state) || state.extraction.running() || state.dialog || state.opens_with)
        << "the job is seen running before its poll";
    c.receive(state);
    EXPECT_EQ(c.shown(state), c.expected);
    EXPECT_FALSE(running_work(state) || state.extraction.running() || state.dialog || state.opens_with)
        << "and is over after it";
  }
}

// Both jobs have 5000 bytes done and no known total: the save's total is never set, and the
// extraction's is passed as 0. A plain 5000 / 0 would not give the 0.0 expected here.
TEST(BackgroundJobs, ABarOverATotalNotKnownReadsEmpty) {
  AppState state;
  auto [sender, receiver] = OneShot<SaveMessage>::make();
  state.save = SaveJob{std::move(receiver), {}};
  state.save->progress.done->store(5000);
  auto control = std::make_shared<ExtractionControl>();
  control->bytes_written.store(5000);
  auto [extraction_sender, extraction_receiver] = OneShot<ExtractionJob>::make();
  state.extraction = {job::Running{std::move(extraction_receiver), control, progress_of(control, 0)}};

  const auto save = running_work(state);
  // Fatal, because the next line dereferences both the work and its fraction; the fraction must be
  // present and zero, not absent.
  ASSERT_TRUE(save && save->fraction);
  EXPECT_EQ(*save->fraction, 0.0f);
  const auto extraction = running_work(state.extraction);
  ASSERT_TRUE(extraction && extraction->fraction);
  EXPECT_EQ(*extraction->fraction, 0.0f);
  // An unknown total does not take away the possibility to cancel.
  EXPECT_TRUE(extraction->cancellable);
  EXPECT_TRUE(save->cancellable);
}

// One rule decides what may start: nothing that writes or reads in a
// container starts beside another, and a dialog holds the buttons that
// would show another.
TEST(BackgroundJobs, OneRuleSaysWhatMayStart) {
  AppState state;
  state.document = shown_document();
  state.replacement = "/nowhere/new.bin";  // edited, so a save may start
  EXPECT_TRUE(can_start(state, Work::Save));
  EXPECT_TRUE(can_start(state, Work::OpenContainer));
  // The sender stays in scope until the test ends, so this make counts as still running, unlike
  // the vanished workers above.
  auto [sender, receiver] = OneShot<MakeMessage>::make();
  state.make = MakeJob{std::move(receiver), {}};
  // Save and OpenContainer were allowed just before on the same state, so their refusal here can
  // only come from the make job.
  for (Work work : {Work::Save, Work::OpenContainer, Work::MakeContainer, Work::DropContainer, Work::ReadChosen,
                    Work::PayloadAction, Work::ChooseReplacement, Work::UndoReplacement}) {
    // The cast prints the enumerator's number, which tells which kind of work was wrongly allowed.
    EXPECT_FALSE(can_start(state, work)) << "while a container is made: " << static_cast<int>(work);
  }
  // Called directly, although can_start has just refused a save, so the refusal has to hold inside
  // begin_save and not only in callers that ask first.
  begin_save(state);
  EXPECT_FALSE(state.save) << "a save does not start beside a make";
}

}  // namespace
