#include "desktop/recent_containers.hpp"

#include <utility>

namespace tuckfold {

RecentContainers::RecentContainers(Read read, Add add, Waker wake)
    : read_(std::move(read)), add_(std::move(add)), wake_(wake) {}

void RecentContainers::start(std::function<std::vector<std::string>()> work) {
  running_ = run_detached<std::vector<std::string>>(std::move(work), wake_);
}

void RecentContainers::follow(const AppState& state) {
  if (running_) {
    // A worker that vanished leaves the list as it was: the list is a
    // convenience, and its failures are quiet.
    std::optional<std::vector<std::string>> list;
    if (running_->poll(list) != ChannelState::Waiting) {
      running_.reset();
      if (list) containers_ = std::move(*list);
    }
  }
  // Only a file read as a container counts: not one that could not be read,
  // nor one that is no ZIP archive at all.
  if (state.document && noted_ != state.installed) {
    noted_ = state.installed;
    if (state.document->metadata && add_) waiting_.push_back(state.document->path);
  }
  if (running_) return;
  if (!waiting_.empty()) {
    std::string path = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
    start([add = add_, path = std::move(path)] { return add(path); });
  } else if (!read_asked_ && read_) {
    read_asked_ = true;
    start(read_);
  }
}

}  // namespace tuckfold
