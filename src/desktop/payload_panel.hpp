#pragma once

#include <optional>
#include <string>

#include "desktop/frame_requests.hpp"
#include "lib/app_state.hpp"

namespace tuckfold {

struct PayloadPanelInput {
  const PayloadDescription& payload;
  bool origin_marked;
  const ExtractionJob& extraction;
  bool dialog_pending;  // or a save running: the payload's buttons wait
  const std::optional<std::string>& replacement;
  bool saving = false;  // what is being saved stays as it is
};

// The payload's name, size, application and warnings, then the extraction's
// progress or the action row, the replacement row and the last outcome.
// `focus_open` is cleared once "Open" has taken keyboard focus; a click
// sets `action`.
void show_payload_panel(const PayloadPanelInput& input, bool& focus_open, PanelAction& action);

}  // namespace tuckfold
