/*
 * Asks the portal first and zenity only when the portal is unavailable, and decodes the file URI a
 * portal answers with into a plain path; zenity prints a path, so its answer skips the decoder.
 */
#include "platform/file_chooser.hpp"

namespace tuckfold::platform {

ChooserAnswer choose_file(const ChooserRequest& request) {
  ChooserAnswer answer = portal_choose_file(request);
  // A cancelled portal dialog counts as an answer, so it is returned as it is and the user does
  // not get a second dialog.
  if (std::holds_alternative<ChooserUnavailable>(answer)) answer = zenity_choose_file(request);
  return answer;
}

std::optional<std::string> path_from_file_uri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size()) return std::nullopt;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    const char c = uri[i];
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != kScheme[i]) return std::nullopt;
  }
  uri.remove_prefix(kScheme.size());
  // Only this machine's files: no host, or "localhost".
  const size_t path_start = uri.find('/');
  if (path_start == std::string_view::npos) return std::nullopt;
  const std::string_view host = uri.substr(0, path_start);
  if (!host.empty() && host != "localhost") return std::nullopt;
  uri.remove_prefix(path_start);
  if (uri.find('#') != std::string_view::npos) return std::nullopt;

  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string path;
  path.reserve(uri.size());
  for (size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] != '%') {
      path += uri[i];
      continue;
    }
    // Both digits must be there: in "/%41" i is 1 and the size 4, so index 3 holds the last digit,
    // while "/%4" is refused.
    if (i + 2 >= uri.size()) return std::nullopt;
    const int high = hex(uri[i + 1]), low = hex(uri[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char byte = static_cast<char>(high * 16 + low);
    if (byte == '\0') return std::nullopt;  // no path holds one
    path += byte;
    i += 2;
  }
  return path;
}

}  // namespace tuckfold::platform
