#include "desktop/app.hpp"

#include <imgui.h>

#include "desktop/document_view.hpp"
#include "desktop/editor_state.hpp"
#include "desktop/main_menu.hpp"
#include "desktop/top_bar.hpp"
#include "desktop/unsaved_question.hpp"
#include "desktop/welcome_view.hpp"
#include "desktop/window_wake.hpp"
#include "lib/dialogs.hpp"

namespace tuckfold {

namespace {

const std::vector<std::string> kNoneRecent;

// Starts an extraction of the open document's payload.
void start_extraction(AppState& state, const Services& services, const JobRequest& request) {
  if (!state.document) return;
  const uint64_t total = state.document->payload ? state.document->payload->size : 0;
  state.extraction = start_job(request, state.document->path, total, services.launcher, ui::wake_window);
}

// Acts on what a dialog chose, once the core has taken its answer.
void act_on_dialog(AppState& state, const Services& services) {
  const std::optional<ChosenFile> chosen = receive_dialog(state);
  if (!chosen) return;
  const std::string& path = chosen->path;
  switch (chosen->kind) {
    case DialogKind::OpenContainer:
      if (services.remember_folder) services.remember_folder(path);
      begin_open(state, path, ui::wake_window);
      break;
    case DialogKind::ExtractTarget:
      start_extraction(state, services, {JobRequest::Purpose::Extract, path});
      break;
    case DialogKind::ReplacementPayload:
      choose_replacement(state, path);
      break;
    case DialogKind::NewPayload:
      state.new_payload = path;
      start_dialog(state, DialogKind::NewContainer, services.choose_file, ui::wake_window);
      break;
    case DialogKind::NewContainer:
      if (services.remember_folder) services.remember_folder(path);
      begin_make(state, path, ui::wake_window);
      break;
  }
}

// Carries out a step that was held until the user agreed to drop the edits.
void carry_out(AppState& state, const Services& services, const DiscardQuestion& step) {
  switch (step.then) {
    case DiscardQuestion::Then::OpenDialog:
      start_dialog(state, DialogKind::OpenContainer, services.choose_file, ui::wake_window);
      break;
    case DiscardQuestion::Then::MakeDialog:
      start_dialog(state, DialogKind::NewPayload, services.choose_file, ui::wake_window);
      break;
    case DiscardQuestion::Then::OpenDropped:
      begin_open(state, step.dropped, ui::wake_window);
      break;
    case DiscardQuestion::Then::Close:
      state.closing = true;
      break;
  }
}

DiscardQuestion held(DiscardQuestion::Then then, std::string dropped = {}) {
  DiscardQuestion step;
  step.then = then;
  step.dropped = std::move(dropped);
  return step;
}

// Whether `step` may be carried out now; with unsaved edits, the user is
// asked first and the step waits for the answer.
void ask_then(AppState& state, const Services& services, DiscardQuestion step) {
  if (may_discard(state, step)) carry_out(state, services, step);
}

void no_directory_to_extract_into(AppState& state, const tkfd::ContainerError& error) {
  const tkfd::IoError* io = error.io();
  state.extraction = {job::Failed{"no temporary directory to extract into: " + (io ? io->text() : error.message())}};
}

void open_with_desktop(AppState& state, const Services& services) {
  if (state.open_with_dir) {
    // The folder is kept by path for the whole run; another user may have
    // put something else there since the last "Open".
    auto still = state.open_with_dir->check();
    if (!still) {
      // Forgotten, so the next "Open" makes a new one; what is at the path
      // now is left alone.
      state.open_with_dir.reset();
      no_directory_to_extract_into(state, still.error());
      return;
    }
  } else {
    auto made = PrivateDirectory::create("tuckfold-");
    if (!made) {
      no_directory_to_extract_into(state, made.error());
      return;
    }
    state.open_with_dir = std::move(*made);
  }
  start_extraction(state, services, {JobRequest::Purpose::Open, state.open_with_dir->path()});
}

void apply_action(AppState& state, const Services& services, PanelAction action) {
  switch (action) {
    case PanelAction::OpenWithDesktop:
      if (can_start(state, Work::PayloadAction)) open_with_desktop(state, services);
      break;
    case PanelAction::Extract:
      if (can_start(state, Work::PayloadAction))
        start_dialog(state, DialogKind::ExtractTarget, services.choose_file, ui::wake_window);
      break;
    case PanelAction::Replace:
      if (can_start(state, Work::ChooseReplacement))
        start_dialog(state, DialogKind::ReplacementPayload, services.choose_file, ui::wake_window);
      break;
    case PanelAction::UndoReplacement:
      if (can_start(state, Work::UndoReplacement)) forget_replacement(state);
      break;
    case PanelAction::CancelJob: cancel_job(state.extraction); break;
    case PanelAction::NoAction: break;
  }
}

}  // namespace

void update_frame(AppState& state, const Services& services, const FrameInput& input) {
  poll_job(state.extraction);
  receive_save(state);
  if (auto step = step_after_save(state)) carry_out(state, services, *step);
  receive_make(state);
  receive_open(state);
  receive_opens_with(state);
  receive_data_check(state);
  act_on_dialog(state, services);
  // A dropped file opens like one chosen in the open dialog, but says
  // nothing about where the user keeps containers. It is let go, as the
  // button is disabled, while a container is written or read in.
  // While the unsaved-changes question is open, nothing else is asked.
  const bool asking = state.question.has_value();
  if (input.dropped_file && !asking && can_start(state, Work::DropContainer))
    ask_then(state, services, held(DiscardQuestion::Then::OpenDropped, *input.dropped_file));
  const bool moving = state.extraction.running() || state.saving() || state.data_check;
  if (moving && services.request_frame) services.request_frame();

  // A name being typed is part of what Ctrl+S saves: the field lets go
  // before the layout, which renames the key as any other way of leaving
  // the field does.
  if (input.save_shortcut && state.window_memory) editor::end_typing(editor::editor_state(state));

  FrameRequests requests;
  // One root window holds everything, so keyboard navigation moves between
  // the top bar and the document as between any other widgets.
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  constexpr ImGuiWindowFlags kRoot = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::Begin("window", nullptr, kRoot);
  if (state.document) show_top_bar(state, requests);
  // The central area scrolls as a whole when the window is too small for it.
  ImGui::BeginChild("central", ImVec2(0, 0), false, ImGuiWindowFlags_NavFlattened);
  if (state.document) show_document_view(state, requests);
  else show_welcome_view(state, services.recent ? services.recent->containers() : kNoneRecent, requests);
  ImGui::EndChild();
  ImGui::End();

  // Shortcuts do what their buttons do, and only when those are enabled.
  if (!asking) {
    if (input.open_shortcut) requests.open = true;
    if (input.make_shortcut) requests.make = true;
    if (input.save_shortcut) requests.save = true;
    if (input.close_shortcut) requests.close = true;
    // In a field being typed in, the field's own undo takes the keys.
    const bool typing = ImGui::GetIO().WantTextInput;
    if (input.undo_shortcut && !typing) requests.undo = true;
    if (input.redo_shortcut && !typing) requests.redo = true;
    // In a field Escape puts the old text back; elsewhere it stops the job.
    if (input.cancel_shortcut && !typing) requests.cancel = true;
  }
  if (requests.cancel) cancel_running_work(state);

  // A change made in this frame becomes a step of the history once no
  // field is being typed in: one step per edit, not per character.
  if (!ImGui::IsAnyItemActive()) note_edits(state, requests.removed_key);
  if (requests.undo) undo(state);
  else if (requests.redo) redo(state);
  if (requests.open && can_start(state, Work::OpenContainer)) ask_then(state, services, held(DiscardQuestion::Then::OpenDialog));
  if (requests.make && can_start(state, Work::MakeContainer)) ask_then(state, services, held(DiscardQuestion::Then::MakeDialog));
  if (requests.close) ask_then(state, services, held(DiscardQuestion::Then::Close));
  if (requests.open_recent && can_start(state, Work::OpenContainer))
    ask_then(state, services, held(DiscardQuestion::Then::OpenDropped, *requests.open_recent));
  if (requests.save) begin_save(state, ui::wake_window);
  ui::show_main_menu(input, asking);
  // Drawn over the window in the frame it is asked, until it is answered.
  if (const auto answer = show_unsaved_question(state)) {
    if (auto step = answer_question(state, *answer, ui::wake_window)) carry_out(state, services, *step);
  }
  apply_action(state, services, requests.action);
  // Asked after the frame is laid out, so that a document is drawn before
  // the desktop's file-type tools start competing for the processor.
  ask_opens_with(state, services.opens_with, ui::wake_window);
  ask_data_check(state, ui::wake_window);
  if (services.recent) services.recent->follow(state);
}

}  // namespace tuckfold
