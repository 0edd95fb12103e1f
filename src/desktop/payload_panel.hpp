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
  const std::optional<std::string>& replacement;
  // What may start now (see can_start): "Open" and "Extract…", "Replace…",
  // and the replacement's "Undo".
  bool payload_actions = false;
  bool replace = false;
  bool undo_replacement = false;
};

// The payload's name, size, application and warnings, then the extraction's
// progress or the action row, the replacement row and the last outcome.
// `focus_open` is cleared once "Open" has taken keyboard focus; a click
// sets `action`.
void show_payload_panel(const PayloadPanelInput& input, bool& focus_open, PanelAction& action);

}  // namespace tuckfold
