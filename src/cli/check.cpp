#include <cstdio>

#include "commands.hpp"
#include "tkfd/container.hpp"
#include "tkfd/display_text.hpp"

namespace tkfd_cli {

namespace {

// What checking one file comes to: the verdict's text, or the i/o failure's
// when there is no verdict, and the kind of answer for scripts.
struct CheckLine {
  std::string text;
  const char* kind = "io_error";
  bool conformant = false;
  bool failed = true;
};

const char* verdict_kind(const tkfd::Verdict& verdict) {
  const tkfd::Verdict::Value& v = verdict.value();
  if (std::holds_alternative<tkfd::verdict::Conformant>(v)) return "conformant";
  if (std::holds_alternative<tkfd::verdict::NotConformant>(v)) return "not_conformant";
  if (std::holds_alternative<tkfd::verdict::CannotEstablish>(v)) return "cannot_establish";
  return "unsupported_version";
}

// The kind of a failure that left no verdict.
const char* error_kind(const tkfd::ContainerError& error) {
  if (error.nonconformity()) return "not_conformant";
  if (error.limitation()) return "cannot_establish";
  return "io_error";
}

// The full verdict reads the data of the metadata and the payload as well;
// `structure_only` gives the verdict of the records and metadata alone.
CheckLine check_line(const std::string& path, bool structure_only) {
  auto file = tkfd::File::open_read(path);
  if (!file) return {file.error().message(), error_kind(file.error())};
  auto verdict = structure_only ? tkfd::check_conformance(std::move(*file), tkfd::kAppMetadataLimit)
                                : tkfd::check_conformance_with_data(std::move(*file), tkfd::kAppMetadataLimit);
  if (!verdict) return {verdict.error().message(), error_kind(verdict.error())};
  return {verdict->text(), verdict_kind(*verdict), verdict->is_conformant(), false};
}

// A JSON string: quotes, backslashes and control characters escaped; the
// text is valid UTF-8 already.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace

int check(const std::vector<std::string>& args) {
  bool json = false;
  bool structure_only = false;
  std::vector<std::string> paths;
  bool options = true;
  for (const auto& a : args) {
    if (options && a == "--") options = false;
    else if (options && a == "--json") json = true;
    else if (options && a == "--structure") structure_only = true;
    else paths.push_back(a);
  }
  if (paths.empty()) return kUsageError;
  bool all = true;
  for (const auto& path : paths) {
    const CheckLine line = check_line(path, structure_only);
    all = all && line.conformant;
    if (json) {
      // Every answer is a line of the stream, failures included, so that a
      // script reads one object per file in the order given.
      std::printf("{\"file\":%s,\"verdict\":\"%s\",\"checked\":\"%s\",\"message\":%s}\n",
                  json_string(tkfd::lossy_utf8(path)).c_str(), line.kind, structure_only ? "structure" : "data",
                  json_string(line.text).c_str());
      continue;
    }
    // A verdict is the answer; a file that could not be checked is a failure.
    FILE* to = line.failed ? stderr : stdout;
    if (paths.size() == 1) std::fprintf(to, "%s\n", line.text.c_str());
    // Shown as names are, so that a file name cannot forge a verdict line.
    else std::fprintf(to, "%s: %s\n", tkfd::shown_path(path).c_str(), line.text.c_str());
  }
  return all ? kSuccess : kFailure;
}

}  // namespace tkfd_cli
