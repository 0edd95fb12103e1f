/*
 * Moves a save onto a worker and leaves the caller a SaveJob to poll, cancel and measure. The job
 * and the worker share the stop request and the progress count, while the result crosses once,
 * through the receiver.
 */
#include "lib/save_job.hpp"

#include <sys/stat.h>

namespace tuckfold {

namespace {

// Zero when there is no path, stat fails or the path is not a regular file, so an unknown size
// never stops the save from starting.
uint64_t size_of(const std::optional<std::string>& path) {
  struct stat st;
  if (!path || ::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace

SaveMessage perform_save(const Document& document, const std::optional<std::string>& replacement,
                         tkfd::PayloadProgress on_payload_read, const tkfd::StopRequest* stop) {
  auto result = save_document(document, replacement, std::move(on_payload_read), stop);
  std::optional<Document> reopened;
  // Only Saved means the file was replaced; after other outcomes or an error the caller gets no
  // reopened document.
  if (result && std::holds_alternative<save_outcome::Saved>(*result)) reopened = open_document(document.path);
  return SaveMessage{std::move(result), std::move(reopened)};
}

std::optional<SaveJob> start_save(Document document, std::optional<std::string> replacement, Waker wake) {
  ByteProgress progress;
  // A metadata-only save copies the container, payload and all.
  progress.total = replacement ? size_of(replacement) : size_of(document.path);
  // Shared, because the worker uses the raw pointer: the copy in its closure keeps the request
  // alive even if the SaveJob is dropped first.
  auto stop = std::make_shared<tkfd::StopRequest>();
  // The reporter is taken before `progress` is moved into the job below.
  auto work = [document = std::move(document), replacement = std::move(replacement), report = progress.reporter(),
               stop] { return perform_save(document, replacement, report, stop.get()); };
  auto receiver = run_detached<SaveMessage>(std::move(work), wake);
  if (!receiver) return std::nullopt;
  return SaveJob{std::move(*receiver), std::move(progress), std::move(stop)};
}

std::optional<SaveMessage> poll_save(SaveJob& job) {
  return poll_message<SaveMessage>(job.receiver, [] {
    return SaveMessage{tkfd::ContainerError(tkfd::IoError::from_errno(EIO)), std::nullopt};
  });
}

void cancel_save(SaveJob& job) { job.stop->request(); }

float save_progress(const SaveJob& job) { return job.progress.fraction(); }

bool wait_for_save(SaveJob& job, std::chrono::milliseconds bound) {
  return wait_for_message<SaveMessage>(job.receiver, bound);
}

}  // namespace tuckfold
