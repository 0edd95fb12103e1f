/*
 * Prepares text, names and paths for showing to people, spelling out characters that are
 * invisible, blank or able to reorder their neighbours. Quoted literals are escaped one code point
 * at a time by Unicode category, while names are first decoded into a list, since the fate of a
 * space depends on the characters beside it. Both DisplayText builders scan first and pass the
 * text on as it is when nothing needs escaping. Paths lose their Windows verbatim prefix before
 * going through the name escaping.
 */
#include "tkfd/display_text.hpp"

#include <cstdio>
#include <vector>

#include <utf8proc.h>

#include "text.hpp"

namespace tkfd {

namespace {

// Stricter than the test for names: combining marks and private-use characters fail as well, so
// `quoted` spells out an accent stored apart from its letter. The plain space must pass before the
// switch, whose ZS case would refuse it.
bool is_printable(char32_t c) {
  if (c == U' ') return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME: return false;
    default: return true;
  }
}

// Marks, embeddings, overrides and isolates that affect the order in which nearby characters are
// drawn; a raw U+202E would make what follows read backwards.
bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Characters that draw as nothing, or as blank space that cannot be told
// from other blank space: a name could hide its real end behind them.
bool shows_as_nothing_or_blank(char32_t c) {
  // Drawn blank by every font, though classed as a symbol.
  constexpr char32_t kBraillePatternBlank = 0x2800;
  if (c == kBraillePatternBlank) return true;
  const auto code = static_cast<utf8proc_int32_t>(c);
  // Catches characters whose category looks visible, such as the Hangul filler U+3164, which is
  // classed as a letter.
  if (utf8proc_get_property(code)->ignorable) return true;
  switch (utf8proc_category(code)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP: return true;
    default: return false;
  }
}

void append_code_escape(std::string& out, char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%04X}", static_cast<unsigned>(c));
  out += buf;
}

// `bytes` is a view into the text given to `decode`, which must outlive the list.
struct Decoded {
  char32_t c;
  std::string_view bytes;
};

std::vector<Decoded> decode(std::string_view text) {
  std::vector<Decoded> out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    out.push_back({c, text.substr(start, pos - start)});
  }
  return out;
}

// A space reads as one space only between two characters that are not
// spaces: a run of them, or one at either end, is white space nobody sees.
bool is_lone_inner_space(const std::vector<Decoded>& chars, size_t i) {
  return i > 0 && i + 1 < chars.size() && chars[i - 1].c != U' ' && chars[i + 1].c != U' ';
}

bool must_spell_out(const std::vector<Decoded>& chars, size_t i) {
  const char32_t c = chars[i].c;
  // With two spaces between `a` and `b`, each has a space beside it and both are spelled out; a
  // single one there stays.
  if (c == U' ') return !is_lone_inner_space(chars, i);
  return shows_as_nothing_or_blank(c);
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for_each_code_point(text, [&](char32_t c) {
    switch (c) {
      case U'"': out += "\\\""; return;
      case U'\\': out += "\\\\"; return;
      case U'\t': out += "\\t"; return;
      case U'\r': out += "\\r"; return;
      case U'\n': out += "\\n"; return;
      case U'\0': out += "\\0"; return;
      default: break;
    }
    if (is_printable(c)) {
      append_utf8(out, c);
    } else {
      char buf[24];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    }
  });
  out += '"';
  return out;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for_each_code_point(bytes, [&](char32_t c) { append_utf8(out, c); });
  return out;
}

std::string display_path(std::string_view path) {
  std::string text = lossy_utf8(path);
  constexpr std::string_view kUnc = "\\\\?\\UNC\\";
  constexpr std::string_view kVerbatim = "\\\\?\\";
  // The longer prefix must be tried first, because it begins with the shorter one:
  // \\?\UNC\server\share becomes \\server\share, where the other rule would leave
  // UNC\server\share. \\?\C:\dir becomes C:\dir.
  if (text.starts_with(kUnc)) return "\\\\" + text.substr(kUnc.size());
  if (text.starts_with(kVerbatim)) return text.substr(kVerbatim.size());
  return text;
}

std::string shown_path(std::string_view path) {
  // The escaped form may borrow from the text, which must outlive it.
  const std::string text = display_path(path);
  return escape_name_for_display(text).str();
}

DisplayText escape_for_display(std::string_view text) {
  bool needed = false;
  for_each_code_point(text, [&](char32_t c) { needed = needed || c == U'\\' || is_bidi_control(c); });
  if (!needed) return DisplayText(text);

  std::string out;
  out.reserve(text.size() + 16);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos;
    char32_t c = next_code_point(text, pos);
    if (c == U'\\') {
      out += "\\\\";
    } else if (is_bidi_control(c)) {
      append_code_escape(out, c);
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return DisplayText(std::move(out));
}

DisplayText escape_name_for_display(std::string_view text) {
  const std::vector<Decoded> chars = decode(text);
  bool needed = false;
  for (size_t i = 0; i < chars.size() && !needed; ++i) {
    needed = chars[i].c == U'\\' || must_spell_out(chars, i);
  }
  if (!needed) return DisplayText(text);

  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < chars.size(); ++i) {
    if (chars[i].c == U'\\') {
      out += "\\\\";
    } else if (must_spell_out(chars, i)) {
      append_code_escape(out, chars[i].c);
    } else {
      out.append(chars[i].bytes);
    }
  }
  return DisplayText(std::move(out));
}

bool has_hidden_characters(std::string_view text) {
  const std::vector<Decoded> chars = decode(text);
  for (size_t i = 0; i < chars.size(); ++i) {
    // A backslash does not count here, though it makes `escape_name_for_display` rewrite the name.
    // Empty text gives false, a lone space true.
    if (must_spell_out(chars, i)) return true;
  }
  return false;
}

}  // namespace tkfd
