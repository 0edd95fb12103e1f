#include "platform/atspi_bridge.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <string_view>
#include <utility>

#include "platform/atspi_answers.hpp"
#include "platform/atspi_bus_address.hpp"
#include "platform/atspi_events.hpp"
#include "platform/atspi_protocol.hpp"

namespace tuckfold::platform {

namespace {
// How long the end of the window waits for the bus thread to let go; a bus
// that hangs is abandoned with its thread.
constexpr std::chrono::seconds kStopGrace{2};
// The registry answers Embed at once when it runs.
constexpr uint64_t kEmbedTimeoutUsec = 5'000'000;
// Requests held while the UI thread has not drained them; more are dropped.
constexpr size_t kMostQueuedRequests = 256;
}  // namespace

// Everything both threads touch, kept alive by whichever ends last. Only the
// bus thread uses the connection: sd-bus connections, and sdbus-c++ ones
// over them, are not safe to use from two threads at once.
struct AtspiBridge::Shared {
  std::function<void()> wake;
  int wake_fd = -1;
  std::mutex mutex;
  std::condition_variable stopped_cv;
  std::shared_ptr<const access::Tree> published;
  std::vector<access::Request> requests;
  bool stop = false;
  bool stopped = false;
  std::atomic<bool> embedded{false};

  ~Shared() {
    if (wake_fd >= 0) ::close(wake_fd);
  }
  void poke() {
    uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof one);
  }
};

namespace {

struct Bus {
  sd_bus* bus = nullptr;
  ~Bus() { sd_bus_flush_close_unref(bus); }
};

bool connect(Bus& b, const std::string& address) {
  if (sd_bus_new(&b.bus) < 0) return false;
  return sd_bus_set_address(b.bus, address.c_str()) >= 0 && sd_bus_set_bus_client(b.bus, 1) >= 0 &&
         sd_bus_start(b.bus) >= 0;
}

// The Socket.Embed handshake: the registry takes our root as one of the
// desktop's children and answers with the desktop, our root's parent.
bool embed(sd_bus* bus, atspi::Served& served) {
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* call = nullptr;
  bool ok = sd_bus_message_new_method_call(bus, &call, atspi::kRegistry, atspi::kRootPath, atspi::kSocket, "Embed") >= 0 &&
            sd_bus_message_append(call, "(so)", served.own_name.c_str(), atspi::kRootPath) >= 0 &&
            sd_bus_call(bus, call, kEmbedTimeoutUsec, &error, &reply) >= 0;
  if (ok) {
    const char* name = nullptr;
    const char* path = nullptr;
    ok = sd_bus_message_read(reply, "(so)", &name, &path) >= 0;
    if (ok) {
      served.desktop_name = name;
      served.desktop_path = path;
    }
  }
  sd_bus_message_unref(call);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return ok;
}

int on_call(sd_bus_message* call, void* data, sd_bus_error*) {
  return atspi::answer(call, *static_cast<atspi::Served*>(data));
}

// libatspi asks a new application for its objects in bulk; an empty answer
// tells it to ask each object as it needs it, which is what the tree serves.
int on_cache_call(sd_bus_message* call, void*, sd_bus_error*) {
  const char* member = sd_bus_message_get_member(call);
  if (!member || std::string_view(member) != "GetItems") return 0;
  return sd_bus_reply_method_return(call, "a((so)(so)(so)iiassusau)", 0);
}

void serve(const std::shared_ptr<AtspiBridge::Shared>& shared) {
  const auto address = accessibility_bus_address();
  if (!address) return;
  Bus b;
  if (!connect(b, *address)) return;
  const char* own = nullptr;
  if (sd_bus_get_unique_name(b.bus, &own) < 0) return;

  auto empty = std::make_shared<const access::Tree>();
  std::shared_ptr<const access::Tree> served_tree = empty;
  atspi::Served served;
  served.tree = served_tree.get();
  served.own_name = own;
  served.request = [&shared](access::Request r) {
    {
      std::lock_guard lock(shared->mutex);
      if (shared->requests.size() >= kMostQueuedRequests) return;
      shared->requests.push_back(std::move(r));
      // Under the lock: the window's end clears `wake` before it goes.
      if (shared->wake) shared->wake();
    }
  };
  sd_bus_slot* slot = nullptr;
  if (sd_bus_add_fallback(b.bus, &slot, atspi::kAccessiblePrefix, on_call, &served) < 0) return;
  sd_bus_slot* cache_slot = nullptr;
  if (sd_bus_add_object(b.bus, &cache_slot, atspi::kCachePath, on_cache_call, nullptr) < 0) {
    sd_bus_slot_unref(slot);
    return;
  }

  bool embedded = false;
  for (;;) {
    std::shared_ptr<const access::Tree> next;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->stop) break;
      next = std::move(shared->published);
    }
    if (next) {
      // Compared here, not on the UI thread, which only swapped a pointer.
      if (embedded) atspi::emit_changes(b.bus, *served_tree, *next);
      served_tree = std::move(next);
      served.tree = served_tree.get();
    }
    // Embedded once there is a tree to show, so the first look finds it.
    if (!embedded && !served_tree->nodes.empty()) {
      if (!embed(b.bus, served)) break;
      embedded = true;
      shared->embedded = true;
    }
    int processed;
    while ((processed = sd_bus_process(b.bus, nullptr)) > 0) {
    }
    if (processed < 0) break;  // the bus went away
    const int events = sd_bus_get_events(b.bus);
    uint64_t until = 0;
    int timeout = -1;
    if (sd_bus_get_timeout(b.bus, &until) >= 0 && until != UINT64_MAX) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const uint64_t now_usec = static_cast<uint64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
      timeout = until <= now_usec ? 0 : static_cast<int>(std::min<uint64_t>((until - now_usec) / 1000 + 1, 60'000));
    }
    pollfd fds[2] = {{sd_bus_get_fd(b.bus), static_cast<short>(events < 0 ? POLLIN : events), 0},
                     {shared->wake_fd, POLLIN, 0}};
    ::poll(fds, 2, timeout);
    uint64_t count;
    (void)!::read(shared->wake_fd, &count, sizeof count);
  }
  sd_bus_slot_unref(cache_slot);
  sd_bus_slot_unref(slot);
  shared->embedded = false;
}

}  // namespace

AtspiBridge::AtspiBridge(std::function<void()> wake) : shared_(std::make_shared<Shared>()) {
  shared_->wake = std::move(wake);
  shared_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (shared_->wake_fd < 0) return;
  try {
    std::thread([shared = shared_] {
      serve(shared);
      std::lock_guard lock(shared->mutex);
      shared->stopped = true;
      shared->stopped_cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // Without the thread the window is simply not on the bus.
    shared_->stopped = true;
  }
}

AtspiBridge::~AtspiBridge() {
  std::unique_lock lock(shared_->mutex);
  shared_->stop = true;
  shared_->wake = nullptr;
  if (shared_->wake_fd >= 0) shared_->poke();
  shared_->stopped_cv.wait_for(lock, kStopGrace, [this] { return shared_->stopped; });
}

void AtspiBridge::publish(std::shared_ptr<const access::Tree> tree) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopped) return;
    shared_->published = std::move(tree);
  }
  shared_->poke();
}

std::vector<access::Request> AtspiBridge::take_requests() {
  std::lock_guard lock(shared_->mutex);
  return std::exchange(shared_->requests, {});
}

bool AtspiBridge::embedded() const { return shared_->embedded; }

bool AtspiBridge::running() const {
  std::lock_guard lock(shared_->mutex);
  return !shared_->stopped;
}

}  // namespace tuckfold::platform
