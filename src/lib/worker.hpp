// The one shape of background work in the window: a job runs on a detached
// thread started by run_detached, reports how far it is through a
// ByteProgress, and answers through a one-message channel that the UI
// thread polls once per frame (poll_message). Every start counts as a live
// worker until its thread has finished, so the end of the program can wait,
// with a bound, for all of them (wait_for_workers).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "lib/channel.hpp"

namespace tuckfold {

// How another thread asks an idle window to poll. A plain function: it may
// be called at any time, also while the program is ending.
using Waker = void (*)();

namespace worker_detail {
// Threads started by run_detached that have not yet finished.
inline std::atomic<int> live_workers{0};
}  // namespace worker_detail

namespace worker_detail {
// The one place a thread is started; false when none could be.
template <class Job>
bool start_detached(Job job) {
  try {
    std::thread(std::move(job)).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}
}  // namespace worker_detail

// Runs `work` on a detached thread and sends what it returns; `wake` is
// called once the message is sent, so that an idle window polls. None when
// no thread could be started. `work` may be move-only.
template <class Message, class Work>
std::optional<typename OneShot<Message>::Receiver> run_detached(Work work, Waker wake) {
  auto [sender, receiver] = OneShot<Message>::make();
  worker_detail::live_workers.fetch_add(1, std::memory_order_acq_rel);
  auto job = [work = std::move(work), wake, sender = std::move(sender)]() mutable {
    std::move(sender).send(work());
    if (wake) wake();
    worker_detail::live_workers.fetch_sub(1, std::memory_order_acq_rel);
  };
  if (!worker_detail::start_detached(std::move(job))) {
    worker_detail::live_workers.fetch_sub(1, std::memory_order_acq_rel);
    return std::nullopt;
  }
  return std::move(receiver);
}

// Runs `work` on a detached thread that the end of the program does not
// wait for: only for work that touches nothing of the program's but what
// it owns, such as reaping a program left running. False without a thread.
template <class Work>
bool run_unwaited(Work work) {
  return worker_detail::start_detached(std::move(work));
}

// The worker's message without waiting: none while it runs, and what
// `lost()` gives when the worker ended without sending one.
template <class Message, class Lost>
std::optional<Message> poll_message(typename OneShot<Message>::Receiver& receiver, Lost lost) {
  std::optional<Message> message;
  switch (receiver.poll(message)) {
    case ChannelState::Waiting: return std::nullopt;
    case ChannelState::Delivered: if (message) return message; break;
    case ChannelState::Closed: break;
  }
  return lost();
}

// Waits, at most `bound`, for a message to arrive; false when none has.
template <class Message>
bool wait_for_message(const typename OneShot<Message>::Receiver& receiver, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (receiver.peek() == ChannelState::Waiting) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Waits, at most `bound`, until every thread run_detached started has
// finished; false when some still run.
inline bool wait_for_workers(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (worker_detail::live_workers.load(std::memory_order_acquire) > 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// How far a worker has come through a known number of bytes: only the
// worker adds to it; the UI thread reads it each frame.
struct ByteProgress {
  std::shared_ptr<std::atomic<uint64_t>> done = std::make_shared<std::atomic<uint64_t>>(0);
  uint64_t total = 0;

  // The worker's side, to hand to the writer.
  auto reporter() const {
    return [done = done](uint64_t bytes) { done->store(bytes, std::memory_order_relaxed); };
  }
  // In [0, 1]; 0 when the total is unknown.
  float fraction() const {
    if (total == 0) return 0.0f;
    const uint64_t now = done->load(std::memory_order_relaxed);
    return now >= total ? 1.0f : static_cast<float>(now) / static_cast<float>(total);
  }
};

}  // namespace tuckfold
