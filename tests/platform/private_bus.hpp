// A session bus of the test's own (a dbus-daemon in a temporary folder) and a
// stand-in desktop portal on it that serves Settings and FileChooser the way
// the real portal does, records what it was asked and answers as told.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support.hpp"

namespace test {

class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  const std::string& address() const { return address_; }
  // Points DBUS_SESSION_BUS_ADDRESS of this process at the bus.
  void use() const;

 private:
  TempDir dir_;
  std::string address_;
  pid_t pid_ = -1;
};

// A setting value as the portal sends it: `variants` levels of variant
// around a value of D-Bus type `type` ("u", "i" or "s").
struct SettingValue {
  int variants = 1;
  std::string type = "u";
  uint32_t number = 0;
  std::string text;
};
SettingValue scheme(uint32_t value, int variants = 1);

struct ChooserCall {
  std::string method;  // OpenFile or SaveFile
  std::string parent_window;
  std::string title;
  // Each filter as "name: pattern pattern".
  std::vector<std::string> filters;
  std::optional<std::string> current_folder;  // without the trailing NUL
  bool folder_nul_terminated = false;
  std::optional<std::string> current_name;
};

class StandInPortal {
 public:
  explicit StandInPortal(const std::string& bus_address);
  ~StandInPortal();

  // What Read answers from now on; none: an error reply.
  void set_read_value(std::optional<SettingValue> value);
  void emit_setting_changed(const std::string& name_space, const std::string& key, const SettingValue& value);

  // What the next file dialogs answer: a file:// URI, or a cancel when none.
  void set_chooser_answer(std::optional<std::string> uri);
  std::vector<ChooserCall> chooser_calls();

 private:
  struct Bus;
  void run(const std::string& address);
  void post(std::function<void()> task);

  std::unique_ptr<Bus> bus_;
  std::mutex mutex_;
  std::condition_variable ready_cv_;
  bool ready_ = false;
  bool stop_ = false;
  std::deque<std::function<void()>> tasks_;
  int wake_fd_ = -1;
  std::optional<SettingValue> read_value_;
  std::optional<std::string> chooser_answer_;
  std::vector<ChooserCall> calls_;
  std::thread thread_;
};

// Percent-encodes a path into a file:// URI as GIO does.
std::string file_uri(const std::string& path);

}  // namespace test
