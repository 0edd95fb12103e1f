#include "lib/app_state.hpp"

#include "lib/make_flow.hpp"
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

}  // namespace

bool can_start(const AppState& state, Work work) {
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
      return state.document.has_value() && state.dirty() && !state.busy();
    case Work::PayloadAction:
      return state.document && state.document->payload && !state.document->payload->unreadable_reason &&
             dialog_free && !state.busy() && !state.extraction.running();
    // What is being saved stays as it was until the save is over.
    case Work::ChooseReplacement:
      return state.document.has_value() && dialog_free && !state.busy();
    case Work::UndoReplacement:
      return state.replacement.has_value() && !state.busy();
  }
  return false;
}

std::optional<RunningWork> running_work(const AppState& state) {
  if (state.save) return RunningWork{"Saving\u2026", state.save->progress.fraction(), false};
  if (state.make) return RunningWork{"Making\u2026", state.make->progress.fraction(), false};
  if (state.opening) return RunningWork{"Opening\u2026", std::nullopt, false};
  return std::nullopt;
}

std::optional<RunningWork> running_work(const ExtractionJob& job) {
  const auto* running = std::get_if<job::Running>(&job.state);
  if (!running) return std::nullopt;
  return RunningWork{"", running->progress.fraction(), true};
}

void install_document(AppState& state, Document document) {
  cancel_job(state.extraction);
  state.document = std::move(document);
  // Dropping the running job's receiver means its late message is never seen.
  state.extraction = ExtractionJob{};
  state.focus_open = true;
  state.replacement.reset();
  state.status.reset();
  state.opens_with.reset();
  state.opens_with_asked = false;
  state.window_memory.reset();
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

namespace {

void apply_save(AppState& state, SaveMessage message) {
  StatusLine status = save_status(message.result);
  if (message.reopened) {
    // The saved file is the same container read back: a name half typed in
    // an add row is still the user's.
    std::unique_ptr<WindowMemory> kept = std::move(state.window_memory);
    install_document(state, std::move(*message.reopened));
    state.window_memory = std::move(kept);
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
  install_document(state, std::move(*message.made));
}

}  // namespace

void begin_make(AppState& state, const std::string& target, Waker wake) {
  if (!state.new_payload || !can_start(state, Work::ReadChosen)) return;
  std::string payload = std::move(*state.new_payload);
  state.new_payload.reset();
  state.make = start_make(std::move(payload), target, wake);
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


}  // namespace tuckfold
