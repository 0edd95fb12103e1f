/*
 * Runs an extraction on a detached worker and brings its outcome back as the state of an
 * ExtractionJob. start_job gives the worker and the job the same control: byte counts come back
 * through it and a cancel request goes out. The finished state travels separately, as one message
 * that poll_job swaps in for Running. Polling or cancelling a job that is not running changes
 * nothing.
 */
#include "lib/extraction_job.hpp"

#include "lib/opens_with.hpp"


namespace tuckfold {

namespace {

// Runs on the worker, so a launcher that waits does not hold up the polling thread. For Open, a
// failed launch makes the whole job Failed even though the file was extracted.
ExtractionJob message_for(ExtractionOutcome outcome, const JobRequest& request, const Launcher& launcher) {
  if (auto* failed = std::get_if<extraction::Failed>(&outcome)) return {job::Failed{failed->error.message()}};
  if (std::holds_alternative<extraction::Stopped>(outcome)) return {job::Stopped{}};
  std::string destination = std::get<extraction::Extracted>(outcome).destination;
  if (request.purpose == JobRequest::Purpose::Open && launcher) {
    if (auto why = launcher(destination)) return {job::Failed{launch_failure(destination, *why)}};
  }
  return {job::Extracted{std::move(destination)}};
}

}  // namespace

ByteProgress progress_of(const std::shared_ptr<ExtractionControl>& control, uint64_t total) {
  // The counter is the control's own, shared for as long as the control lives.
  return ByteProgress{std::shared_ptr<std::atomic<uint64_t>>(control, &control->bytes_written), total};
}

ExtractionJob start_job(const JobRequest& request, const std::string& container_path, uint64_t total,
                        Launcher launcher, Waker wake) {
  auto control = std::make_shared<ExtractionControl>();
  // Everything is captured by value because the detached worker can outlive this call's arguments.
  auto work = [request, container_path, control, launcher = std::move(launcher)] {
    ExtractionOutcome outcome = request.purpose == JobRequest::Purpose::Open
                                    ? extract_into_directory(container_path, request.target, control)
                                    : extract_to_path(container_path, request.target, control);
    return message_for(std::move(outcome), request, launcher);
  };
  auto receiver = run_detached<ExtractionJob>(std::move(work), wake);
  if (!receiver) return {job::Failed{"failed to spawn thread"}};
  return {job::Running{std::move(*receiver), control, progress_of(control, total)}};
}

bool poll_job(ExtractionJob& job) {
  auto* running = std::get_if<job::Running>(&job.state);
  if (!running) return false;
  auto message = poll_message<ExtractionJob>(running->receiver, [] {
    return ExtractionJob{job::Failed{"the extraction stopped without saying why"}};
  });
  if (!message) return true;
  // The assignment destroys the Running state, so `running` must not be used after it. message_for
  // never builds Running, so the answer is then false.
  job = std::move(*message);
  return job.running();
}

void cancel_job(ExtractionJob& job) {
  if (auto* running = std::get_if<job::Running>(&job.state)) {
    // Relaxed order is enough, as the flag publishes no other data.
    running->control->cancel_requested.store(true, std::memory_order_relaxed);
  }
}

bool stop_job_at_exit(ExtractionJob& job, std::chrono::milliseconds bound) {
  cancel_job(job);
  auto* running = std::get_if<job::Running>(&job.state);
  if (!running) return true;
  // The worker stops within one chunk; the wait is that long, unless the
  // disk stalls.
  if (!wait_for_message<ExtractionJob>(running->receiver, bound)) return false;
  poll_job(job);
  return true;
}

}  // namespace tuckfold
