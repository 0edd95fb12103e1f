#include "lib/save_flow.hpp"

#include "tkfd/container.hpp"
#include "tkfd/save.hpp"

namespace tuckfold {

namespace {

tkfd::Result<SaveOutcome> save_change(const std::string& path, const tkfd::MetadataChange& change,
                                      const std::optional<std::string>& replacement) {
  if (std::holds_alternative<tkfd::metadata_change::Unchanged>(change) && !replacement) {
    return SaveOutcome(save_outcome::Unchanged{});
  }
  TKFD_ASSIGN_OR_RETURN(const tkfd::SaveReport report, tkfd::save_container(path, change, replacement));
  if (!report.saved()) return SaveOutcome(save_outcome::ReadBackFailed{*report.read_back_failure});
  return SaveOutcome(save_outcome::Saved{});
}

}  // namespace

tkfd::Result<SaveOutcome> save_document(const Document& document, const std::optional<std::string>& replacement) {
  if (!document.metadata) return SaveOutcome(save_outcome::Unchanged{});
  tkfd::MetadataChange change = tkfd::metadata_change::Unchanged{};
  if (is_edited(document)) change = tkfd::metadata_change::Document{*document.metadata};
  return save_change(document.path, change, replacement);
}

tkfd::Result<SaveOutcome> save_metadata_text(const std::string& path, const std::optional<std::string>& text,
                                             const std::optional<std::string>& replacement) {
  tkfd::MetadataChange change = tkfd::metadata_change::Unchanged{};
  if (text) {
    std::optional<std::string> baseline;
    if (auto file = tkfd::File::open_read(path)) {
      if (auto stored = tkfd::read_metadata(std::move(*file), tkfd::kAppMetadataLimit)) {
        baseline = tkfd::render_metadata(*stored);
      }
    }
    if (differs_from_baseline(baseline, *text)) change = tkfd::metadata_change::Text{*text};
  }
  return save_change(path, change, replacement);
}

StatusLine save_status(const tkfd::Result<SaveOutcome>& result) {
  if (!result) return {"Not saved: " + result.error().message(), true};
  if (std::holds_alternative<save_outcome::Saved>(*result)) return {"Saved.", false};
  if (std::holds_alternative<save_outcome::Unchanged>(*result)) {
    return {"Nothing had changed, so nothing was written.", false};
  }
  return {"Not saved. What was written did not read back conformant: " +
              std::get<save_outcome::ReadBackFailed>(*result).verdict.text(),
          true};
}

}  // namespace tuckfold
