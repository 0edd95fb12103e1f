#include <cstdio>

#include "commands.hpp"
#include "tkfd/container.hpp"

namespace tkfd_cli {

namespace {

// The verdict's text, or the i/o failure's when there is no verdict.
std::string verdict_line(const std::string& path, bool& conformant, bool& failed) {
  conformant = false;
  failed = true;
  auto file = tkfd::File::open_read(path);
  if (!file) return file.error().message();
  auto verdict = tkfd::check_conformance(std::move(*file), tkfd::kAppMetadataLimit);
  if (!verdict) return verdict.error().message();
  failed = false;
  conformant = verdict->is_conformant();
  return verdict->text();
}

}  // namespace

int check(const std::vector<std::string>& args) {
  if (args.empty()) return kUsageError;
  bool all = true;
  for (const auto& path : args) {
    bool conformant, failed;
    std::string text = verdict_line(path, conformant, failed);
    all = all && conformant;
    // A verdict is the answer; a file that could not be checked is a failure.
    FILE* to = failed ? stderr : stdout;
    if (args.size() == 1) std::fprintf(to, "%s\n", text.c_str());
    else std::fprintf(to, "%s: %s\n", path.c_str(), text.c_str());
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
