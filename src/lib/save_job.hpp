// "Save" on a worker thread: the UI thread hands over a copy of what it
// would save and polls for the outcome once per frame, never waiting, so
// the window keeps drawing while a large payload is compressed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lib/channel.hpp"
#include "lib/document.hpp"
#include "lib/save_flow.hpp"
#include "lib/worker.hpp"

namespace tuckfold {

// What a finished save sends back: its result and, after a save that
// replaced the file, the file opened afresh (read on the worker too).
struct SaveMessage {
  tkfd::Result<SaveOutcome> result;
  std::optional<Document> reopened;
};

// Saves and, when the file was replaced, opens it afresh: the whole of a
// save's work, on whichever thread calls it.
SaveMessage perform_save(const Document& document, const std::optional<std::string>& replacement,
                         tkfd::PayloadProgress on_payload_read = {}, const tkfd::StopRequest* stop = nullptr);

struct SaveJob {
  OneShot<SaveMessage>::Receiver receiver;
  // Over the new payload's bytes read or, without a new payload, over the
  // bytes of the new file written.
  ByteProgress progress;
  // "Cancel": heard until the new file starts going into place.
  std::shared_ptr<tkfd::StopRequest> stop = std::make_shared<tkfd::StopRequest>();
};

// Starts a worker saving `document` (a copy the worker owns) with the
// replacement, if any. None when no thread could be started. `wake` is
// called from the worker once its message is sent, so an idle window redraws.
std::optional<SaveJob> start_save(Document document, std::optional<std::string> replacement, Waker wake = nullptr);

// The worker's message without waiting: none while it runs. A worker that
// ended without one is reported as a failed save.
std::optional<SaveMessage> poll_save(SaveJob& job);

// Asks the save to stop; one already putting its file in place completes.
void cancel_save(SaveJob& job);

// How far the save is, in [0, 1].
float save_progress(const SaveJob& job);

// For the end of the program: waits, at most `bound`, for the save to
// finish, so that closing the window does not cut it short. False when it
// is still running.
bool wait_for_save(SaveJob& job, std::chrono::milliseconds bound);

}  // namespace tuckfold
