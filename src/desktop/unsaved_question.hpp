// The question asked before unsaved edits would be dropped: opening another
// container, making one, or closing the window. A modal dialog drawn in the
// window, as GNOME's document programs ask it: "Save" (the default),
// "Discard" and "Cancel", with Escape for Cancel.
#pragma once

#include <optional>

#include "lib/app_state.hpp"

namespace tuckfold {

// Lays the dialog out while the state holds a question; the user's answer,
// once given.
std::optional<Answer> show_unsaved_question(const AppState& state);

}  // namespace tuckfold
