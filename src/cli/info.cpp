#include <cstdio>

#include "commands.hpp"
#include "lib/document.hpp"
#include "lib/format_size.hpp"
#include "lib/opens_with.hpp"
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
  std::printf("%.*s\n", static_cast<int>(name.view().size()), name.view().data());
  std::printf("%s\n", tuckfold::format_size(payload.size).c_str());
  if (payload.opens_with) std::printf("Opens with %s\n", payload.opens_with->c_str());
  if (payload.unreadable_reason) std::printf("Cannot be opened here: %s\n", payload.unreadable_reason->c_str());
  if (tkfd::has_hidden_characters(payload.name)) {
    std::puts("The payload's name holds invisible or unusual spacing characters; its real name is shown escaped.");
  }
  if (payload.executable) {
    std::puts("The payload is an executable file; the extracted copy will not be executable.");
  }
  if (document.origin_marked) std::puts("This container arrived from elsewhere, and the payload will carry that.");
  return kSuccess;
}

}  // namespace tkfd_cli
