// The application's one state value, and the operations on the open
// document that the window's frame step carries out. No UI here.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "lib/data_check_job.hpp"
#include "lib/document.hpp"
#include "lib/edit_history.hpp"
#include "lib/extraction_job.hpp"
#include "lib/make_job.hpp"
#include "lib/open_job.hpp"
#include "lib/opens_with_job.hpp"
#include "lib/pending_dialog.hpp"
#include "lib/private_directory.hpp"
#include "lib/save_flow.hpp"
#include "lib/save_job.hpp"
#include "lib/worker.hpp"

namespace tuckfold {

// What the window keeps about the open document between frames (the names
// being typed in the metadata editor, the heights of its rows). Opaque here,
// so the core stays free of the window; it belongs to one document.
struct WindowMemory {
  virtual ~WindowMemory() = default;
};

// A step that would drop unsaved edits, held while the user is asked.
struct DiscardQuestion {
  enum class Then : uint8_t { OpenDialog, MakeDialog, OpenDropped, Close } then = Then::OpenDialog;
  std::string dropped;  // the file, for OpenDropped
  bool saving = false;  // "Save" was chosen: the step waits for the save
};
enum class Answer : uint8_t { Save, Discard, Cancel };

struct AppState {
  std::optional<PendingDialog> dialog;
  ExtractionJob extraction;
  std::optional<Document> document;
  std::optional<std::string> replacement;  // the payload for the next save
  std::optional<std::string> new_payload;  // the file a container is being made of
  std::optional<StatusLine> status;        // the end of the top bar
  std::optional<PrivateDirectory> open_with_dir;
  bool focus_open = false;  // move focus to the payload's "Open" button once
  std::optional<SaveJob> save;  // while a save runs
  std::optional<MakeJob> make;  // while a container is being made
  std::optional<OpenJob> opening;  // while a chosen container is being read
  // The lookup of the open document's "Opens with" line: asked once per
  // document, and forgotten with it so that a late answer is never shown
  // for another one.
  std::optional<OpensWithJob> opens_with;
  bool opens_with_asked = false;
  // The second half of the verdict, the container's data: read once per
  // opened document, and not for a container we have just written.
  std::optional<DataCheckJob> data_check;
  bool data_check_asked = false;
  // Made by the window when it first needs it; dropped with the document it
  // was about, so nothing half typed for one container shows up in another.
  std::unique_ptr<WindowMemory> window_memory;
  // The open document's changes, for undo and redo; begun afresh with each
  // document opened, kept across its saves.
  EditHistory history;
  // Asked before unsaved edits would be dropped, until answered.
  std::optional<DiscardQuestion> question;
  // The window may close now: nothing unsaved, or the user said so.
  bool closing = false;
  // How many documents install_document has put in place, so that the
  // window can tell a new one (opened, saved or made) from the last.
  uint64_t installed = 0;

  // A container is being written, by a save or a make: what it is written
  // from stays as it is, and nothing else is opened meanwhile.
  bool saving() const { return save.has_value() || make.has_value(); }
  // Writing a container or reading one in: what is shown is about to be
  // replaced or must stay as it is, so it is not edited, saved or swapped.
  // Ask can_start rather than this, which is its part about the document.
  bool busy() const { return saving() || opening.has_value(); }

