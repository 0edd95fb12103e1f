/*
 * Prints a container's payload name, escaped for display, then the lines that describe the
 * payload. A document without a payload prints its check result to standard error instead and
 * fails.
 */
#include <cstdio>

#include "commands.hpp"
#include "lib/document.hpp"
#include "lib/opens_with.hpp"
#include "lib/payload_lines.hpp"
#include "tkfd/display_text.hpp"

namespace tkfd_cli {

// What the window's payload panel shows, one line each.
int info(const std::vector<std::string>& args) {
  if (args.size() != 1) return kUsageError;
  const tuckfold::Document document = tuckfold::open_document(args[0], tuckfold::default_application_name);
  if (!document.payload) {
    std::fprintf(stderr, "%s\n", tuckfold::check_line(document.check).c_str());
    return kFailure;
  }
  const tuckfold::PayloadDescription& payload = *document.payload;
  const auto name = tkfd::escape_name_for_display(payload.name);
  // The precision limits the print to the view's own length, so no terminating null is needed;
  // printf takes it as an int.
  std::printf("%.*s\n", static_cast<int>(name.view().size()), name.view().data());
  for (const tuckfold::PayloadLine& line : tuckfold::payload_lines(payload, document.origin_marked)) {
    std::printf("%s\n", line.text.c_str());
  }
  return kSuccess;
}

}  // namespace tkfd_cli
