#include <cstdio>

#include "commands.hpp"
#include "tkfd/container.hpp"

namespace tkfd_cli {

namespace {

// The verdict's text, or the i/o failure's when there is no verdict.
std::string verdict_line(const std::string& path, bool& conformant) {
  conformant = false;
  auto file = tkfd::File::open_read(path);
  if (!file) return file.error().message();
  auto verdict = tkfd::check_conformance(std::move(*file), tkfd::kAppMetadataLimit);
  if (!verdict) return verdict.error().message();
  conformant = verdict->is_conformant();
  return verdict->text();
}

}  // namespace

int check(const std::vector<std::string>& args) {
  if (args.empty()) return kUsageError;
  bool all = true;
  for (const auto& path : args) {
    bool conformant;
    std::string text = verdict_line(path, conformant);
    all = all && conformant;
    if (args.size() == 1) std::printf("%s\n", text.c_str());
    else std::printf("%s: %s\n", path.c_str(), text.c_str());
  }
  return all ? kSuccess : kFailure;
}

int metadata(const std::vector<std::string>& args) {
  if (args.size() != 1) return kUsageError;
  auto file = tkfd::File::open_read(args[0]);
  if (!file) {
    std::fprintf(stderr, "%s\n", file.error().message().c_str());
    return kFailure;
  }
  auto document = tkfd::read_metadata(std::move(*file), tkfd::kAppMetadataLimit);
  if (!document) {
    std::fprintf(stderr, "%s\n", document.error().message().c_str());
    return kFailure;
  }
  // An untouched document renders as exactly the stored bytes.
  const std::string text = tkfd::render_metadata(*document);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return kSuccess;
}

}  // namespace tkfd_cli
