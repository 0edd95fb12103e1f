// A file dialog running on a worker thread, from the UI thread's side.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/channel.hpp"

namespace tuckfold {

// What the chosen path is for.
// NewPayload and NewContainer are the two steps of making a container: the
// file to pack, then where the container goes.
enum class DialogKind : uint8_t {
  OpenContainer = 0,
  ExtractTarget = 1,
  ReplacementPayload = 2,
  NewPayload = 3,
  NewContainer = 4,
};

struct PendingDialog {
  DialogKind kind;
  // Delivers the chosen path, or none when the user cancelled.
  OneShot<std::optional<std::string>>::Receiver receiver;
};

}  // namespace tuckfold
