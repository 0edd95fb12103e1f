// The window on the desktop's accessibility bus (AT-SPI): a thread of its own
// connects, embeds the application in the registry's desktop, answers
// screen readers from the latest published tree and emits events for what
// changed between trees. Requests from the bus come back through a queue.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/access_tree.hpp"

namespace tuckfold::platform {

class AtspiBridge {
 public:
  // Starts the bus thread. With no accessibility bus (no session bus, no
  // org.a11y.Bus, or NO_AT_BRIDGE=1) the thread ends at once and nothing is
  // printed. `wake` is called from the bus thread when requests wait.
  explicit AtspiBridge(std::function<void()> wake);
  ~AtspiBridge();
  AtspiBridge(const AtspiBridge&) = delete;
  AtspiBridge& operator=(const AtspiBridge&) = delete;

  // UI thread: hands over a new tree; the bus thread compares it with the
  // one it serves and announces the differences.
  void publish(std::shared_ptr<const access::Tree> tree);
  // UI thread: tells the registry of a key while a screen reader listens;
  // dropped otherwise, and when many wait unsent.
  void report_key(access::KeyReport key);
  // UI thread: what the bus asked for since the last call, oldest first.
  std::vector<access::Request> take_requests();
  // Whether the application is embedded in the desktop (for tests).
  bool embedded() const;
  // Whether the bus thread is still there: false once it found no bus.
  bool running() const;
  // Whether a screen reader listens: the desktop's accessibility status
  // says so (IsEnabled or ScreenReaderEnabled), followed as it changes; a
  // change calls `wake`. A bus named in AT_SPI_BUS_ADDRESS, with no status
  // to ask, is listened to.
  bool listened_to() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace tuckfold::platform
