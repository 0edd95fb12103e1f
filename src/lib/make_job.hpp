// "Make a tuckfold…" on a worker thread, as a save runs: the payload is
// compressed and the new container opened while the window keeps drawing.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "lib/channel.hpp"
#include "lib/document.hpp"
#include "lib/worker.hpp"
#include "tkfd/result.hpp"
#include "tkfd/save.hpp"

namespace tuckfold {

// What a finished make sends back: its result and, once the container is
// there, the container opened (read on the worker too).
struct MakeMessage {
  tkfd::Result<tkfd::SaveReport> result;
  std::optional<Document> made;
};

// Makes the container `target` of `payload` (replacing what the save dialog
// already agreed to replace) and opens it: the whole of a make's work.
MakeMessage perform_make(const std::string& payload, const std::string& target,
                         tkfd::PayloadProgress on_payload_read = {}, const tkfd::StopRequest* stop = nullptr);

struct MakeJob {
  OneShot<MakeMessage>::Receiver receiver;
  ByteProgress progress;  // over the payload's bytes read
  // "Cancel": heard until the container starts going into place.
  std::shared_ptr<tkfd::StopRequest> stop = std::make_shared<tkfd::StopRequest>();
};

// Starts a worker making the container; none when no thread could be started.
std::optional<MakeJob> start_make(std::string payload, std::string target, Waker wake = nullptr);
// Asks the make to stop; one already putting its file in place completes.
void cancel_make(MakeJob& job);
// The worker's message without waiting: none while it runs. A worker that
// ended without one is reported as a failed make.
std::optional<MakeMessage> poll_make(MakeJob& job);

}  // namespace tuckfold
