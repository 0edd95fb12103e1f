// What is said about the payload, built once for the window's payload panel
// and for `tkfd info` / `tkfd extract`, so the two always say the same. Each
// line carries its tone; the panel gives tones their colours.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/document.hpp"
#include "lib/extraction_job.hpp"

namespace tuckfold {

enum class Tone { Plain, Warning, Error };

struct PayloadLine {
  std::string text;
  Tone tone = Tone::Plain;
  friend bool operator==(const PayloadLine&, const PayloadLine&) = default;
};

// The lines under the payload's name: its size, the application that would
// open it, why it cannot be opened here, then the warnings, in that order.
std::vector<PayloadLine> payload_lines(const PayloadDescription& payload, bool origin_marked);

// "Extracted to" and the destination, escaped like every name shown whole.
std::string extracted_text(std::string_view destination);
inline constexpr const char* kStoppedText = "Stopped. Nothing was left behind.";

// The outcome of the last extraction; none while idle or running.
std::optional<PayloadLine> outcome_line(const ExtractionJob& extraction);

}  // namespace tuckfold
