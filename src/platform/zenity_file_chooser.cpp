// zenity's file chooser, for desktops without a portal. It is started with an
// argument vector: the proposed name comes from a container and never meets
// a shell.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "lib/run_program.hpp"
#include "platform/file_chooser.hpp"

namespace tuckfold::platform {

namespace {

// zenity prints one path; more than this is not an answer.
constexpr size_t kOutputLimit = 65536;
constexpr int kChosen = 0;
constexpr std::chrono::hours kUserTime{24 * 365};

// The X window named by a portal's "x11:" parent, in decimal; none for any
// other parent, or a number that is not a window's.
std::optional<std::string> x11_window(std::string_view parent) {
  constexpr std::string_view kX11 = "x11:";
  if (!parent.starts_with(kX11)) return std::nullopt;
  parent.remove_prefix(kX11.size());
  uint32_t window = 0;  // X window numbers are 29 bits
  const auto [end, error] = std::from_chars(parent.data(), parent.data() + parent.size(), window, 16);
  if (error != std::errc() || end != parent.data() + parent.size() || parent.empty() || window == 0)
    return std::nullopt;
  return std::to_string(window);
}

std::vector<std::string> zenity_arguments(const ChooserRequest& request) {
  std::vector<std::string> arguments = {"zenity", "--file-selection", "--title=" + request.title};
  // Kept above the window on X11; zenity has no way to attach on Wayland.
  if (const auto window = x11_window(request.parent_window)) arguments.push_back("--attach=" + *window);
  if (request.save) {
    arguments.push_back("--save");
    arguments.push_back("--confirm-overwrite");
  }
  // zenity starts in the folder of --filename, and offers its last part as
  // the name when saving; a trailing slash names the folder alone.
  std::string start;
  if (request.folder) start = *request.folder + "/";
  if (request.save && request.proposed_name) start += *request.proposed_name;
  if (!start.empty()) arguments.push_back("--filename=" + start);
  for (const FileFilter& filter : request.filters) {
    std::string patterns;
    for (const std::string& pattern : filter.patterns) patterns += (patterns.empty() ? "" : " ") + pattern;
    arguments.push_back("--file-filter=" + filter.name + " | " + patterns);
  }
  return arguments;
}

}  // namespace

ChooserAnswer zenity_choose_file(const ChooserRequest& request) {
  RunLimits limits;
  // The user may take as long as they like; the worker waiting here holds nothing.
  limits.timeout = kUserTime;
  limits.capture_bytes = kOutputLimit + 1;
  const ProgramRun run = run_program(zenity_arguments(request), limits);
  if (run.spawn_error) return ChooserUnavailable{};
  std::string output = run.out;
  if (run.exit_status != kChosen || output.size() > kOutputLimit) return ChooserCancelled{};
  if (!output.empty() && output.back() == '\n') output.pop_back();
  if (output.empty()) return ChooserCancelled{};
  return ChosenPath{std::move(output)};
}

}  // namespace tuckfold::platform
