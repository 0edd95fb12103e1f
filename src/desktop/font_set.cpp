/*
 * Keeps the one FontSet, which use_fonts() replaces whole after a build.
 */
#include "desktop/font_set.hpp"

namespace tuckfold::ui {

FontSet& fonts() {
  static FontSet set;
  return set;
}

}  // namespace tuckfold::ui
