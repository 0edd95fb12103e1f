// One piece of work on a detached thread, answering through a one-message
// channel: how saves, makes, lookups and dialogs leave the UI thread free.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "lib/channel.hpp"

namespace tuckfold {

// Runs `work` on a detached thread and sends what it returns; `wake` is
// called once the message is sent, so that an idle window polls. None when
// no thread could be started.
template <class Message, class Work>
std::optional<typename OneShot<Message>::Receiver> run_detached(Work work, std::function<void()> wake) {
  auto [sender, receiver] = OneShot<Message>::make();
  auto job = [work = std::move(work), wake = std::move(wake),
              sender = std::make_shared<typename OneShot<Message>::Sender>(std::move(sender))]() mutable {
    std::move(*sender).send(work());
    sender.reset();
    if (wake) wake();
  };
  try {
    std::thread(std::move(job)).detach();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  return std::move(receiver);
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

// How far a worker has come through a known number of bytes: only the
// worker adds to it; the UI thread reads it each frame.
struct ByteProgress {
  std::shared_ptr<std::atomic<uint64_t>> done = std::make_shared<std::atomic<uint64_t>>(0);
  uint64_t total = 0;

  // The worker's side, to hand to the writer.
  std::function<void(uint64_t)> reporter() const {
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
