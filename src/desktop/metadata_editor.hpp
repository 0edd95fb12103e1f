#pragma once

#include "lib/document.hpp"

namespace tuckfold {

// The metadata as an editable tree of keys, values and comments; changes
// the document's metadata in place.
void show_metadata_editor(Document& document);

}  // namespace tuckfold
