// Saving the open document: the one save routine of the library, told what
// changed, and the status line that says how it went.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "lib/document.hpp"
#include "tkfd/result.hpp"
#include "tkfd/writer.hpp"

namespace tuckfold {

namespace save_outcome {
// The file was replaced; when its folder could not be flushed to disk after,
// `unflushed` is why, and a power cut may still undo the save.
struct Saved {
  std::optional<tkfd::IoError> unflushed;
};
struct Unchanged {};  // there was nothing to write
struct ReadBackFailed {
  tkfd::Verdict verdict;  // what the written file read back as; nothing was replaced
};
// The file is no longer the one the document was read from; nothing was written.
struct ChangedOnDisk {};
}  // namespace save_outcome
using SaveOutcome = std::variant<save_outcome::Saved, save_outcome::Unchanged, save_outcome::ReadBackFailed,
                                 save_outcome::ChangedOnDisk>;

// Saves the document's edited metadata and the replacement payload, if any,
// unless the file is no longer the one the document was read from.
// `on_payload_read` follows the reading of the replacement.
tkfd::Result<SaveOutcome> save_document(const Document& document, const std::optional<std::string>& replacement,
                                        tkfd::PayloadProgress on_payload_read = {});

// Saves a new metadata text (none keeps the stored one) and the replacement
// payload, if any, into the container at `path`. A text equal to the stored
// rendering is no change, as an edit typed back to its old value is none.
tkfd::Result<SaveOutcome> save_metadata_text(const std::string& path, const std::optional<std::string>& text,
                                             const std::optional<std::string>& replacement);

struct StatusLine {
  std::string text;
  bool is_error = false;
  bool offers_undo = false;  // shown with an "Undo" of the change it reports
};

// What the user is told about a save.
StatusLine save_status(const tkfd::Result<SaveOutcome>& result);

}  // namespace tuckfold
