// The window's side of the desktop's recently used list: the containers put
// in place are added to it, and the welcome view offers what it holds. The
// list is read and written on workers; a frame only looks at what came back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/app_state.hpp"
#include "lib/channel.hpp"
#include "lib/worker.hpp"

namespace tuckfold {

class RecentContainers {
 public:
  // The list's reader and writer, which block: run on workers. The writer
  // adds a path and gives the list as it is after that.
  using Read = std::function<std::vector<std::string>()>;
  using Add = std::function<std::vector<std::string>(const std::string& path)>;
  RecentContainers(Read read, Add add, Waker wake);

  // Once a frame: takes what a worker delivered, starts the next write, and
  // adds the open document when it is one not added yet (a container opened,
  // saved or made, or the one named on the command line).
  void follow(const AppState& state);
  // The containers to offer, last used first; empty until the list is read.
  const std::vector<std::string>& containers() const { return containers_; }
  // Whether a worker is still reading or writing the list.
  bool busy() const { return running_.has_value(); }

 private:
  void start(std::function<std::vector<std::string>()> work);

  Read read_;
  Add add_;
  Waker wake_;
  bool read_asked_ = false;
  std::optional<OneShot<std::vector<std::string>>::Receiver> running_;
  std::vector<std::string> waiting_;  // paths to add once the running worker is done
  std::optional<uint64_t> noted_;     // the document installation last added
  std::vector<std::string> containers_;
};

}  // namespace tuckfold
