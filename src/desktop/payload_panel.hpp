#pragma once

#include <optional>
#include <string>

#include "desktop/app.hpp"

namespace tuckfold {

struct PayloadPanelInput {
  const PayloadDescription& payload;
  bool origin_marked;
  const ExtractionJob& extraction;
  bool dialog_pending;
  const std::optional<std::string>& replacement;
};

// The payload's name, size, application and warnings, then the extraction's
// progress or the action row, the replacement row and the last outcome.
// `focus_open` is cleared once "Open" has taken keyboard focus; a click
// sets `action`.
void show_payload_panel(const PayloadPanelInput& input, bool& focus_open, PanelAction& action);

}  // namespace tuckfold
