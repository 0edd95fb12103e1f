/*
 * Starts a dbus-daemon of its own and serves a desktop portal on it from one background thread.
 * PrivateBus learns the bus address from the daemon's output, and StandInPortal connects to that
 * address, so the bus has to be up first and outlive the portal. Test threads leave answers under
 * mutex_, where the D-Bus handlers pick them up, or queue work with post(). The loop in run()
 * takes that work, dispatches bus messages and then sleeps until the bus or wake_fd_ has something
 * for it.
 */
#include "private_bus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <cctype>
#include <cstdlib>
#include <map>

extern char** environ;

namespace test {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kFileChooser = "org.freedesktop.portal.FileChooser";

// Level 1 is the outermost variant. With variants = 2 and type "u", level 1 holds "v" and level 2
// holds "u".
std::string signature_inside(const SettingValue& value, int level) {
  return level < value.variants ? "v" : value.type;
}

// Variants open from the outside in and close once the value is written; with variants = 0 the
// value goes out bare.
void write_value(sdbus::Message& message, const SettingValue& value) {
  for (int level = 1; level <= value.variants; ++level) message.openVariant(signature_inside(value, level));
  // The signed form reuses number, so 4294967295 is sent as -1.
  if (value.type == "u") message << value.number;
  else if (value.type == "i") message << static_cast<int32_t>(value.number);
  else message << value.text;
  for (int level = 1; level <= value.variants; ++level) message.closeVariant();
}

}  // namespace

// Failures here are recorded as test failures rather than thrown, and leave address_ empty.
PrivateBus::PrivateBus() {
  // A bus with no activatable services: nothing but the stand-in answers.
  const std::string config = dir_ / "bus.conf";
  write_file(config,
             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig><type>session</type><listen>unix:dir=" + dir_.path() + "</listen>"
             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
  int out[2];
  // Close-on-exec keeps both pipe ends out of the daemon; the copy that dup2 makes on its stdout
  // does not carry the flag and stays open.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe for dbus-daemon";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // Running as root it complains about file limits it may not raise.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string config_arg = "--config-file=" + config;
  // With --nofork the daemon remains the process in pid_, the one the destructor signals and waits
  // for.
  std::vector<char*> argv = {const_cast<char*>("dbus-daemon"), config_arg.data(), const_cast<char*>("--nofork"),
                             const_cast<char*>("--print-address=1"), nullptr};
  const int spawned = ::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ);
  // The parent also gives up its write end, so that the read loop sees end of file if the daemon
  // exits without printing an address.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  EXPECT_EQ(spawned, 0);
  char c;
  // Reads byte by byte up to the newline, which is not stored. Each byte may take 10 seconds; a
  // timeout, an error or end of file ends the loop too.
  pollfd fd{out[0], POLLIN, 0};
  while (::poll(&fd, 1, 10000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
  ::close(out[0]);
  EXPECT_FALSE(address_.empty()) << "dbus-daemon gave no address";
}

PrivateBus::~PrivateBus() {
  // The guard matters because kill() with -1 would signal every process this user may signal.
  // Waiting for the exit means the daemon is gone before dir_ removes its folder.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Overwrites the variable for the whole process, and it stays set after this object is gone.
void PrivateBus::use() const { ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1); }

// The type stays at its default "u": scheme(1, 2) is the number 1 inside two variants.
SettingValue scheme(uint32_t value, int variants) {
  SettingValue setting;
  setting.number = value;
  setting.variants = variants;
  return setting;
}

// Keeps the sdbus-c++ types out of the header. The portal is declared last so that it is destroyed
// before the connection it is registered on.
struct StandInPortal::Bus {
  std::unique_ptr<sdbus::IConnection> connection;
  std::unique_ptr<sdbus::IObject> portal;
};

// Returns only once run() has finished its setup, whether that worked or not, so a test can call
// the portal straight away.
StandInPortal::StandInPortal(const std::string& bus_address) : bus_(std::make_unique<Bus>()) {
  // Must exist before the thread starts polling it. Non-blocking, because run() also reads it
  // after wake-ups that came from the bus or the timeout.
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this, bus_address] { run(bus_address); });
  std::unique_lock lock(mutex_);
  ready_cv_.wait(lock, [this] { return ready_; });
}

// The flag is set before the wake-up so that the loop finds it, and the descriptor is closed only
// after the join, when the thread no longer polls it.
StandInPortal::~StandInPortal() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  thread_.join();
  ::close(wake_fd_);
}

// The eventfd keeps its count until it is read, so a wake-up sent just before the loop enters
// poll() is not lost.
void StandInPortal::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
}

