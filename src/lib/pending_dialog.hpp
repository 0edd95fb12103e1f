// A file dialog running on a worker thread, from the UI thread's side.
#pragma once

#include "lib/channel.hpp"
#include "lib/chooser_request.hpp"

namespace tuckfold {

struct PendingDialog {
  DialogKind kind;
  // Delivers the chooser's answer; a worker that vanished delivers nothing.
  OneShot<ChooserAnswer>::Receiver receiver;
};

}  // namespace tuckfold
