// The three file dialogs: what each asks of the file chooser, and the worker
// thread that runs the chooser while the window keeps drawing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/app_state.hpp"
#include "lib/pending_dialog.hpp"

namespace tuckfold {

struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;  // shell globs
};

// Everything the file chooser is told, copied out of the application state
// so that the worker shares nothing with the UI thread.
struct ChooserRequest {
  DialogKind kind = DialogKind::OpenContainer;
  bool save = false;  // choose a path that may not exist yet
  std::string title;
  std::vector<FileFilter> filters;
  std::optional<std::string> folder;         // where the chooser starts
  std::optional<std::string> proposed_name;  // the file name offered for saving
};

// Runs a file chooser and waits for the user: the chosen path, or none when
// the user cancelled or no chooser could be shown.
using FileChooser = std::function<std::optional<std::string>(const ChooserRequest&)>;

// What a dialog of `kind` asks, for the open document in `state`, starting
// in `folder`.
ChooserRequest chooser_request(const AppState& state, DialogKind kind, std::optional<std::string> folder);

// Opens a dialog of `kind` on a detached worker unless one is pending; returns
// at once. The worker calls `wake` after delivering, so an idle window polls.
void start_dialog(AppState& state, DialogKind kind, FileChooser chooser, std::function<void()> wake);

}  // namespace tuckfold
