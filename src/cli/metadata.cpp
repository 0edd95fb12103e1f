/*
 * Reads one container's metadata, up to the application's limit, and copies it to standard output.
 * Errors go to standard error before any output is written.
 */
#include <cstdio>

#include "commands.hpp"
#include "tkfd/container.hpp"

namespace tkfd_cli {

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
  // Written by length and without an added newline, so a redirected copy matches the text.
  std::fwrite(text.data(), 1, text.size(), stdout);
  return kSuccess;
}

}  // namespace tkfd_cli