// Every use of the stand-in's connection happens on this one thread.
void StandInPortal::run(const std::string& address) {
  // An exception during setup must not leave this thread, and ready_ still has to be set
  // afterwards or the constructor would wait forever.
  try {
    bus_->connection = sdbus::createSessionBusConnectionWithAddress(address);
    bus_->connection->requestName(kPortal);
    bus_->portal = sdbus::createObject(*bus_->connection, kPortalPath);
    auto& connection = *bus_->connection;
    // The namespace and key are not looked at: every Read gets the same answer. The thrown error
    // reaches the caller as a D-Bus error reply.
    bus_->portal->registerMethod(kSettings, "Read", "ss", "v", [this](sdbus::MethodCall call) {
      std::optional<SettingValue> value;
      {
        std::lock_guard lock(mutex_);
        value = read_value_;
      }
      if (!value) throw sdbus::Error("org.freedesktop.portal.Error.NotFound", "Requested setting not found");
      auto reply = call.createReply();
      write_value(reply, *value);
      reply.send();
    });
    bus_->portal->registerSignal(kSettings, "SettingChanged", "ssv");
    for (const char* method : {"OpenFile", "SaveFile"}) {
      const std::string name = method;
      // The handler may hold the connection by reference because run() drops the portal object
      // before the connection.
      bus_->portal->registerMethod(kFileChooser, name, "ssa{sv}", "o", [this, name, &connection](sdbus::MethodCall call) {
        ChooserCall record;
        record.method = name;
        std::map<std::string, sdbus::Variant> options;
        call >> record.parent_window >> record.title >> options;
        std::string token = "t";
        if (auto it = options.find("handle_token"); it != options.end()) token = it->second.get<std::string>();
        // A pattern of kind 0 is written bare, others get "mime:". A filter "Images" with (0,
        // "*.png") and (1, "image/jpeg") becomes "Images: *.png mime:image/jpeg".
        if (auto it = options.find("filters"); it != options.end()) {
          using Filter = sdbus::Struct<std::string, std::vector<sdbus::Struct<uint32_t, std::string>>>;
          for (const auto& filter : it->second.get<std::vector<Filter>>()) {
            std::string text = std::get<0>(filter) + ":";
            for (const auto& pattern : std::get<1>(filter)) {
              text += " " + std::string(std::get<0>(pattern) == 0 ? "" : "mime:") + std::get<1>(pattern);
            }
            record.filters.push_back(text);
          }
        }
        // The folder arrives as bytes, not as a string. "/tmp" plus a NUL is recorded as "/tmp"
        // with the flag set; without the NUL the bytes are kept whole and the flag stays false.
        if (auto it = options.find("current_folder"); it != options.end()) {
          auto bytes = it->second.get<std::vector<uint8_t>>();
          record.folder_nul_terminated = !bytes.empty() && bytes.back() == 0;
          if (record.folder_nul_terminated) bytes.pop_back();
          record.current_folder = std::string(bytes.begin(), bytes.end());
        }
        if (auto it = options.find("current_name"); it != options.end()) {
          record.current_name = it->second.get<std::string>();
        }
        std::optional<std::string> answer;
        {
          // The call is recorded before the response is emitted, so a test that has seen the
          // response finds it in chooser_calls().
          std::lock_guard lock(mutex_);
          calls_.push_back(record);
          answer = chooser_answer_;
        }
        std::string sender = call.getSender();
        // Object paths allow neither ':' nor '.', so sender ":1.42" with token "t" gives a handle
        // ending in "/1_42/t".
        sender.erase(0, 1);
        for (char& c : sender) {
          if (c == '.') c = '_';
        }
        const std::string handle = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
        // The answer goes out before the reply, the hardest order for a
        // caller that subscribes late.
        auto request = sdbus::createObject(connection, handle);
        auto response = request->createSignal("org.freedesktop.portal.Request", "Response");
        std::map<std::string, sdbus::Variant> results;
        if (answer) results["uris"] = sdbus::Variant(std::vector<std::string>{*answer});
        // Code 0 comes with the chosen URI; code 1 is a cancel and comes with an empty map.
        response << static_cast<uint32_t>(answer ? 0 : 1) << results;
        request->emitSignal(response);
        auto reply = call.createReply();
        reply << sdbus::ObjectPath(handle);
        reply.send();
      });
    }
    bus_->portal->finishRegistration();
  } catch (const sdbus::Error& e) {
    ADD_FAILURE() << "stand-in portal: " << e.what();
  }
  {
    std::lock_guard lock(mutex_);
    ready_ = true;
  }
  ready_cv_.notify_all();
  // Without a connection there is nothing to serve, and the constructor has already been released.
  if (!bus_->connection) return;

  for (;;) {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      // Tasks still queued when the stop is seen are dropped.
      if (stop_) break;
      // Swapping the queue out lets the tasks run without the lock, so they can take mutex_
      // themselves.
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
    try {
      // Drained until nothing is left, since messages already read into the library's queue would
      // not make the descriptor readable again.
      while (bus_->connection->processPendingRequest()) {
      }
    } catch (const sdbus::Error&) {
      break;  // the bus went away
    }
    // Asked anew each round because the events to wait for can change. Only the descriptor and
    // events are used; the 50 ms limit bounds the sleep instead of the library's own timeout.
    const auto data = bus_->connection->getEventLoopPollData();
    pollfd fds[2] = {{data.fd, data.events, 0}, {wake_fd_, POLLIN, 0}};
    ::poll(fds, 2, 50);
    // Reading resets the count; otherwise every later poll() would return at once.
    uint64_t count;
    (void)!::read(wake_fd_, &count, sizeof count);
  }
  bus_->portal.reset();
  bus_->connection.reset();
}

// Changes only what Read returns; no SettingChanged signal goes out.
void StandInPortal::set_read_value(std::optional<SettingValue> value) {
  std::lock_guard lock(mutex_);
  read_value_ = std::move(value);
}

void StandInPortal::emit_setting_changed(const std::string& name_space, const std::string& key,
                                         const SettingValue& value) {
  // The arguments are captured by copy because the task runs later on the portal's thread,
  // possibly after this call has returned.
  post([this, name_space, key, value] {
    auto signal = bus_->portal->createSignal(kSettings, "SettingChanged");
    signal << name_space << key;
    write_value(signal, value);
    bus_->portal->emitSignal(signal);
  });
}

void StandInPortal::set_chooser_answer(std::optional<std::string> uri) {
  std::lock_guard lock(mutex_);
  chooser_answer_ = std::move(uri);
}

// Returns a copy, as a handler may be appending to calls_ at any moment.
std::vector<ChooserCall> StandInPortal::chooser_calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::string file_uri(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

}  // namespace test
