// The background job behind "Extract…" and "Open": one worker per job, in
// the shape of every background job (lib/worker.hpp), polled by the UI
// thread once per frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "lib/channel.hpp"
#include "lib/extraction.hpp"
#include "lib/worker.hpp"

namespace tuckfold {

struct ExtractionJob;

namespace job {
struct Idle {};
struct Running {
  OneShot<ExtractionJob>::Receiver receiver;
  std::shared_ptr<ExtractionControl> control;
  // Over the payload's bytes written: the control's counter, and the
  // payload size when the job started.
  ByteProgress progress;
};
struct Extracted {
  std::string destination;
};
struct Stopped {};
struct Failed {
  std::string text;  // complete and ready to show
};
}  // namespace job

struct ExtractionJob {
  std::variant<job::Idle, job::Running, job::Extracted, job::Stopped, job::Failed> state;
  bool running() const { return std::holds_alternative<job::Running>(state); }
};

// Hands an extracted file to the desktop; none on success, else the text to show.
using Launcher = std::function<std::optional<std::string>(const std::string& file)>;

struct JobRequest {
  enum class Purpose { Extract, Open } purpose = Purpose::Extract;
  std::string target;  // the chosen file, or the private directory for Open
};

// Starts a worker extracting the payload of `container_path`; `total` is the
// payload size for the progress bar. A thread that cannot be started gives
// the failed state instead of stopping the program. `wake` is called from
// the worker once its message is sent, so an idle window redraws.
ExtractionJob start_job(const JobRequest& request, const std::string& container_path, uint64_t total,
                        Launcher launcher, Waker wake = nullptr);

// Receives the worker's message without waiting. True while still running.
bool poll_job(ExtractionJob& job);

void cancel_job(ExtractionJob& job);

// For the end of the program, when a detached worker would be killed with
// its staged file half written: asks a running job to stop and waits, at
// most `bound`, for the worker's message, sent only after the staged file
// is gone. True when the worker reported in time (or nothing was running).
bool stop_job_at_exit(ExtractionJob& job, std::chrono::milliseconds bound);

// The progress of a job over `control`'s byte counter, for `total` bytes.
ByteProgress progress_of(const std::shared_ptr<ExtractionControl>& control, uint64_t total);

}  // namespace tuckfold
