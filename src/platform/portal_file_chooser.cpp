// The desktop portal's FileChooser: a method call that returns at once with a
// request object, and the user's answer later as that object's Response.
#include <poll.h>
#include <time.h>

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <map>
#include <random>

#include "platform/file_chooser.hpp"
#include "platform/portal.hpp"

namespace tuckfold::platform {

namespace {

constexpr const char* kFileChooser = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kRequestPaths = "/org/freedesktop/portal/desktop/request/";
// The call only registers the dialog; the portal answers it at once, or after
// starting itself when the bus activates it.
constexpr std::chrono::seconds kCallTimeout{10};
constexpr uint32_t kGlobPattern = 0;
constexpr uint32_t kResponseSuccess = 0;

using Options = std::map<std::string, sdbus::Variant>;
using Pattern = sdbus::Struct<uint32_t, std::string>;
using Filter = sdbus::Struct<std::string, std::vector<Pattern>>;

// A token unique within this process, so the request object's path is known
// before the call and its answer cannot be missed.
std::string make_token() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  return "tuckfold" + std::to_string(counter.fetch_add(1)) + "_" + std::to_string(random() % 1000000000u);
}

// The portal names the request object after the caller's unique bus name.
std::string request_path(std::string unique_name, const std::string& token) {
  if (!unique_name.empty() && unique_name.front() == ':') unique_name.erase(0, 1);
  for (char& c : unique_name) {
    if (c == '.') c = '_';
  }
  return kRequestPaths + unique_name + "/" + token;
}

Options chooser_options(const ChooserRequest& request, const std::string& token) {
  Options options;
  options["handle_token"] = sdbus::Variant(token);
  if (!request.filters.empty()) {
    std::vector<Filter> filters;
    for (const FileFilter& filter : request.filters) {
      std::vector<Pattern> patterns;
      for (const std::string& pattern : filter.patterns) patterns.push_back(Pattern{kGlobPattern, pattern});
      filters.push_back(Filter{filter.name, std::move(patterns)});
    }
    options["filters"] = sdbus::Variant(filters);
  }
  if (request.folder) {
    // A byte string with its terminating NUL, since a path need not be text.
    std::vector<uint8_t> folder(request.folder->begin(), request.folder->end());
    folder.push_back(0);
    options["current_folder"] = sdbus::Variant(folder);
  }
  if (request.save && request.proposed_name) options["current_name"] = sdbus::Variant(*request.proposed_name);
  return options;
}

std::optional<std::string> chosen_path(sdbus::Signal& response) {
  uint32_t code = 0;
  std::map<std::string, sdbus::Variant> results;
  response >> code >> results;
  if (code != kResponseSuccess) return std::nullopt;
  const auto uris = results.find("uris");
  if (uris == results.end() || !uris->second.containsValueOfType<std::vector<std::string>>()) return std::nullopt;
  const auto list = uris->second.get<std::vector<std::string>>();
  if (list.empty()) return std::nullopt;
  return path_from_file_uri(list.front());
}

uint64_t monotonic_usec() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// Dispatches the connection's messages on this thread until `done`. Throws
// when the connection to the bus is lost.
void serve_until(sdbus::IConnection& bus, const bool& done) {
  while (!done) {
    if (bus.processPendingRequest()) continue;
    const auto poll_data = bus.getEventLoopPollData();
    int timeout_ms = -1;
    if (poll_data.timeout_usec != UINT64_MAX) {
      const uint64_t now = monotonic_usec();
      timeout_ms = poll_data.timeout_usec > now ? static_cast<int>((poll_data.timeout_usec - now + 999) / 1000) : 0;
    }
    pollfd fd{poll_data.fd, poll_data.events, 0};
    ::poll(&fd, 1, timeout_ms);
  }
}

}  // namespace

ChooserAnswer portal_choose_file(const ChooserRequest& request) {
  std::unique_ptr<sdbus::IConnection> bus;
  std::string token, expected_path;
  try {
    bus = sdbus::createSessionBusConnection();
    token = make_token();
    expected_path = request_path(bus->getUniqueName(), token);
  } catch (const sdbus::Error&) {
    return ChooserUnavailable{};  // no session bus
  }

  bool done = false;
  std::optional<std::string> chosen;
  const auto on_response = [&](sdbus::Signal& response) {
    try {
      chosen = chosen_path(response);
    } catch (const sdbus::Error&) {
      chosen.reset();
    }
    done = true;
  };
  std::vector<std::unique_ptr<sdbus::IProxy>> watched;
  const auto watch_request = [&](const std::string& path) {
    auto proxy = sdbus::createProxy(*bus, kPortal, path);
    proxy->registerSignalHandler(kRequest, "Response", on_response);
    proxy->finishRegistration();
    watched.push_back(std::move(proxy));
  };

  sdbus::ObjectPath handle;
  try {
    // Subscribed before the call: a portal may answer before its reply is read.
    watch_request(expected_path);
    // A portal that goes away mid-dialog never answers; that ends the dialog.
    auto daemon = sdbus::createProxy(*bus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    daemon->registerSignalHandler("org.freedesktop.DBus", "NameOwnerChanged", [&](sdbus::Signal& signal) {
      std::string name, old_owner, new_owner;
      try {
        signal >> name >> old_owner >> new_owner;
      } catch (const sdbus::Error&) {
        return;
      }
      if (name == kPortal && new_owner.empty()) done = true;
    });
    daemon->finishRegistration();
    watched.push_back(std::move(daemon));

    auto portal = sdbus::createProxy(*bus, kPortal, kPortalPath);
    auto call = portal->createMethodCall(kFileChooser, request.save ? "SaveFile" : "OpenFile");
    // The chooser stays above the window it belongs to; the window itself
    // stays usable while the chooser is open.
    call << request.parent_window << request.title << chooser_options(request, token);
    auto reply = portal->callMethod(call, kCallTimeout);
    reply >> handle;
  } catch (const sdbus::Error&) {
    return ChooserUnavailable{};  // no portal, or one without a file chooser
  }

  try {
    // Older portals choose the request object's path themselves.
    if (handle != expected_path) watch_request(handle);
    serve_until(*bus, done);
  } catch (const sdbus::Error&) {
    return ChooserCancelled{};  // the bus went away mid-dialog
  }
  if (!chosen) return ChooserCancelled{};
  return ChosenPath{std::move(*chosen)};
}

}  // namespace tuckfold::platform
