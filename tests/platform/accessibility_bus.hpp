// The desktop's accessibility bus, privately: a session bus of the test's own
// with the real at-spi-bus-launcher on it (which starts the accessibility
// bus) and the real registry on that bus. Everything ends with the object.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "private_bus.hpp"
#include "support.hpp"

namespace test {

class AccessibilityBus {
 public:
  AccessibilityBus();
  ~AccessibilityBus();
  AccessibilityBus(const AccessibilityBus&) = delete;
  AccessibilityBus& operator=(const AccessibilityBus&) = delete;

  // Whether the launcher and the registry both answer.
  bool ready() const { return ready_; }
  const std::string& session_address() const { return session_.address(); }
  const std::string& accessibility_address() const { return accessibility_address_; }
  // The environment a program on this desktop gets: ours, with the session
  // bus and a runtime folder of the bus's own.
  std::vector<std::string> environment() const;
  // Sets the desktop's accessibility status, as a screen reader does when
  // it starts (ScreenReaderEnabled) or a toolkit switch does (IsEnabled).
  // Both are on from the start. Returns whether the launcher took it.
  bool set_status(const std::string& property, bool on) const;
  bool status(const std::string& property) const;
  // Points this process's session bus at the private one.
  void use() const { session_.use(); }

 private:
  pid_t spawn(const std::vector<std::string>& argv, const std::string& log);

  PrivateBus session_;
  TempDir dir_;
  std::string accessibility_address_;
  pid_t launcher_ = -1;
  pid_t registry_ = -1;
  bool ready_ = false;
};

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// The text a hostile client sets: 50 MB, as an attack did. Under the
// sanitizer, whose realloc always moves, sd-bus taking a message that large
// in socket-sized pieces copies it again at each piece, for minutes; 4 MB is
// as far beyond every limit there.
inline constexpr size_t kHugeTextBytes = kSanitized ? size_t{4} << 20 : size_t{50} << 20;

// Whether the Debian accessibility bus pieces are installed.
bool have_accessibility_bus();

// Starts `argv` with `environment`, output to `log`; no shell.
pid_t start_with_environment(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                             const std::string& log);

}  // namespace test
