#include "platform/atspi_bridge.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <string>
#include <unordered_set>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <string_view>
#include <utility>
#include <variant>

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
// Messages handled before the loop looks at new trees and the status again.
constexpr int kCallsPerTurn = 64;
// Replies held for one caller while the bus takes none of them; a caller
// beyond it is no longer answered. And for all callers together.
constexpr size_t kMostUnsentPerCaller = 64;
constexpr uint64_t kMostUnsent = 1024;
constexpr size_t kMostDroppedCallers = 1024;
// Keys held for the registry while the bus thread is busy; a burst beyond it
// goes untold rather than held.
constexpr size_t kMostQueuedKeys = 128;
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
  std::vector<access::KeyReport> keys;
  bool stop = false;
  bool stopped = false;
  std::atomic<bool> embedded{false};
  std::atomic<bool> listened_to{false};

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

// Tells the registry of a key as toolkit bridges do, so that a screen reader
// echoes it. The registry only takes the event as the struct (uinnisb),
// whatever its introspection says. Its answer, whether a listener consumed
// the key, is not waited for: the window has already acted on it.
void tell_registry(sd_bus* bus, const access::KeyReport& key) {
  sd_bus_message* call = nullptr;
  if (sd_bus_message_new_method_call(bus, &call, atspi::kRegistry, "/org/a11y/atspi/registry/deviceeventcontroller",
                                     "org.a11y.atspi.DeviceEventController", "NotifyListenersSync") < 0)
    return;
  if (sd_bus_message_append(call, "(uinnisb)", key.pressed ? 0u : 1u, static_cast<int32_t>(key.keysym), key.keycode,
                            key.modifiers, key.timestamp, key.text.c_str(), key.is_text ? 1 : 0) >= 0 &&
      sd_bus_message_set_expect_reply(call, 0) >= 0)
    (void)sd_bus_send(bus, call, nullptr);
  sd_bus_message_unref(call);
}

// The desktop's accessibility status on the session bus: whether any
// assistive technology, or a screen reader, is on. Toolkits build their
// trees only while one is.
constexpr const char* kStatusName = "org.a11y.Bus";
constexpr const char* kStatusPath = "/org/a11y/bus";
constexpr const char* kStatusInterface = "org.a11y.Status";
constexpr uint64_t kStatusTimeoutUsec = 3'000'000;

struct Status {
  Bus session;
  sd_bus_slot* changes = nullptr;
  bool enabled = false, screen_reader = false;
  ~Status() { forget(); }
  bool on() const { return enabled || screen_reader; }
  void forget() {
    changes = sd_bus_slot_unref(changes);
    session.bus = sd_bus_flush_close_unref(session.bus);
  }
};

bool read_flag(sd_bus* bus, const char* property, bool& flag) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int value = 0;
  const int r = sd_bus_get_property_trivial(bus, kStatusName, kStatusPath, kStatusInterface, property, &error, 'b', &value);
  sd_bus_error_free(&error);
  if (r < 0) return false;
  flag = value != 0;
  return true;
}

// PropertiesChanged of the status: reads the flags it carries.
int on_status_changed(sd_bus_message* m, void* data, sd_bus_error*) {
  auto& status = *static_cast<Status*>(data);
  const char* interface = nullptr;
  if (sd_bus_message_read(m, "s", &interface) < 0 || std::string_view(interface) != kStatusInterface) return 0;
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return 0;
  // A bounded count: the sender is any process on the session.
  for (int i = 0; i < 64 && sd_bus_message_enter_container(m, 'e', "sv") > 0; ++i) {
    const char* name = nullptr;
    int value = 0;
    if (sd_bus_message_read(m, "s", &name) < 0) return 0;
    const std::string_view property(name);
    if ((property == "IsEnabled" || property == "ScreenReaderEnabled") &&
        sd_bus_message_read(m, "v", "b", &value) >= 0) {
      (property == "IsEnabled" ? status.enabled : status.screen_reader) = value != 0;
    } else if (sd_bus_message_skip(m, "v") < 0) {
      return 0;
    }
    if (sd_bus_message_exit_container(m) < 0) return 0;
  }
  return 0;
}

// Follows the status from the session bus; false where there is none to follow.
bool follow_status(Status& status) {
  if (sd_bus_open_user(&status.session.bus) < 0) return false;
  sd_bus_set_method_call_timeout(status.session.bus, kStatusTimeoutUsec);
  // No sender in the match: sd-bus compares it with the unique name the
  // signal comes from, which the launcher's well-known name is not.
  if (sd_bus_match_signal(status.session.bus, &status.changes, nullptr, kStatusPath,
                          "org.freedesktop.DBus.Properties", "PropertiesChanged", on_status_changed, &status) < 0)
    return false;
  return read_flag(status.session.bus, "IsEnabled", status.enabled) &&
         read_flag(status.session.bus, "ScreenReaderEnabled", status.screen_reader);
}

// Replies the bus has not yet taken from us, by the caller they answer. Any
// process may call the window's objects; one that calls and does not read
// its replies must not make the window hold them without end.
struct Answering {
  atspi::Served* served = nullptr;
  std::deque<std::string> unsent;  // the callers of the replies still queued, oldest first
  std::unordered_set<std::string> dropped;
};

