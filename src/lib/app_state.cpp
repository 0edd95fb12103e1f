#include "lib/app_state.hpp"

#include "lib/make_flow.hpp"
#include "tkfd/display_text.hpp"
#include "tkfd/metadata.hpp"
#include "tkfd/path_name.hpp"
#include "tkfd/staged.hpp"

namespace tuckfold {

namespace {

// Applies a worker's message once it has arrived; the job is forgotten
// first, as what is applied may start another. True once no job runs.
template <class Job, class Poll, class Apply>
bool take_message(std::optional<Job>& job, Poll poll, Apply apply) {
  if (!job) return true;
  auto message = poll(*job);
  if (!message) return false;
  job.reset();
  apply(std::move(*message));
  return true;
}

// What undo and redo move between: the metadata as it renders now and the
// chosen replacement.
EditedState edited_state(const AppState& state) {
  EditedState now;
  if (state.document && state.document->metadata) now.metadata = tkfd::render_metadata(*state.document->metadata);
  now.replacement = state.replacement;
  return now;
}

}  // namespace

bool can_start(const AppState& state, Work work) { return can_start(state, work, work == Work::Save && state.dirty()); }

bool can_start(const AppState& state, Work work, bool dirty) {
  const bool dialog_free = !state.dialog;
  switch (work) {
    case Work::OpenContainer:
    case Work::MakeContainer:
      return dialog_free && !state.busy();
    case Work::DropContainer:
    case Work::ReadChosen:
    // A dialog answered during a save waits for its end: the saved file is
    // opened afresh then, and must not land over a container opened
    // meanwhile or drop a replacement chosen meanwhile.
    case Work::TakeDialogAnswer:
      return !state.busy();
    case Work::Save:
      return state.document.has_value() && dirty && !state.busy();
    // The payload is handed out once its data has been found sound.
    case Work::PayloadAction:
      return state.document && state.document->payload && !state.document->payload->unreadable_reason &&
             dialog_free && !state.busy() && !state.extraction.running() && !state.data_check;
    // What is being saved stays as it was until the save is over.
    case Work::ChooseReplacement:
      return state.document.has_value() && dialog_free && !state.busy();
    case Work::UndoReplacement:
      return state.replacement.has_value() && !state.busy();
  }
  return false;
}

std::optional<RunningWork> running_work(const AppState& state) {
  if (state.save) return RunningWork{"Saving\u2026", state.save->progress.fraction(), true};
  if (state.make) return RunningWork{"Making\u2026", state.make->progress.fraction(), true};
  if (state.opening) return RunningWork{"Opening\u2026", std::nullopt, false};
  return std::nullopt;
}

void cancel_running_work(AppState& state) {
  if (state.save) cancel_save(*state.save);
  else if (state.make) cancel_make(*state.make);
  else cancel_job(state.extraction);
}

std::optional<RunningWork> running_work(const ExtractionJob& job) {
  const auto* running = std::get_if<job::Running>(&job.state);
  if (!running) return std::nullopt;
  return RunningWork{"", running->progress.fraction(), true};
}

void install_document(AppState& state, Document document) {
  cancel_job(state.extraction);
  if (state.data_check) cancel_data_check(*state.data_check);
  state.data_check.reset();
  state.data_check_asked = false;
  state.document = std::move(document);
  // Dropping the running job's receiver means its late message is never seen.
  state.extraction = ExtractionJob{};
  state.focus_open = true;
  state.replacement.reset();
  state.status.reset();
  state.opens_with.reset();
  state.opens_with_asked = false;
  state.window_memory.reset();
  state.question.reset();
  state.history.reset(edited_state(state));
  ++state.installed;
}

void choose_replacement(AppState& state, const std::string& path) {
  if (auto why = check_replacement(path)) {
    state.replacement.reset();
    state.status = StatusLine{*why, true};
    return;
  }
  state.replacement = path;
  state.status.reset();
}

void forget_replacement(AppState& state) {
  state.replacement.reset();
  state.status.reset();
}

void ask_opens_with(AppState& state, const OpensWithLookup& lookup, Waker wake) {
  if (state.opens_with_asked || !lookup || !state.document || !state.document->payload) return;
  state.opens_with_asked = true;
  if (state.document->payload->opens_with) return;
  state.opens_with = start_opens_with(state.document->payload->name, lookup, wake);
}

void receive_opens_with(AppState& state) {
  take_message(state.opens_with, poll_opens_with, [&](OpensWithAnswer answer) {
    if (state.document && state.document->payload) state.document->payload->opens_with = std::move(answer);
  });
}

void ask_data_check(AppState& state, Waker wake) {
  if (state.data_check_asked || !state.document || !state.document->payload) return;
  const auto* verdict = std::get_if<tkfd::Verdict>(&state.document->check);
  if (!verdict || !verdict->is_conformant()) return;
  state.data_check_asked = true;
  state.data_check = start_data_check(state.document->path, state.document->payload->stored_bytes, wake);
  // Without a thread the data is read here, as the rest of the verdict was.
  if (!state.data_check) state.document->check = check_with_data(state.document->path);
}

void receive_data_check(AppState& state) {
  take_message(state.data_check, poll_data_check, [&](CheckResult result) {
    if (!state.document) return;
    state.document->check = std::move(result);
    const auto* verdict = std::get_if<tkfd::Verdict>(&state.document->check);
    if (!verdict || !verdict->is_conformant()) state.document->payload.reset();
  });
}

namespace {

void apply_save(AppState& state, SaveMessage message) {
  StatusLine status = save_status(message.result);
  if (message.reopened) {
    // The saved file is the same container read back: a name half typed in
    // an add row is still the user's, and so is what undo can take back.
    std::unique_ptr<WindowMemory> kept = std::move(state.window_memory);
    EditHistory history = std::move(state.history);
    std::optional<DiscardQuestion> question = std::move(state.question);
    install_document(state, std::move(*message.reopened));
    state.data_check_asked = true;  // its data is what this save wrote
    state.window_memory = std::move(kept);
    state.question = std::move(question);
    history.saved(edited_state(state));
    state.history = std::move(history);
  }
  state.status = std::move(status);
}

}  // namespace

void begin_open(AppState& state, const std::string& path, Waker wake) {
  if (!can_start(state, Work::ReadChosen)) return;
  state.opening = start_open(path, wake);
  // Without a thread the file is read here, as it was before workers.
  if (!state.opening) install_document(state, open_document(path));
}

bool receive_open(AppState& state) {
  return take_message(state.opening, poll_open, [&](Document document) { install_document(state, std::move(document)); });
}

void begin_save(AppState& state, Waker wake) {
  if (!can_start(state, Work::Save)) return;
  // The worker gets copies: the editor may not change what is being written.
  state.save = start_save(*state.document, state.replacement, wake);
  // A new job's outcome replaces the last one's.
  state.status.reset();
  if (!state.save) state.status = StatusLine{"Not saved: failed to spawn thread", true};
}

bool receive_save(AppState& state) {
  return take_message(state.save, poll_save, [&](SaveMessage message) { apply_save(state, std::move(message)); });
}

void run_save_command(AppState& state) {
  if (!state.document) return;
  apply_save(state, perform_save(*state.document, state.replacement));
}

bool end_workers(AppState& state, std::chrono::milliseconds extraction_bound, std::chrono::milliseconds save_bound) {
  if (state.data_check) cancel_data_check(*state.data_check);
  bool done = stop_job_at_exit(state.extraction, extraction_bound);
  if (state.save) done = wait_for_save(*state.save, save_bound) && done;
  if (state.make) done = wait_for_message<MakeMessage>(state.make->receiver, save_bound) && done;
  if (!done) tkfd::abandon_staged_files();
  // Opens, lookups and dialogs hold nothing that must be cleaned up, but
  // must not run on while the program's own globals are torn down.
  return wait_for_workers(extraction_bound) && done;
}

namespace {

void apply_make(AppState& state, MakeMessage message) {
  StatusLine status = make_status(message.result);
  if (status.is_error || !message.made) {
    state.status = std::move(status);
    return;
  }
  const std::string name = document_name(message.made->path);
  install_document(state, std::move(*message.made));
  state.data_check_asked = true;  // its data is what this make wrote
  state.status = StatusLine{"Made " + name + "."};
}

}  // namespace

void begin_make(AppState& state, const std::string& target, Waker wake) {
  if (!state.new_payload || !can_start(state, Work::ReadChosen)) return;
  std::string payload = std::move(*state.new_payload);
  state.new_payload.reset();
  state.make = start_make(std::move(payload), target, wake);
  state.status.reset();
  if (!state.make) state.status = StatusLine{"Not made: failed to spawn thread", true};
}

bool receive_make(AppState& state) {
  return take_message(state.make, poll_make, [&](MakeMessage message) { apply_make(state, std::move(message)); });
}

std::optional<ChosenFile> receive_dialog(AppState& state) {
  if (!state.dialog || !can_start(state, Work::TakeDialogAnswer)) return std::nullopt;
  std::optional<ChosenFile> chosen;
  // Cancelled, no chooser to show, or the worker vanished: all end the
  // dialog without a path.
  const DialogKind kind = state.dialog->kind;
  auto poll = [](PendingDialog& dialog) {
    return poll_message<ChooserAnswer>(dialog.receiver, [] { return ChooserAnswer{ChooserUnavailable{}}; });
  };
  take_message(state.dialog, poll, [&](ChooserAnswer answer) {
    if (auto* path = std::get_if<ChosenPath>(&answer)) chosen = ChosenFile{kind, std::move(path->path)};
    else state.new_payload.reset();
  });
  return chosen;
}


std::string document_name(const std::string& path) {
  if (auto last = tkfd::last_component(path)) return tkfd::lossy_utf8(*last);
  return tkfd::display_path(path);
}

std::string window_title(const AppState& state) {
  if (!state.document) return "Tuckfold";
  return (state.dirty() ? "\u2022 " : "") + document_name(state.document->path) + " \u2014 Tuckfold";
}

bool may_discard(AppState& state, DiscardQuestion step) {
  if (!state.dirty()) return true;
  if (!state.question) state.question = std::move(step);
  return false;
}

std::optional<DiscardQuestion> answer_question(AppState& state, Answer answer, Waker wake) {
  if (!state.question || state.question->saving) return std::nullopt;
  switch (answer) {
    case Answer::Cancel:
      state.question.reset();
      return std::nullopt;
    case Answer::Discard: {
      DiscardQuestion step = std::move(*state.question);
      state.question.reset();
      return step;
    }
    case Answer::Save:
      // A save already running is waited for as if this one had started it.
      if (!state.save) begin_save(state, wake);
      if (!state.save) {
        state.question.reset();  // why it did not start is in the status line
        return std::nullopt;
      }
      state.question->saving = true;
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<DiscardQuestion> step_after_save(AppState& state) {
  if (!state.question || !state.question->saving || state.save) return std::nullopt;
  DiscardQuestion step = std::move(*state.question);
  state.question.reset();
  // A save that failed kept the edits; one that put the file in place
  // (even one whose folder could not be flushed) reopened it unedited.
  if (state.dirty()) return std::nullopt;
  return step;
}

std::string question_text(const AppState& state) {
  const std::string name = state.document ? document_name(state.document->path) : std::string("this container");
  const bool closing = state.question && state.question->then == DiscardQuestion::Then::Close;
  return "Save changes to " + name + " before " + (closing ? "closing" : "opening another file") + "?";
}

namespace {

void show_edited_state(AppState& state, const EditedState& edited) {
  if (!state.document || !state.document->metadata) return;
  // The text is a rendering of a document that parsed: it parses again,
  // into the same document.
  auto parsed = tkfd::parse_metadata_document(edited.metadata);
  if (parsed) state.document->metadata = std::move(*parsed);
  state.replacement = edited.replacement;
  state.status.reset();
}

}  // namespace

bool undo(AppState& state) {
  if (!state.document || state.busy()) return false;
  const auto back = state.history.undo();
  if (back) show_edited_state(state, *back);
  return back.has_value();
}

bool redo(AppState& state) {
  if (!state.document || state.busy()) return false;
  const auto forward = state.history.redo();
  if (forward) show_edited_state(state, *forward);
  return forward.has_value();
}

bool note_edits(AppState& state, const std::optional<std::string>& removed_key) {
  if (!state.document || state.busy()) return false;
  // A document put in place without install_document (the one named on the
  // command line) starts its history as it is first seen.
  if (!state.history.started()) {
    state.history.reset(edited_state(state));
    return false;
  }
  if (!state.history.record(edited_state(state))) return false;
  if (removed_key) state.status = StatusLine{"Removed " + tkfd::quoted(*removed_key) + ".", false, true};
  else state.status.reset();
  return true;
}

}  // namespace tuckfold
