#include <algorithm>
#include <cstdio>
#include <optional>
#include <sys/stat.h>

#include "commands.hpp"
#include "signals.hpp"
#include "lib/make_flow.hpp"
#include "tkfd/container.hpp"
#include "tkfd/path_name.hpp"
#include "tkfd/display_text.hpp"
#include "tkfd/make.hpp"
#include "tkfd/writer.hpp"

namespace tkfd_cli {

namespace {

int not_made(const std::string& why) {
  std::fprintf(stderr, "Not made: %s\n", why.c_str());
  return kFailure;
}

constexpr char kStopped[] = "Not made: stopped by a signal; nothing was written.\n";


// The metadata text in `path`. It is read no further than the writer's own
// allowance: a text that long is refused for its size whatever payload.file
// becomes, so a huge file costs nothing.
tkfd::Result<std::string> metadata_text(const std::string& path) {
  TKFD_ASSIGN_OR_RETURN(tkfd::File file, tkfd::File::open_read(path));
  std::string text;
  char buffer[65536];
  while (text.size() <= tkfd::kWriterMetadataLimit) {
    const size_t room = static_cast<size_t>(tkfd::kWriterMetadataLimit + 1 - text.size());
    TKFD_ASSIGN_OR_RETURN(const size_t n, file.read_some(buffer, std::min(room, sizeof buffer)));
    if (n == 0) return text;
    text.append(buffer, n);
  }
  uint64_t size = text.size();
  struct stat st;
  if (::fstat(file.fd(), &st) == 0) size = std::max<uint64_t>(size, static_cast<uint64_t>(st.st_size));
  return tkfd::ContainerError(tkfd::limitation::MetadataTooLarge{tkfd::kAppMetadataLimit, size});
}

struct NewArguments {
  std::string payload;
  std::optional<std::string> output;
  std::optional<std::string> metadata;
  bool force = false;
};

// PAYLOAD [-o OUT] [--metadata TEXTFILE] [--force], options in any order;
// "--" ends the options so that a payload may be named like one.
std::optional<NewArguments> parse(const std::vector<std::string>& args) {
  NewArguments parsed;
  std::optional<std::string> payload;
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "-o" || a == "--output" || a == "--metadata")) {
      if (i + 1 >= args.size()) return std::nullopt;
      auto& slot = a == "--metadata" ? parsed.metadata : parsed.output;
      if (slot) return std::nullopt;
      slot = args[++i];
    } else if (options && (a == "-f" || a == "--force")) {
      parsed.force = true;
    } else if (options && a.size() > 1 && a[0] == '-') {
      return std::nullopt;
    } else {
      if (payload) return std::nullopt;
      payload = a;
    }
  }
  if (!payload) return std::nullopt;
  parsed.payload = *payload;
  return parsed;
}

}  // namespace

int make_new(const std::vector<std::string>& args) {
  const std::optional<NewArguments> parsed = parse(args);
  if (!parsed) return kUsageError;
  const StopWriteOnSignals stop(kStopped);

  std::optional<std::string> text;
  if (parsed->metadata) {
    auto read = metadata_text(*parsed->metadata);
    if (!read) return not_made(read.error().message());
    text = std::move(*read);
  }
  // Without a name the payload is refused for it before the output matters.
  const std::string output = parsed->output.value_or(tkfd::container_name_for(parsed->payload).value_or(""));
  const auto made = tkfd::make_container(parsed->payload, text, output, parsed->force, {}, stop.request());
  if (made && made->stopped) {
    std::fputs(kStopped, stderr);
    return kFailure;
  }
  const tuckfold::StatusLine status = tuckfold::make_status(made);
  if (status.is_error) std::fprintf(stderr, "%s\n", status.text.c_str());
  if (status.is_error) return kFailure;
  // ZIP tools unpack names in their composed form, so that is the one stored.
  const auto on_disk = tkfd::last_component(parsed->payload);
  if (on_disk && tkfd::stored_payload_name(*on_disk) != *on_disk) {
    std::printf("The payload is stored as %s, the composed (NFC) form of its file name %s.\n",
                tkfd::quoted(tkfd::stored_payload_name(*on_disk)).c_str(), tkfd::quoted(*on_disk).c_str());
  }
  return kSuccess;
}

}  // namespace tkfd_cli
