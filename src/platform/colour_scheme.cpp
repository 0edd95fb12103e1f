#include "platform/colour_scheme.hpp"
#include "platform/portal.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace tuckfold::platform {

namespace {

constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
// The portal's Read reply wraps the setting in one variant of its own; some
// portals wrap it once more.
constexpr int kMostVariantWrapping = 3;
// The follower's subscription is one call to the bus itself.
constexpr std::chrono::seconds kSubscribeTimeout{5};

// Reads the value at the message's cursor: an unsigned 32-bit integer, bare
// or inside up to three variants. Anything else is no scheme at all.
SchemeChoice decode_scheme(sdbus::Message& message) {
  for (int wrapping = 0;; ++wrapping) {
    std::string type, contents;
    message.peekType(type, contents);
    if (type == "u") {
      uint32_t value = 0;
      message >> value;
      return value == 1 ? SchemeChoice::Dark : SchemeChoice::Light;
    }
    if (type != "v" || wrapping == kMostVariantWrapping) return SchemeChoice::Neither;
    message.enterVariant(contents);
  }
}

SchemeChoice read_once(std::chrono::milliseconds limit) {
  try {
    auto bus = sdbus::createSessionBusConnection();
    auto portal = sdbus::createProxy(*bus, kPortal, kPortalPath);
    auto call = portal->createMethodCall(kSettings, "Read");
    call << std::string(kNamespace) << std::string(kKey);
    auto reply = portal->callMethod(call, limit);
    return decode_scheme(reply);
  } catch (const sdbus::Error&) {
    return SchemeChoice::Neither;
  }
}

void follow(const std::function<void(SchemeChoice)>& apply) {
  try {
    auto bus = sdbus::createSessionBusConnection();
    bus->setMethodCallTimeout(kSubscribeTimeout);
    auto portal = sdbus::createProxy(*bus, kPortal, kPortalPath);
    portal->registerSignalHandler(kSettings, "SettingChanged", [&apply](sdbus::Signal& signal) {
      SchemeChoice choice = SchemeChoice::Neither;
      try {
        std::string name_space, key;
        signal >> name_space >> key;
        if (name_space != kNamespace || key != kKey) return;
        choice = decode_scheme(signal);
      } catch (const sdbus::Error&) {
        return;  // a body that is not (namespace, key, value)
      }
      if (choice != SchemeChoice::Neither) apply(choice);
    });
    portal->finishRegistration();
    // Returns, by an exception, when the connection to the bus is lost.
    bus->enterEventLoop();
  } catch (const sdbus::Error&) {
  }
}

}  // namespace

SchemeChoice read_colour_scheme(std::chrono::milliseconds limit) {
  // Connecting alone can wait far longer than the call timeout on a bus that
  // accepts the connection and never answers, so the read runs on a thread
  // of its own that is abandoned at the deadline.
  struct Result {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<SchemeChoice> choice;
  };
  auto result = std::make_shared<Result>();
  try {
    std::thread([result, limit] {
      const SchemeChoice choice = read_once(limit);
      std::lock_guard lock(result->mutex);
      result->choice = choice;
      result->arrived.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return SchemeChoice::Neither;
  }
  std::unique_lock lock(result->mutex);
  result->arrived.wait_for(lock, limit, [&] { return result->choice.has_value(); });
  return result->choice.value_or(SchemeChoice::Neither);
}

void start_colour_scheme_follower(std::function<void(SchemeChoice)> apply) {
  try {
    std::thread([apply = std::move(apply)] { follow(apply); }).detach();
  } catch (const std::system_error&) {
    // Without the thread the window keeps the look it has.
  }
}

}  // namespace tuckfold::platform
