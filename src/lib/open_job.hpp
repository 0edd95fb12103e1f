// Opening a container chosen in the window, on a worker thread: the file is
// a stranger's and may be slow to read (tens of thousands of members, a
// network folder), and the window keeps drawing meanwhile.
#pragma once

#include <optional>
#include <string>

#include "lib/channel.hpp"
#include "lib/document.hpp"
#include "lib/worker.hpp"

namespace tuckfold {

struct OpenJob {
  std::string path;
  OneShot<Document>::Receiver receiver;
};

// Starts a worker opening `path`. None when no thread could be started.
// `wake` is called from the worker once the document is sent.
std::optional<OpenJob> start_open(std::string path, Waker wake = nullptr);

// The opened document without waiting: none while the worker runs. A worker
// that ended without one gives a document that says the file could not be read.
std::optional<Document> poll_open(OpenJob& job);

}  // namespace tuckfold
