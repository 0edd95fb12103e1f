/*
 * Text rules for the metadata editor: collecting and joining comments for labels, reading typed
 * date-times, and deciding whether a field can hold a text. The functions keep no state of their
 * own.
 */
#include "lib/metadata_text.hpp"

#include "lib/white_space.hpp"

namespace tuckfold {

std::vector<std::string> comment_lines(std::optional<std::string_view> formatting) {
  std::vector<std::string> lines;
  if (!formatting || formatting->find('#') == std::string_view::npos) return lines;
  std::string_view rest = *formatting;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = trim_white_space(rest.substr(0, end));
    // Only lines that begin with "#" count, so "  # a \n\n#b" gives "a" and "b".
    if (line.starts_with('#')) lines.emplace_back(trim_white_space(line.substr(1)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

void join_comments(std::string& into, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (!into.empty()) into += ' ';
    into += line;
  }
}

std::string header_label(std::string_view name, const std::string& comments) {
  std::string label(name);
  if (!comments.empty()) {
    label += "    # ";
    label += comments;
  }
  return label;
}

std::string comment_text(std::string_view comment) { return "# " + std::string(comment); }

std::optional<tomledit::Datetime> parse_typed_datetime(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (auto parsed = tomledit::parse_datetime(trimmed)) return parsed;
  const std::size_t colon = trimmed.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::size_t digits = 0;
  while (digits < colon && trimmed[colon - 1 - digits] >= '0' && trimmed[colon - 1 - digits] <= '9') ++digits;
  // Only a single digit before the first colon is repaired. In "2024-05-01T9:30:00Z" the "T" stops
  // the count at one, and "2024-05-01T" + "0" + "9:30:00Z" is parsed again.
  if (digits != 1) return std::nullopt;
  std::string repaired(trimmed.substr(0, colon - 1));
  repaired += '0';
  repaired += trimmed.substr(colon - 1);
  return tomledit::parse_datetime(repaired);
}

// A NUL is refused first, so `narrow` is not called for such a text.
bool field_can_keep(std::string_view text, WideCharacters& stand_ins) {
  return text.find('\0') == std::string_view::npos && stand_ins.narrow(text).has_value();
}

}  // namespace tuckfold
