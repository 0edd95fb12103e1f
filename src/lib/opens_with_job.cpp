/*
 * Runs the lookup on a detached worker and hands back a one-shot receiver, which the caller polls.
 */
#include "lib/opens_with_job.hpp"

#include "lib/worker.hpp"

namespace tuckfold {

std::optional<OpensWithJob> start_opens_with(const std::string& payload_name, OpensWithLookup lookup,
                                             Waker wake) {
  // The name is copied into the closure, since the worker can outlive the caller's string.
  auto receiver = run_detached<OpensWithAnswer>(
      [payload_name, lookup = std::move(lookup)] { return lookup(payload_name); }, wake);
  if (!receiver) return std::nullopt;
  return OpensWithJob{std::move(*receiver)};
}

std::optional<OpensWithAnswer> poll_opens_with(OpensWithJob& job) {
  return poll_message<OpensWithAnswer>(job.receiver, [] { return OpensWithAnswer{}; });
}

}  // namespace tuckfold
