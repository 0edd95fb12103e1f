#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "commands.hpp"
#include "tkfd/container.hpp"
#include "tkfd/save.hpp"

namespace tkfd_cli {

namespace {

int not_saved(const std::string& why) {
  std::printf("Not saved: %s\n", why.c_str());
  return kFailure;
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

  tkfd::MetadataChange change = tkfd::metadata_change::Unchanged{};
  if (metadata_file) {
    std::ifstream in(*metadata_file, std::ios::binary);
    if (!in) return not_saved(tkfd::ContainerError(tkfd::IoError::from_errno(errno)).message());
    std::ostringstream text;
    text << in.rdbuf();
    // The same text as the container already holds is no change at all.
    auto current = tkfd::File::open_read(path);
    auto stored = current ? tkfd::read_metadata(std::move(*current), tkfd::kAppMetadataLimit)
                          : tkfd::Result<tkfd::MetadataDocument>(std::move(current).error());
    if (!stored || tkfd::render_metadata(*stored) != text.str()) change = tkfd::metadata_change::Text{text.str()};
  }
  if (std::holds_alternative<tkfd::metadata_change::Unchanged>(change) && !payload_file) {
    std::printf("Nothing had changed, so nothing was written.\n");
    return kSuccess;
  }

  auto report = tkfd::save_container(path, change, payload_file);
  if (!report) return not_saved(report.error().message());
  if (!report->saved()) {
    std::printf("Not saved. What was written did not read back conformant: %s\n",
                report->read_back_failure->text().c_str());
    return kFailure;
  }
  std::printf("Saved.\n");
  return kSuccess;
}

}  // namespace tkfd_cli
