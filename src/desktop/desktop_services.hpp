// The real desktop behind the window's services: the file-type lookup, the
// launcher, the file dialogs and the colour-scheme follower.
#pragma once

#include "desktop/app.hpp"

namespace tuckfold {

Services desktop_services();
// Reads the desktop's colour scheme once and starts following its changes.
void start_desktop_followers();

}  // namespace tuckfold
