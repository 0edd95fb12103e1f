// A channel that carries exactly one message from a worker thread to the UI
// thread. The UI thread only ever polls it, so it never waits on a worker;
// a worker that ends without sending is seen as a closed channel.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace tuckfold {

enum class ChannelState { Waiting, Delivered, Closed };

template <class T>
class OneShot {
  struct Shared {
    // Published with release ordering after `value` is written, so a reader
    // that sees Delivered also sees the value.
    std::atomic<ChannelState> state{ChannelState::Waiting};
    std::optional<T> value;
  };

 public:
  class Sender {
   public:
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept = delete;
    ~Sender() {
      if (shared_) shared_->state.store(ChannelState::Closed, std::memory_order_release);
    }
    // A receiver that has gone away simply never reads the message.
    void send(T value) && {
      auto shared = std::move(shared_);
      shared->value.emplace(std::move(value));
      shared->state.store(ChannelState::Delivered, std::memory_order_release);
    }

   private:
    friend class OneShot;
    explicit Sender(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
    std::shared_ptr<Shared> shared_;
  };

  class Receiver {
   public:
    // Whether the message has arrived, leaving it to be taken by poll.
    ChannelState peek() const { return shared_->state.load(std::memory_order_acquire); }
    // Moves the message into `out` once, when it has arrived.
    ChannelState poll(std::optional<T>& out) {
      const ChannelState state = shared_->state.load(std::memory_order_acquire);
      if (state == ChannelState::Delivered && shared_->value) out = std::move(shared_->value);
      return state;
    }

   private:
    friend class OneShot;
    explicit Receiver(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
    std::shared_ptr<Shared> shared_;
  };

  static std::pair<Sender, Receiver> make() {
    auto shared = std::make_shared<Shared>();
    return {Sender(shared), Receiver(shared)};
  }
};

}  // namespace tuckfold
