// Asking a save or a make to stop before its new file goes into place.
#pragma once

#include <atomic>

namespace tkfd {

// Shared by whoever asks (another thread, or a signal handler: the store is
// a lock-free atomic) and the write it is handed to. The write looks at it
// between pieces of its work and, when asked, drops its staged file and
// reports itself stopped. Once the new file has begun to go into place it
// is too late: the write completes.
class StopRequest {
 public:
  void request() noexcept { requested_.store(true, std::memory_order_relaxed); }
  bool requested() const noexcept { return requested_.load(std::memory_order_relaxed); }

 private:
  static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler stores into it");
  std::atomic<bool> requested_{false};
};

// True when `stop` exists and was asked.
inline bool stop_asked(const StopRequest* stop) noexcept { return stop && stop->requested(); }

}  // namespace tkfd
