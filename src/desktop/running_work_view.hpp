// The one way the window shows a job that runs in the background: its
// label, its bar when it can tell how far it is, and its "Cancel" when it
// can be stopped. The top bar, the welcome view and the payload panel all
// draw what runs through it.
#pragma once

#include <cfloat>

#include "lib/app_state.hpp"

namespace tuckfold::ui {

enum class RunningLayout {
  Inline,   // on the current line: the label, then the bar to the line's end, leaving room for "Cancel"
  Stacked,  // the label, the bar `width` wide under it, "Cancel" under that
};

// Returns whether "Cancel" was pressed.
bool show_running_work(const RunningWork& work, RunningLayout layout, float width = -FLT_MIN);

}  // namespace tuckfold::ui
