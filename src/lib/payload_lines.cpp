/*
 * Turns a payload's description, and separately the state of its extraction, into lines of text
 * with a tone. Nothing is kept between calls, so the caller builds the lines again when the
 * description or the state changes.
 */
#include "lib/payload_lines.hpp"

#include "lib/format_size.hpp"
#include "tkfd/display_text.hpp"

namespace tuckfold {

std::vector<PayloadLine> payload_lines(const PayloadDescription& payload, bool origin_marked) {
  std::vector<PayloadLine> lines;
  // Added unconditionally, so the result is never empty.
  lines.push_back({format_size(payload.size)});
  if (payload.opens_with) lines.push_back({"Opens with " + *payload.opens_with});
  if (payload.unreadable_reason) lines.push_back({"Cannot be opened here: " + *payload.unreadable_reason, Tone::Error});
  if (tkfd::has_hidden_characters(payload.name)) {
    lines.push_back(
        {"The payload's name holds invisible or unusual spacing characters; its real name is shown escaped.",
         Tone::Warning});
  }
  if (payload.executable) {
    lines.push_back({"The payload is an executable file; the extracted copy will not be executable.", Tone::Warning});
  }
  if (origin_marked) {
    lines.push_back({"This container arrived from elsewhere, and the payload will carry that.", Tone::Warning});
  }
  return lines;
}

std::string extracted_text(std::string_view destination) {
  // The escaped text may borrow from the path text, which must outlive it.
  const std::string path_text = tkfd::display_path(destination);
  // The concatenation makes a string of its own, so the result does not depend on path_text after
  // the return.
  return "Extracted to " + tkfd::escape_name_for_display(path_text).str();
}

// States not named here fall through to none, so a new final state stays silent until it gets a
// branch.
std::optional<PayloadLine> outcome_line(const ExtractionJob& extraction) {
  if (auto* done = std::get_if<job::Extracted>(&extraction.state)) {
    return PayloadLine{extracted_text(done->destination)};
  }
  if (std::holds_alternative<job::Stopped>(extraction.state)) return PayloadLine{kStoppedText};
  if (auto* failed = std::get_if<job::Failed>(&extraction.state)) return PayloadLine{failed->text, Tone::Error};
  return std::nullopt;
}

}  // namespace tuckfold
