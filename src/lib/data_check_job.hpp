// The second half of a container's verdict, on a worker: once its records
// and metadata have been judged and shown, its stored data is read as a
// streaming ZIP reader meets it. A gigabyte takes about a second, so the
// window shows the first verdict at once and this one when it is in.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "lib/document.hpp"
#include "lib/worker.hpp"
#include "tkfd/container.hpp"

namespace tuckfold {

// The verdict of `path`'s records and then its data; Unreadable when the
// file cannot be read, or when `control` stopped the check.
CheckResult check_with_data(const std::string& path, tkfd::DataCheckControl* control = nullptr);

struct DataCheckJob {
  OneShot<CheckResult>::Receiver receiver;
  std::shared_ptr<tkfd::DataCheckControl> control;
  ByteProgress progress;  // over the stored bytes the check reads
};

// Starts a worker checking `path`; `total` is the stored bytes it reads.
// None when no thread could be started.
std::optional<DataCheckJob> start_data_check(std::string path, uint64_t total, Waker wake = nullptr);
// The final verdict without waiting: none while the worker runs.
std::optional<CheckResult> poll_data_check(DataCheckJob& job);
void cancel_data_check(DataCheckJob& job);

}  // namespace tuckfold
