/*
 * Brings up a private accessibility bus for a test and tears it down again. The constructor starts
 * the launcher on the test's own session bus, polls it for the accessibility bus address, then
 * starts the registry and polls that second bus until the registry's name is owned. Only then are
 * the two status flags switched on, through dbus-send child processes. Children started here share
 * one spawn helper and an environment that points at the private session bus, and the destructor
 * stops the two daemons in reverse order of starting.
 */
#include "accessibility_bus.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <cstring>

extern char** environ;

namespace test {

namespace {

constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";
constexpr const char* kRegistry = "/usr/libexec/at-spi2-registryd";
constexpr double kStartSeconds = 60;

// The launcher's answer, or "" while it is not there yet.
std::string ask_address(const std::string& session) {
  // An sdbus error counts as "not yet", so the caller can poll. The bus is declared before the
  // proxy that uses it, so it is destroyed after it.
  try {
    auto bus = sdbus::createSessionBusConnectionWithAddress(session);
    auto launcher = sdbus::createProxy(*bus, "org.a11y.Bus", "/org/a11y/bus");
    auto call = launcher->createMethodCall("org.a11y.Bus", "GetAddress");
    auto reply = launcher->callMethod(call, std::chrono::seconds(5));
    std::string address;
    reply >> address;
    return address;
  } catch (const sdbus::Error&) {
    return "";
  }
}

bool registry_answers(const std::string& accessibility) {
  try {
    auto bus = sdbus::createSessionBusConnectionWithAddress(accessibility);
    auto daemon = sdbus::createProxy(*bus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    bool owned = false;
    // The question goes to the bus daemon itself, which can answer before the registry has
    // connected; the reply is then simply false.
    daemon->callMethod("NameHasOwner").onInterface("org.freedesktop.DBus").withArguments(std::string("org.a11y.atspi.Registry")).storeResultsTo(owned);
    return owned;
  } catch (const sdbus::Error&) {
    return false;
  }
}

void end(pid_t pid) {
  // A failed spawn leaves -1, and kill would take -1 as every process it may signal and 0 as the
  // caller's own group.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

bool have_accessibility_bus() { return ::access(kLauncher, X_OK) == 0 && ::access(kRegistry, X_OK) == 0; }

pid_t start_with_environment(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                             const std::string& log) {
  // These arrays borrow the strings' storage, so argv and environment must stay unchanged until
  // posix_spawn returns. Both need a closing null pointer.
  std::vector<char*> args, env;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Appending means a log reused by a later child keeps the earlier output. The open must come
  // before the dup2, or stderr would copy the old stdout instead of the log.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  // No PATH search happens here, so the first argument has to be a path to the program.
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

std::vector<std::string> AccessibilityBus::environment() const {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // rfind with position 0 tests for a prefix only. With the "=" included,
    // "XDG_RUNTIME_DIR=/run/user/1000" is dropped while a variable with a longer name stays.
    // Dropping the inherited entries avoids duplicates of the two added below.
    if (entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 ||
        entry.rfind("AT_SPI_BUS_ADDRESS=", 0) == 0 || entry.rfind("NO_AT_BRIDGE=", 0) == 0)
      continue;
    env.push_back(entry);
  }
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + session_.address());
  // The launcher puts the bus's socket in the runtime folder: one of its own
  // keeps two tests running at once apart.
  env.push_back("XDG_RUNTIME_DIR=" + dir_.path());
  return env;
}

pid_t AccessibilityBus::spawn(const std::vector<std::string>& argv, const std::string& log) {
  return start_with_environment(argv, environment(), log);
}

AccessibilityBus::AccessibilityBus() {
  ::chmod(dir_.path().c_str(), 0700);
  if (session_.address().empty()) return;
  // The launcher keeps the status in GSettings; a private session bus
  // starts no dconf service, so the settings live in the launcher's memory.
  auto env = environment();
  env.push_back("GSETTINGS_BACKEND=memory");
  launcher_ = start_with_environment({kLauncher, "--launch-immediately"}, env, dir_ / "launcher.log");
  if (launcher_ < 0) return;
  // The lambda stores each answer in the member, so once the wait succeeds the address is ready
  // for the registry check.
  if (!wait_until([&] { return !(accessibility_address_ = ask_address(session_.address())).empty(); }, kStartSeconds)) {
    ADD_FAILURE() << "at-spi-bus-launcher gave no address";
    return;
  }
  registry_ = spawn({kRegistry}, dir_ / "registry.log");
  ready_ = registry_ > 0 && wait_until([&] { return registry_answers(accessibility_address_); }, kStartSeconds);
  if (!ready_) ADD_FAILURE() << "the registry did not come on the accessibility bus";
  // Windows on this desktop build their trees only while a reader listens.
  if (ready_ && !(set_status("IsEnabled", true) && set_status("ScreenReaderEnabled", true))) {
    ADD_FAILURE() << "the launcher did not take the accessibility status";
    ready_ = false;
  }
}

// Succeeds only once the new value can be read back, not merely when the Set call returns. Each
// poll runs another dbus-send through status().
bool AccessibilityBus::set_status(const std::string& property, bool on) const {
  const std::string log = dir_ / "status.log";
  const pid_t pid = start_with_environment(
      {"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
       "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:" + property,
       std::string("variant:boolean:") + (on ? "true" : "false")},
      environment(), log);
  if (pid <= 0 || finish(pid) != 0) return false;
  return wait_until([&] { return status(property) == on; }, kStartSeconds);
}

bool AccessibilityBus::status(const std::string& property) const {
  // The log is opened for appending, so without this a "boolean true" from an earlier read would
  // still be found after the property turned false.
  const std::string log = dir_ / "status-read.log";
  ::unlink(log.c_str());
  const pid_t pid = start_with_environment(
      {"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
       "org.freedesktop.DBus.Properties.Get", "string:org.a11y.Status", "string:" + property},
      environment(), log);
  return pid > 0 && finish(pid) == 0 && read_file(log).find("boolean true") != std::string::npos;
}


AccessibilityBus::~AccessibilityBus() {
  end(registry_);
  // The launcher ends the accessibility bus it started.
  end(launcher_);
}

}  // namespace test
