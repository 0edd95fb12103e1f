// The "Opens with" lookup on a worker thread: the desktop's file-type tools
// are separate programs that can take seconds, so a document is shown at
// once and the application's name is filled in when the answer arrives.
#pragma once

#include <optional>
#include <string>

#include "lib/channel.hpp"
#include "lib/document.hpp"
#include "lib/worker.hpp"

namespace tuckfold {

using OpensWithAnswer = std::optional<std::string>;

struct OpensWithJob {
  OneShot<OpensWithAnswer>::Receiver receiver;
};

// Starts a worker asking `lookup` about `payload_name`. None when no thread
// could be started: the line is then simply not shown. `wake` is called from
// the worker once its answer is sent.
std::optional<OpensWithJob> start_opens_with(const std::string& payload_name, OpensWithLookup lookup,
                                             Waker wake = nullptr);

// The answer without waiting: none while the worker runs; an answer of none
// when it has no answer or ended without one.
std::optional<OpensWithAnswer> poll_opens_with(OpensWithJob& job);

}  // namespace tuckfold
