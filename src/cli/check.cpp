#include <cstdio>

#include "commands.hpp"
#include "tkfd/container.hpp"

namespace tkfd_cli {

namespace {

// What checking one file comes to: the verdict's text, or the i/o failure's
// when there is no verdict.
struct CheckLine {
  std::string text;
  bool conformant = false;
  bool failed = true;
};

CheckLine check_line(const std::string& path) {
  auto file = tkfd::File::open_read(path);
  if (!file) return {file.error().message()};
  auto verdict = tkfd::check_conformance(std::move(*file), tkfd::kAppMetadataLimit);
  if (!verdict) return {verdict.error().message()};
  return {verdict->text(), verdict->is_conformant(), false};
}

}  // namespace

int check(const std::vector<std::string>& args) {
  if (args.empty()) return kUsageError;
  bool all = true;
  for (const auto& path : args) {
    const CheckLine line = check_line(path);
    all = all && line.conformant;
    // A verdict is the answer; a file that could not be checked is a failure.
    FILE* to = line.failed ? stderr : stdout;
    if (args.size() == 1) std::fprintf(to, "%s\n", line.text.c_str());
    else std::fprintf(to, "%s: %s\n", path.c_str(), line.text.c_str());
  }
  return all ? kSuccess : kFailure;
}

}  // namespace tkfd_cli
