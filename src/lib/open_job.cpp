/*
 * Opens a document on a detached worker and returns it through polling. A worker lost without a
 * message yields an Unreadable document that still carries the requested path.
 */
#include "lib/open_job.hpp"

#include "lib/worker.hpp"

namespace tuckfold {

std::optional<OpenJob> start_open(std::string path, Waker wake) {
  auto receiver = run_detached<Document>([path] { return open_document(path); }, wake);
  if (!receiver) return std::nullopt;
  return OpenJob{std::move(path), std::move(*receiver)};
}

std::optional<Document> poll_open(OpenJob& job) {
  return poll_message<Document>(job.receiver, [&job] {
    Document lost;
    lost.path = job.path;
    lost.check = Unreadable{"the file could not be read"};
    return lost;
  });
}

}  // namespace tuckfold
