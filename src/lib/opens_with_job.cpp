#include "lib/opens_with_job.hpp"

#include <system_error>
#include <thread>

namespace tuckfold {

std::optional<OpensWithJob> start_opens_with(const std::string& payload_name, OpensWithLookup lookup,
                                             std::function<void()> wake) {
  auto [sender, receiver] = OneShot<OpensWithAnswer>::make();
  auto work = [payload_name, lookup = std::move(lookup), wake = std::move(wake),
               sender = std::make_shared<OneShot<OpensWithAnswer>::Sender>(std::move(sender))]() mutable {
    std::move(*sender).send(lookup(payload_name));
    sender.reset();
    if (wake) wake();
  };
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  return OpensWithJob{std::make_shared<OneShot<OpensWithAnswer>::Receiver>(std::move(receiver))};
}

std::optional<OpensWithAnswer> poll_opens_with(OpensWithJob& job) {
  std::optional<OpensWithAnswer> answer;
  switch (job.receiver->poll(answer)) {
    case ChannelState::Waiting: return std::nullopt;
    case ChannelState::Delivered: return answer ? std::move(*answer) : OpensWithAnswer{};
    case ChannelState::Closed: break;
  }
  return OpensWithAnswer{};
}

}  // namespace tuckfold
