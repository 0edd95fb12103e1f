#include <algorithm>
#include <cstdio>
#include <optional>

#include "commands.hpp"
#include "signals.hpp"
#include "lib/save_flow.hpp"
#include "tkfd/container.hpp"
#include "tkfd/display_text.hpp"

namespace tkfd_cli {

namespace {

int not_saved(const std::string& why) {
  std::fprintf(stderr, "Not saved: %s\n", why.c_str());
  return kFailure;
}

constexpr char kStopped[] = "Not saved: stopped by a signal; the file is as it was.\n";


// The metadata text in `path`, read no further than one byte past the limit
// that the saved container's read-back applies, so that a huge file costs
// nothing. Fills `why` instead when it cannot be used.
std::optional<std::string> metadata_text(const std::string& path, std::string& why) {
  auto file = tkfd::File::open_read(path);
  if (!file) {
    why = file.error().message();
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  while (text.size() <= tkfd::kAppMetadataLimit) {
    const size_t room = static_cast<size_t>(tkfd::kAppMetadataLimit + 1 - text.size());
    auto n = file->read_some(buffer, std::min(room, sizeof buffer));
    if (!n) {
      why = n.error().message();
      return std::nullopt;
    }
    if (*n == 0) return text;
    text.append(buffer, *n);
  }
  why = tkfd::shown_path(path) + " holds more than " + std::to_string(tkfd::kAppMetadataLimit) +
        " bytes, the limit for a container's metadata (SPEC 6)";
  return std::nullopt;
}

}  // namespace

int save(const std::vector<std::string>& args) {
  if (args.empty()) return kUsageError;
  const std::string& path = args[0];
  std::optional<std::string> metadata_file, payload_file;
  for (size_t i = 1; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return kUsageError;
    if (args[i] == "--metadata" && !metadata_file) metadata_file = args[i + 1];
    else if (args[i] == "--payload" && !payload_file) payload_file = args[i + 1];
    else return kUsageError;
  }
  const StopWriteOnSignals stop(kStopped);

  std::optional<std::string> text;
  if (metadata_file) {
    std::string why;
    text = metadata_text(*metadata_file, why);
    if (!text) return not_saved(why);
  }
  // The window's save decides the same way what counts as a change.
  const auto outcome = tuckfold::save_metadata_text(path, text, payload_file, stop.request());
  if (outcome && std::holds_alternative<tuckfold::save_outcome::Stopped>(*outcome)) {
    std::fputs(kStopped, stderr);
    return kFailure;
  }
  const tuckfold::StatusLine status = tuckfold::save_status(outcome);
  std::fprintf(status.is_error ? stderr : stdout, "%s\n", status.text.c_str());
  return status.is_error ? kFailure : kSuccess;
}

}  // namespace tkfd_cli