int on_call(sd_bus_message* call, void* data, sd_bus_error*) {
  auto& a = *static_cast<Answering*>(data);
  sd_bus* bus = sd_bus_message_get_bus(call);
  const char* sender_c = sd_bus_message_get_sender(call);
  const std::string sender = sender_c ? sender_c : "";
  uint64_t queued = 0;
  if (sd_bus_get_n_queued_write(bus, &queued) < 0) queued = 0;
  // Messages leave in the order queued: what is beyond the queue has gone.
  while (a.unsent.size() > queued) a.unsent.pop_front();
  if (a.dropped.contains(sender)) return 1;  // no answer: the caller is gone to us
  if (std::count(a.unsent.begin(), a.unsent.end(), sender) >= static_cast<std::ptrdiff_t>(kMostUnsentPerCaller)) {
    // A caller this far behind is not reading: it is answered no more.
    if (a.dropped.size() >= kMostDroppedCallers) a.dropped.clear();
    a.dropped.insert(sender);
    return 1;
  }
  if (queued >= kMostUnsent) return 1;  // everyone waits until the bus takes what is queued
  const int r = atspi::answer(call, *a.served);
  uint64_t after = 0;
  if (sd_bus_get_n_queued_write(bus, &after) >= 0 && after > queued) a.unsent.push_back(sender);
  return r;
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
  Status status;
  const bool named = std::getenv("AT_SPI_BUS_ADDRESS") && *std::getenv("AT_SPI_BUS_ADDRESS");
  if (!follow_status(status)) {
    if (!named) return;
    status.forget();
    status.enabled = true;  // nothing to follow: the bus was named for us
  }
  auto tell_listening = [&shared, &status] {
    if (shared->listened_to.exchange(status.on()) == status.on()) return;
    std::lock_guard lock(shared->mutex);
    if (shared->wake) shared->wake();
  };
  tell_listening();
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
      // A text set again right after the last request set the same field's
      // replaces it: a flood of texts holds one, not one per call.
      if (const auto* text = std::get_if<access::SetText>(&r); text && !shared->requests.empty()) {
        auto* earlier = std::get_if<access::SetText>(&shared->requests.back());
        if (earlier && earlier->id == text->id) {
          earlier->text = std::move(std::get<access::SetText>(r).text);
          return;
        }
      }
      if (shared->requests.size() >= kMostQueuedRequests) return;
      shared->requests.push_back(std::move(r));
      // Under the lock: the window's end clears `wake` before it goes.
      if (shared->wake) shared->wake();
    }
  };
  Answering answering;
  answering.served = &served;
  sd_bus_slot* slot = nullptr;
  if (sd_bus_add_fallback(b.bus, &slot, atspi::kAccessiblePrefix, on_call, &answering) < 0) return;
  sd_bus_slot* cache_slot = nullptr;
  if (sd_bus_add_object(b.bus, &cache_slot, atspi::kCachePath, on_cache_call, nullptr) < 0) {
    sd_bus_slot_unref(slot);
    return;
  }

  bool embedded = false;
  for (;;) {
    std::shared_ptr<const access::Tree> next;
    std::vector<access::KeyReport> keys;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->stop) break;
      next = std::move(shared->published);
      keys = std::exchange(shared->keys, {});
    }
    // Keys go first: a reader's echo of what was typed comes before what the
    // typing changed.
    if (embedded) {
      for (const access::KeyReport& key : keys) tell_registry(b.bus, key);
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
      atspi::emit_window_shown(b.bus, *served_tree);
      embedded = true;
      shared->embedded = true;
    }
    // A bounded number of calls at a time: a client that floods the window
    // with calls must not keep its new trees and focus from being told.
    int processed = 0;
    for (int i = 0; i < kCallsPerTurn && (processed = sd_bus_process(b.bus, nullptr)) > 0; ++i) {
    }
    if (processed < 0) break;  // the bus went away
    if (status.session.bus) {
      int changed;
      for (int i = 0; i < kCallsPerTurn && (changed = sd_bus_process(status.session.bus, nullptr)) > 0; ++i) {
      }
      tell_listening();
    }
    const int events = sd_bus_get_events(b.bus);
    uint64_t until = 0;
    int timeout = -1;
    if (sd_bus_get_timeout(b.bus, &until) >= 0 && until != UINT64_MAX) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const uint64_t now_usec = static_cast<uint64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
      timeout = until <= now_usec ? 0 : static_cast<int>(std::min<uint64_t>((until - now_usec) / 1000 + 1, 60'000));
    }
    // More calls already read wait for no poll.
    if (processed > 0) timeout = 0;
    const int session_events = status.session.bus ? sd_bus_get_events(status.session.bus) : 0;
    pollfd fds[3] = {{sd_bus_get_fd(b.bus), static_cast<short>(events < 0 ? POLLIN : events), 0},
                     {shared->wake_fd, POLLIN, 0},
                     {status.session.bus ? sd_bus_get_fd(status.session.bus) : -1,
                      static_cast<short>(session_events < 0 ? POLLIN : session_events), 0}};
    ::poll(fds, 3, timeout);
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

void AtspiBridge::report_key(access::KeyReport key) {
  if (!shared_->listened_to) return;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopped || shared_->keys.size() >= kMostQueuedKeys) return;
    shared_->keys.push_back(std::move(key));
  }
  shared_->poke();
}

std::vector<access::Request> AtspiBridge::take_requests() {
  std::lock_guard lock(shared_->mutex);
  return std::exchange(shared_->requests, {});
}

bool AtspiBridge::embedded() const { return shared_->embedded; }

bool AtspiBridge::listened_to() const { return shared_->listened_to; }

bool AtspiBridge::running() const {
  std::lock_guard lock(shared_->mutex);
  return !shared_->stopped;
}

}  // namespace tuckfold::platform
