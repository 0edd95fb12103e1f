/*
 * Runs the full check on a detached worker: worker and job share one control, carrying the byte
 * count and the stop request, and the verdict arrives through the job's receiver.
 */
#include "lib/data_check_job.hpp"

namespace tuckfold {

CheckResult check_with_data(const std::string& path, tkfd::DataCheckControl* control) {
  auto file = tkfd::File::open_read(path);
  if (!file) {
    const tkfd::IoError* io = file.error().io();
    return Unreadable{io ? io->text() : file.error().message()};
  }
  auto verdict = tkfd::check_conformance_with_data(std::move(*file), tkfd::kAppMetadataLimit, control);
  if (!verdict) return Unreadable{verdict.error().message()};
  return std::move(*verdict);
}

std::optional<DataCheckJob> start_data_check(std::string path, uint64_t total, Waker wake) {
  auto control = std::make_shared<tkfd::DataCheckControl>();
  // The closure holds its own reference to the control, so the raw pointer stays valid even if the
  // job is dropped first.
  auto work = [path = std::move(path), control] { return check_with_data(path, control.get()); };
  auto receiver = run_detached<CheckResult>(std::move(work), wake);
  if (!receiver) return std::nullopt;
  // Points at the counter but shares ownership of the whole control; built before `control` is
  // moved away below.
  ByteProgress progress{std::shared_ptr<std::atomic<uint64_t>>(control, &control->bytes_checked), total};
  return DataCheckJob{std::move(*receiver), std::move(control), std::move(progress)};
}

std::optional<CheckResult> poll_data_check(DataCheckJob& job) {
  return poll_message<CheckResult>(job.receiver, [] {
    return CheckResult{Unreadable{"the data check stopped without saying why"}};
  });
}

void cancel_data_check(DataCheckJob& job) { job.control->cancel_requested.store(true, std::memory_order_relaxed); }

}  // namespace tuckfold
