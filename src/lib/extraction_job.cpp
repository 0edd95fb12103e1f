#include "lib/extraction_job.hpp"

#include "lib/opens_with.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

namespace tuckfold {

namespace {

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

ExtractionJob start_job(const JobRequest& request, const std::string& container_path, uint64_t total,
                        Launcher launcher, std::function<void()> wake) {
  auto control = std::make_shared<ExtractionControl>();
  auto [sender, receiver] = OneShot<ExtractionJob>::make();
  auto work = [request, container_path, control, launcher = std::move(launcher), wake = std::move(wake),
               sender = std::make_shared<OneShot<ExtractionJob>::Sender>(std::move(sender))]() mutable {
    ExtractionOutcome outcome = request.purpose == JobRequest::Purpose::Open
                                    ? extract_into_directory(container_path, request.target, control)
                                    : extract_to_path(container_path, request.target, control);
    std::move(*sender).send(message_for(std::move(outcome), request, launcher));
    sender.reset();
    if (wake) wake();
  };
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error&) {
    return {job::Failed{"failed to spawn thread"}};
  }
  return {job::Running{std::make_shared<OneShot<ExtractionJob>::Receiver>(std::move(receiver)), control, total}};
}

bool poll_job(ExtractionJob& job) {
  auto* running = std::get_if<job::Running>(&job.state);
  if (!running) return false;
  std::optional<ExtractionJob> message;
  switch (running->receiver->poll(message)) {
    case ChannelState::Waiting:
      return true;
    case ChannelState::Delivered:
      if (message) job = std::move(*message);
      return job.running();
    case ChannelState::Closed:
      break;
  }
  job = {job::Failed{"the extraction stopped without saying why"}};
  return false;
}

void cancel_job(ExtractionJob& job) {
  if (auto* running = std::get_if<job::Running>(&job.state)) {
    running->control->cancel_requested.store(true, std::memory_order_relaxed);
  }
}

bool stop_job_at_exit(ExtractionJob& job, std::chrono::milliseconds bound) {
  cancel_job(job);
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // The worker stops within one chunk; the wait is that long, unless the
  // disk stalls.
  while (poll_job(job)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

float job_progress(const job::Running& running) {
  if (running.total == 0) return 1.0f;
  const uint64_t written = running.control->bytes_written.load(std::memory_order_relaxed);
  return std::min(1.0f, static_cast<float>(written) / static_cast<float>(running.total));
}

}  // namespace tuckfold
