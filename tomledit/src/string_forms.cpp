// Strings edited in the form they are written in: a multi-line string keeps
// its quotes and, where it can, the source of what did not change; a line
// break turns a one-line string into a multi-line one.
//
// Every text made here is parsed back before it is used, so a splice that
// would read differently (quotes meeting across the seam, a line-ending
// backslash swallowing new blanks) falls back to writing the whole string.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tomledit/tomledit.hpp"

namespace tomledit {

namespace {

constexpr std::size_t kDelimiter = 3;  // """ or '''

bool is_multi_line(StringForm form) { return form == StringForm::MultiLineBasic || form == StringForm::MultiLineLiteral; }

// A stretch of a multi-line string's body and the characters it reads as:
// one source byte, an escape, a CRLF line end, or a line-ending backslash
// with the blanks it drops (which reads as nothing).
struct Piece {
  std::size_t src_end;
  std::size_t out_begin;
  std::size_t out_end;
};

std::size_t utf8_size(unsigned long cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

unsigned long hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned long>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned long>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned long>(c - 'A' + 10);
  return 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The pieces of `body`, a body that parsed. Each starts where the one before
// it ends.
std::vector<Piece> pieces_of(std::string_view body, bool basic) {
  std::vector<Piece> pieces;
  pieces.reserve(body.size());
  std::size_t i = 0, out = 0;
  auto add = [&](std::size_t src_len, std::size_t out_len) {
    i += src_len;
    pieces.push_back({i, out, out + out_len});
    out += out_len;
  };
  while (i < body.size()) {
    const char c = body[i];
    if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
      add(2, 1);
    } else if (basic && c == '\\' && i + 1 < body.size()) {
      const char e = body[i + 1];
      if (e == 'u' || e == 'U') {
        const std::size_t digits = e == 'u' ? 4 : 8;
        unsigned long cp = 0;
        for (std::size_t d = 0; d < digits && i + 2 + d < body.size(); ++d) cp = cp * 16 + hex_value(body[i + 2 + d]);
        add(2 + digits, utf8_size(cp));
      } else if (is_blank(e) || e == '\n' || e == '\r') {
        std::size_t j = i + 1;
        while (j < body.size() && (is_blank(body[j]) || body[j] == '\n' || body[j] == '\r')) ++j;
        add(j - i, 0);
      } else {
        add(2, 1);
      }
    } else {
      add(1, 1);
    }
  }
  return pieces;
}

// `text` as the body of a multi-line basic string, appended to `out`; the
// closing quotes follow when `at_end`.
void append_basic_body(std::string& out, std::string_view text, bool at_end) {
  static const char hex[] = "0123456789ABCDEF";
  for (std::size_t k = 0; k < text.size(); ++k) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += '\n'; break;
      case '\t': out += '\t'; break;
      case '\r': out += "\\r"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '"': {
        // Three quotes in a row would end the string; so would a quote
        // right before the closing ones, read by a strict reader.
        const bool third = out.size() >= 2 && out.ends_with("\"\"");
        out += third || (at_end && k + 1 == text.size()) ? "\\\"" : "\"";
        break;
      }
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

// Whether `text` can stand between ''' as it is.
bool literal_can_hold(std::string_view text) {
  if (text.find("'''") != std::string_view::npos) return false;
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) return false;
  }
  return true;
}

// `written` parsed as one string value holding exactly `text`.
std::optional<Value> reads_as(const std::string& written, std::string_view text) {
  std::optional<Value> value = parse_value(written);
  if (!value || !value->as_string() || *value->as_string() != text || value->repr() != std::string_view(written))
    return std::nullopt;
  return value;
}

// The whole of `text` as a multi-line string of `form`.
std::optional<Value> whole(std::string_view text, StringForm form, bool line_after_open) {
  const bool basic = form == StringForm::MultiLineBasic;
  if (!basic && !literal_can_hold(text)) return std::nullopt;
  const std::string_view quotes = basic ? "\"\"\"" : "'''";
  std::string written(quotes);
  // A line end right after the opening quotes is not part of the string.
  if (line_after_open || text.starts_with('\n')) written += '\n';
  if (basic) append_basic_body(written, text, true);
  else written += text;
  written += quotes;
  return reads_as(written, text);
}

// `text` in place of `old` in the multi-line string written `repr`: the
// source of the common start and end of the two is kept as written.
std::optional<Value> spliced(std::string_view repr, std::string_view old, std::string_view text, StringForm form) {
  const bool basic = form == StringForm::MultiLineBasic;
  std::size_t open = kDelimiter;
  if (repr.substr(open).starts_with("\r\n")) open += 2;
  else if (repr.substr(open).starts_with('\n')) open += 1;
  // Quotes right before the closing three belong to the string.
  const std::string_view body = repr.substr(open, repr.size() - open - kDelimiter);
  const std::vector<Piece> pieces = pieces_of(body, basic);
  if (pieces.empty() ? !old.empty() : pieces.back().out_end != old.size()) return std::nullopt;

  std::size_t same_start = 0;
  while (same_start < old.size() && same_start < text.size() && old[same_start] == text[same_start]) ++same_start;
  std::size_t same_end = 0;
  while (same_end < old.size() - same_start && same_end < text.size() - same_start &&
         old[old.size() - 1 - same_end] == text[text.size() - 1 - same_end])
    ++same_end;

  // Kept before: whole pieces that read as no more than the common start,
  // without blanks dropped at their end (new text there would be dropped).
  std::size_t keep_src = 0, keep_out = 0;
  for (const Piece& p : pieces) {
    if (p.out_end > same_start) break;
    if (p.out_end > p.out_begin) {
      keep_src = p.src_end;
      keep_out = p.out_end;
    }
  }
  // Kept after: the pieces from the first that begins within the common end.
  const std::size_t tail_from = old.size() - same_end;
  std::size_t tail_src = body.size(), tail_out = old.size();
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (pieces[k].out_begin >= tail_from) {
      tail_src = k == 0 ? 0 : pieces[k - 1].src_end;
      tail_out = pieces[k].out_begin;
      break;
    }
  }
  if (tail_src < keep_src || tail_out < keep_out) return std::nullopt;

