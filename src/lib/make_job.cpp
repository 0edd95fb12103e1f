/*
 * Makes a container and opens it on a detached worker, which sends both results back as one
 * message for poll_make. The job and the worker share the stop request, and progress comes back
 * through a reporter taken before the ByteProgress moves into the job.
 */
#include "lib/make_job.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "tkfd/make.hpp"

namespace tuckfold {

MakeMessage perform_make(const std::string& payload, const std::string& target,
                         tkfd::PayloadProgress on_payload_read, const tkfd::StopRequest* stop) {
  auto result = tkfd::make_container(payload, std::nullopt, target, true, std::move(on_payload_read), stop);
  std::optional<Document> made;
  if (result && result->saved()) made = open_document(target);
  return MakeMessage{std::move(result), std::move(made)};
}

std::optional<MakeJob> start_make(std::string payload, std::string target, Waker wake) {
  ByteProgress progress;
  struct stat st;
  // If the payload cannot be examined or is not a regular file, the total keeps its default and
  // the make is still attempted.
  if (::stat(payload.c_str(), &st) == 0 && S_ISREG(st.st_mode)) progress.total = static_cast<uint64_t>(st.st_size);
  auto stop = std::make_shared<tkfd::StopRequest>();
  // Capturing the shared `stop` keeps the raw pointer given to perform_make valid after the job is
  // gone.
  auto work = [payload = std::move(payload), target = std::move(target), report = progress.reporter(), stop] {
    return perform_make(payload, target, report, stop.get());
  };
  auto receiver = run_detached<MakeMessage>(std::move(work), wake);
  if (!receiver) return std::nullopt;
  return MakeJob{std::move(*receiver), std::move(progress), std::move(stop)};
}

void cancel_make(MakeJob& job) { job.stop->request(); }

std::optional<MakeMessage> poll_make(MakeJob& job) {
  return poll_message<MakeMessage>(job.receiver, [] {
    return MakeMessage{tkfd::ContainerError(tkfd::IoError::from_errno(EIO)), std::nullopt};
  });
}

}  // namespace tuckfold
