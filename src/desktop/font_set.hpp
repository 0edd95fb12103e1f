// The faces the widgets draw with, chosen when the atlas is built.
#pragma once

#include <imgui.h>

namespace tuckfold::ui {

struct FontSet {
  ImFont* heading = nullptr;  // null: the default font
  ImFont* italic = nullptr;
  ImFont* strong = nullptr;
  ImFont* mono = nullptr;  // for text laid out in columns, such as a parser's caret line
};
// The set of the current atlas; UI thread only.
FontSet& fonts();

}  // namespace tuckfold::ui