  const std::string_view middle = text.substr(keep_out, text.size() - (old.size() - tail_out) - keep_out);
  std::string written(repr.substr(0, open));
  written += body.substr(0, keep_src);
  if (basic) append_basic_body(written, middle, tail_src == body.size());
  else if (literal_can_hold(middle)) written += middle;
  else return std::nullopt;
  written += body.substr(tail_src);
  written += repr.substr(repr.size() - kDelimiter);
  return reads_as(written, text);
}

}  // namespace

std::optional<StringForm> Value::string_form() const {
  if (kind() != ValueKind::String) return std::nullopt;
  const std::optional<std::string_view> written = repr();
  if (!written) return StringForm::Basic;
  if (written->starts_with("\"\"\"")) return StringForm::MultiLineBasic;
  if (written->starts_with("'''")) return StringForm::MultiLineLiteral;
  if (written->starts_with('\'')) return StringForm::Literal;
  return StringForm::Basic;
}

void Value::set_string_keeping_form(std::string text) {
  const std::optional<StringForm> form = string_form();
  const std::optional<std::string_view> written = repr();
  std::optional<Value> made;
  if (form && is_multi_line(*form)) {
    const std::string_view after_open = written ? written->substr(kDelimiter) : std::string_view();
    const bool line_after_open = after_open.starts_with('\n') || after_open.starts_with("\r\n");
    if (written && as_string()) made = spliced(*written, *as_string(), text, *form);
    if (!made) made = whole(text, *form, line_after_open);
    if (!made) made = whole(text, StringForm::MultiLineBasic, line_after_open);
  } else if (text.find('\n') != std::string::npos) {
    made = whole(text, StringForm::MultiLineBasic, false);
  }
  replace_keep_decor(made ? std::move(*made) : Value::string(std::move(text)));
}

}  // namespace tomledit
