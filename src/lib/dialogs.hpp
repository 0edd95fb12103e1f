// Starting a file dialog: the worker thread that runs the chooser while the
// window keeps drawing.
#pragma once


#include "lib/app_state.hpp"
#include "lib/chooser_request.hpp"

namespace tuckfold {

// The file name a dialog of `kind` offers, for the open document or the
// container being made; none for the dialogs that open.
std::optional<std::string> proposed_name(const AppState& state, DialogKind kind);

// Opens a dialog of `kind` on a detached worker unless one is pending; returns
// at once. The worker calls `wake` after delivering, so an idle window polls.
// Without a chooser the dialog answers that none could be shown.
void start_dialog(AppState& state, DialogKind kind, const FileChooser& chooser, Waker wake);

}  // namespace tuckfold
