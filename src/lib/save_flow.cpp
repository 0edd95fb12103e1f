/*
 * Reduces each kind of save to a metadata change plus an optional replacement payload, and sends
 * both through save_change, which turns the library's report into an outcome. save_document works
 * from an open document and passes on the identity of the file it was read from;
 * save_metadata_text has only a path and compares the text with what is stored there now.
 * save_status then words the outcome, or the error, for the user.
 */
#include "lib/save_flow.hpp"

#include "tkfd/container.hpp"
#include "tkfd/save.hpp"

namespace tuckfold {

namespace {

tkfd::Result<SaveOutcome> save_change(const std::string& path, const tkfd::MetadataChange& change,
                                      const std::optional<std::string>& replacement,
                                      const std::optional<tkfd::FileIdentity>& read_from = std::nullopt,
                                      tkfd::PayloadProgress on_payload_read = {}) {
  // A replacement counts as a change whatever it holds: its content is not compared with the
  // stored payload here.
  if (std::holds_alternative<tkfd::metadata_change::Unchanged>(change) && !replacement) {
    return SaveOutcome(save_outcome::Unchanged{});
  }
  // An error from the library leaves the function here, so the lines below see only a completed
  // report.
  TKFD_ASSIGN_OR_RETURN(const tkfd::SaveReport report,
                        tkfd::save_container(path, change, replacement, read_from, std::move(on_payload_read)));
  // Has to come before the saved() test, which takes every other unsaved report for a failed
  // read-back and dereferences its reason.
  if (report.source_changed) return SaveOutcome(save_outcome::ChangedOnDisk{});
  if (!report.saved()) return SaveOutcome(save_outcome::ReadBackFailed{*report.read_back_failure});
  return SaveOutcome(save_outcome::Saved{report.unflushed});
}

}  // namespace

tkfd::Result<SaveOutcome> save_document(const Document& document, const std::optional<std::string>& replacement,
                                        tkfd::PayloadProgress on_payload_read) {
  if (!document.metadata) return SaveOutcome(save_outcome::Unchanged{});
  tkfd::MetadataChange change = tkfd::metadata_change::Unchanged{};
  // The whole metadata document is passed on, not a list of the edits.
  if (is_edited(document)) change = tkfd::metadata_change::Document{*document.metadata};
  // The edits were made to the file as it was when opened; written around
  // another program's newer content they would silently undo its changes.
  return save_change(document.path, change, replacement, document.identity, std::move(on_payload_read));
}

tkfd::Result<SaveOutcome> save_metadata_text(const std::string& path, const std::optional<std::string>& text,
                                             const std::optional<std::string>& replacement) {
  tkfd::MetadataChange change = tkfd::metadata_change::Unchanged{};
  if (text) {
    // Stays none when the file cannot be opened or its metadata cannot be read. That failure is
    // not returned from here; the comparison simply gets no baseline.
    std::optional<std::string> baseline;
    if (auto file = tkfd::File::open_read(path)) {
      if (auto stored = tkfd::read_metadata(std::move(*file), tkfd::kAppMetadataLimit)) {
        baseline = tkfd::render_metadata(*stored);
      }
    }
    if (differs_from_baseline(baseline, *text)) change = tkfd::metadata_change::Text{*text};
  }
  // No identity is given, so read_from stays none: there is no earlier opened document to hold the
  // file against.
  return save_change(path, change, replacement);
}

StatusLine save_status(const tkfd::Result<SaveOutcome>& result) {
  // Must stay first, because the branches below dereference the result.
  if (!result) return {"Not saved: " + result.error().message(), true};
  if (auto* saved = std::get_if<save_outcome::Saved>(&*result)) {
    // Saved all the same: a warning, but the command's status still says something went wrong.
    if (saved->unflushed) {
      return {"Saved, but the folder could not be flushed to disk, so a power cut may still undo the save: " +
                  saved->unflushed->text(),
              true};
    }
    return {"Saved.", false};
  }
  if (std::holds_alternative<save_outcome::Unchanged>(*result)) {
    return {"Nothing had changed, so nothing was written.", false};
  }
  if (std::holds_alternative<save_outcome::ChangedOnDisk>(*result)) {
    return {"Not saved: the file was changed by another program since it was opened; open it again.", true};
  }
  // ReadBackFailed is the only alternative left, so std::get cannot throw. A new outcome needs its
  // own branch above this line.
  return {"Not saved. What was written did not read back conformant: " +
              std::get<save_outcome::ReadBackFailed>(*result).verdict.text(),
          true};
}

}  // namespace tuckfold
