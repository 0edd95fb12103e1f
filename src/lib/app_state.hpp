// The application's one state value, and the operations on the open
// document that the window's frame step carries out. No UI here.
#pragma once

#include <optional>
#include <string>

#include "lib/document.hpp"
#include "lib/extraction_job.hpp"
#include "lib/pending_dialog.hpp"
#include "lib/private_directory.hpp"
#include "lib/save_flow.hpp"

namespace tuckfold {

struct AppState {
  std::optional<PendingDialog> dialog;
  ExtractionJob extraction;
  std::optional<Document> document;
  std::optional<std::string> replacement;  // the payload for the next save
  std::optional<std::string> new_payload;  // the file a container is being made of
  std::optional<StatusLine> status;        // the end of the top bar
  std::optional<PrivateDirectory> open_with_dir;
  bool focus_open = false;  // move focus to the payload's "Open" button once

  bool dirty() const { return replacement.has_value() || (document && is_edited(*document)); }
};

// Replaces the open document, cancelling and forgetting a running extraction.
void install_document(AppState& state, Document document);

// The replacement dialog delivered `path`: it becomes the pending
// replacement, or its rejection becomes an error status.
void choose_replacement(AppState& state, const std::string& path);
void forget_replacement(AppState& state);

// "Save": saves the open document and reports in the status line; after a
// successful save the file is opened afresh.
void run_save_command(AppState& state, const OpensWithLookup& lookup = {});

// "Make a tuckfold…": makes the container `target` of the chosen new
// payload and opens it, or reports why not in the status line. The save
// dialog has already asked before an existing file is replaced.
void run_make_command(AppState& state, const std::string& target, const OpensWithLookup& lookup = {});

}  // namespace tuckfold