  bool dirty() const { return replacement.has_value() || (document && is_edited(*document)); }
};

// What the user can ask to start. Every button, shortcut and drop asks
// can_start, and so does each begin_ operation: one rule for what may run
// beside what.
enum class Work : uint8_t {
  OpenContainer,      // "Open a tuckfold…", Ctrl+O: shows the open dialog
  MakeContainer,      // "Make a tuckfold…", Ctrl+N: shows the first make dialog
  DropContainer,      // a file dropped on the window, read in at once
  ReadChosen,         // reading in or making what a dialog chose
  TakeDialogAnswer,   // applying what a dialog answered
  Save,               // "Save", Ctrl+S
  PayloadAction,      // "Open" and "Extract…" of the payload
  ChooseReplacement,  // "Replace…"
  UndoReplacement,    // the replacement's "Undo"
};
bool can_start(const AppState& state, Work work);
// The same with the state's dirty() already known: telling it renders the
// whole metadata, which a frame that asks twice pays once.
bool can_start(const AppState& state, Work work, bool dirty);

// What runs in the background, as the window shows it: a label, how far it
// is (none for a job that cannot tell), and whether it can be stopped.
struct RunningWork {
  const char* label = "";  // empty where the place it is shown says it
  std::optional<float> fraction;
  bool cancellable = false;
};
// The job that writes or reads in a container: a save, a make or an open.
std::optional<RunningWork> running_work(const AppState& state);
// The open document's extraction.
std::optional<RunningWork> running_work(const ExtractionJob& job);
// "Cancel" and Escape: stops the save or make that runs, or else the
// extraction. A save or make already putting its file in place completes.
void cancel_running_work(AppState& state);

// Replaces the open document, cancelling and forgetting a running extraction,
// and forgets what the window kept about the old one.
void install_document(AppState& state, Document document);

// The replacement dialog delivered `path`: it becomes the pending
// replacement, or its rejection becomes an error status.
void choose_replacement(AppState& state, const std::string& path);
void forget_replacement(AppState& state);

// Starts the open document's "Opens with" lookup on a worker, unless it was
// asked already, the document has no payload or the line is known.
void ask_opens_with(AppState& state, const OpensWithLookup& lookup, Waker wake = nullptr);
// Fills in the lookup's answer once it has arrived.
void receive_opens_with(AppState& state);

// Starts reading the open document's data on a worker, once its records
// and metadata were found conformant; asked once per document.
void ask_data_check(AppState& state, Waker wake = nullptr);
// Puts the final verdict in place once it has arrived; a container whose
// data breaks a rule loses its payload panel, as any nonconformant one.
void receive_data_check(AppState& state);

// "Save": starts saving the open document, with what it and the replacement
// are now, on a worker; nothing while a save runs.
void begin_save(AppState& state, Waker wake = nullptr);
// Applies a finished save: the status line, and after a successful save the
// file opened afresh. True once the save is over.
bool receive_save(AppState& state);
// "Save" carried out on this thread, with the same outcome.
void run_save_command(AppState& state);

// For the end of the program, when a detached worker would be killed with
// its staged file half written: a running extraction is asked to stop and a
// running save or make is let finish, each waited for at most its bound; staged
// files still there after that are removed, so the original file stays as it
// was. Then every other worker (an open, a lookup, a dialog) is waited for,
// at most `extraction_bound` more. True when nothing had to be abandoned.
bool end_workers(AppState& state, std::chrono::milliseconds extraction_bound, std::chrono::milliseconds save_bound);

// Starts opening the container at `path` on a worker; its document replaces
// the open one when it arrives. Nothing while a container is written or
// another is being read.
void begin_open(AppState& state, const std::string& path, Waker wake = nullptr);
// Installs the opened document once it has arrived. True once no open runs.
bool receive_open(AppState& state);

// "Make a tuckfold…": starts making the container `target` of the chosen new
// payload on a worker. The save dialog has already asked before an existing
// file is replaced.
void begin_make(AppState& state, const std::string& target, Waker wake = nullptr);
// Applies a finished make: the new container opened, or why not in the
// status line. True once the make is over.
bool receive_make(AppState& state);

// Whether `step` may go on now. With unsaved edits it may not: the user is
// asked first (see answer_question).
bool may_discard(AppState& state, DiscardQuestion step);
// The user's answer to the question: the step to carry out now, if any.
// "Save" starts saving; the step then waits for the save to succeed.
std::optional<DiscardQuestion> answer_question(AppState& state, Answer answer, Waker wake = nullptr);
// Once the save that a "Save" answer started is over: the step to carry
// out now that it succeeded; after a failed save the question is dropped
// and the failure shows in the status line.
std::optional<DiscardQuestion> step_after_save(AppState& state);
// "Save changes to {name} before {opening another file | closing}?"
std::string question_text(const AppState& state);

// "{name} — Tuckfold", marked "• " while edits are unsaved; "Tuckfold"
// without a document.
std::string window_title(const AppState& state);
// The document's name, as its heading shows it.
std::string document_name(const std::string& path);

// Undo and redo: the document and the replacement as they were before or
// after the step. False when there is nothing to undo or redo.
bool undo(AppState& state);
bool redo(AppState& state);
// After a frame's layout, while no field is being typed in: a change since
// the last becomes one step of the history, and a new change clears the
// status line's last outcome. `removed_key` is the key the frame removed,
// reported with an "Undo" of its own. True when a step was recorded.
bool note_edits(AppState& state, const std::optional<std::string>& removed_key = std::nullopt);

// A file chosen in a dialog, for the window to act on.
struct ChosenFile {
  DialogKind kind;
  std::string path;
};
// Takes the pending dialog's answer once it has arrived: the chosen file,
// or none while it is open, when it ended without a choice (which also
// forgets the payload of a make), or while a container is written or read
// in, when the answer waits.
std::optional<ChosenFile> receive_dialog(AppState& state);

}  // namespace tuckfold
