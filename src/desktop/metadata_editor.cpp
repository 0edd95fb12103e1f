#include "desktop/metadata_editor.hpp"

#include "desktop/widgets.hpp"

namespace tuckfold {

// Until the key-by-key editor is in place the metadata is shown as its text.
void show_metadata_editor(Document& document) {
  ui::label(tkfd::render_metadata(*document.metadata));
}

}  // namespace tuckfold
