#pragma once

#include <optional>
#include <string>

#include "desktop/editor_state.hpp"
#include "lib/document.hpp"

namespace tuckfold {

// The metadata as an editable tree of keys, values and comments, laid out at
// the cursor; every change is made to the document's metadata at once,
// through the TOML library's edits, so the text it does not touch stays as
// it was. Whether the document is edited follows from its rendering.
// `state` is what the editor keeps between frames for this document. While
// `read_only`, the same controls are shown disabled and nothing is changed.
// Returns the name of a key removed in this frame.
std::optional<std::string> show_metadata_editor(Document& document, editor::EditorState& state,
                                                bool read_only = false);

}  // namespace tuckfold
