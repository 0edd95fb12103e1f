#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <unistd.h>

#include "commands.hpp"
#include "signals.hpp"
#include "lib/extraction.hpp"
#include "lib/payload_lines.hpp"
#include "tkfd/metadata.hpp"

namespace tkfd_cli {

namespace {

// Only a lock-free atomic may be touched from a signal handler.
static_assert(std::atomic<bool>::is_always_lock_free);

// The control of the running extraction, for the signal handler. Set before
// the handler is installed and cleared after it is removed. Each stop signal
// stops the extraction the way Ctrl-C does, so that no half-written file is
// left behind.
tuckfold::ExtractionControl* g_interruptible = nullptr;

extern "C" void request_cancel(int) {
  if (g_interruptible) g_interruptible->cancel_requested.store(true, std::memory_order_relaxed);
}

void show_progress(uint64_t bytes) {
  std::fprintf(stderr, "\rExtracting... %.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  std::fflush(stderr);
}

void clear_progress() {
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
}

}  // namespace

int extract(const std::vector<std::string>& args) {
  if (args.size() != 2) return kUsageError;
  const std::string& container = args[0];
  const std::string& destination = args[1];

  auto control = std::make_shared<tuckfold::ExtractionControl>();
  tuckfold::ExtractionOutcome outcome = tuckfold::extraction::Stopped{};
  {
    g_interruptible = control.get();
    const OnStopSignals stop(request_cancel);
    // Progress is for a person watching; scripts reading standard error get
    // nothing but the final line.
    const bool progress = ::isatty(STDERR_FILENO) == 1;
    // Into an existing folder under the payload's own name, as archive tools do.
    std::error_code ignored;
    const bool into_folder = std::filesystem::is_directory(destination, ignored);
    auto done = std::async(std::launch::async, [control, container, destination, into_folder] {
      return into_folder ? tuckfold::extract_into_directory(container, destination, control)
                         : tuckfold::extract_to_path(container, destination, control);
    });
    bool shown = false;
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
      if (progress) {
        show_progress(control->bytes_written.load(std::memory_order_relaxed));
        shown = true;
      }
    }
    if (shown) clear_progress();
    outcome = done.get();
  }
  g_interruptible = nullptr;

  if (auto* extracted = std::get_if<tuckfold::extraction::Extracted>(&outcome)) {
    std::printf("%s\n", tuckfold::extracted_text(extracted->destination).c_str());
    return kSuccess;
  }
  if (auto* failure = std::get_if<tuckfold::extraction::Failed>(&outcome)) {
    std::fprintf(stderr, "%s\n", failure->error.message().c_str());
    return kFailure;
  }
  std::fprintf(stderr, "%s\n", tuckfold::kStoppedText);
  return kFailure;
}

}  // namespace tkfd_cli
