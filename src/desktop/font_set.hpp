// The faces the widgets draw with, chosen when the atlas is built.
#pragma once

#include <imgui.h>

namespace tuckfold::ui {

struct FontSet {
  ImFont* heading = nullptr;  // null: the default font
  ImFont* italic = nullptr;
  ImFont* strong = nullptr;
};
// The set of the current atlas; UI thread only.
FontSet& fonts();

}  // namespace tuckfold::ui
