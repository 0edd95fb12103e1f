// Strings: basic, literal and multi-line, with their escapes.
#include "parser.hpp"
#include "tomledit/utf8.hpp"

namespace tomledit::detail {

namespace {


}  // namespace

void Parser::escape(std::string& out, bool multiline) {
  // Entered with `i` on the backslash, which is kept for the error spans. On return `i` is past
  // the whole escape, so the string loops can simply carry on.
  std::size_t start = i;
  ++i;  // backslash
  if (at_end()) fail(start, 1, "unterminated string");
  char e = s[i];
  switch (e) {
    case 'b': out += '\b'; ++i; return;
    case 't': out += '\t'; ++i; return;
    case 'n': out += '\n'; ++i; return;
    case 'f': out += '\f'; ++i; return;
    case 'r': out += '\r'; ++i; return;
    case '"': out += '"'; ++i; return;
    case '\\': out += '\\'; ++i; return;
    case 'u':
    case 'U': {
      int digits = e == 'u' ? 4 : 8;
      ++i;
      std::uint32_t cp = 0;
      for (int k = 0; k < digits; ++k) {
        char h = peek();
        int v;
        if (is_digit(h)) v = h - '0';
        else if (h >= 'a' && h <= 'f') v = h - 'a' + 10;
        else if (h >= 'A' && h <= 'F') v = h - 'A' + 10;
        else fail(start, i - start + 1, std::string("invalid unicode escape, expected ") + (digits == 4 ? "4" : "8") + " hex digits");
        cp = cp * 16 + static_cast<std::uint32_t>(v);
        ++i;
      }
      // Surrogates have no UTF-8 form, so they are refused even when written as a pair of escapes.
      if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        fail(start, i - start, "unicode escape is not a Unicode scalar value");
      append_utf8(out, static_cast<char32_t>(cp));
      return;
    }
    default: break;
  }
  // In a single-line string these characters fall through to the invalid escape error below.
  if (multiline && (e == ' ' || e == '\t' || e == '\n' || e == '\r')) {
    // A backslash ending a line drops the line end and the blanks after it.
    skip_ws();
    if (!newline()) fail(start, 1, "invalid escape: only whitespace up to the line end may follow a line-ending backslash");
    // Blank lines are dropped too, together with the indent of the next line with content: `a\`,
    // an empty line and `  b` give `ab`.
    for (;;) {
      skip_ws();
      if (!newline()) break;
    }
    return;
  }
  // The span takes in the whole character after the backslash, so a multi-byte one is not cut in
  // the middle.
  std::size_t len = utf8_length(s, i);
  fail(start, 1 + (len ? len : 1), "invalid escape sequence, expected \\b \\t \\n \\f \\r \\\" \\\\ \\uXXXX or \\UXXXXXXXX");
}

std::string Parser::basic_string() {
  std::size_t start = i;
  ++i;
  std::string out;
  for (;;) {
    // Plain characters are copied as one run. The loop stops only at a quote, a backslash, a
    // control character or the end, and each of these is settled below before the next run starts.
    std::size_t run = i;
    while (i < n) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == '"' || c == '\\' || is_control(c)) break;
      ++i;
    }
    out.append(s.data() + run, i - run);
    if (at_end()) fail(start, 1, "unterminated string, expected `\"`");
    char c = s[i];
    if (c == '"') {
      ++i;
      return out;
    }
    if (c == '\\') {
      escape(out, false);
      continue;
    }
    // Tested ahead of the general control character error, because a line end here usually means a
    // forgotten closing quote.
    if (c == '\n' || c == '\r') fail(i, 1, "unterminated string: basic strings end on their line (use \"\"\" for multi-line)");
    fail(i, 1, "control characters must be escaped in strings");
  }
}

std::string Parser::literal_string() {
  std::size_t start = i;
  ++i;
  // Nothing is escaped in a literal string, so the content is a single stretch of the input and
  // can be copied in one go.
  std::size_t run = i;
  while (i < n && s[i] != '\'') {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\n' || c == '\r') fail(i, 1, "unterminated literal string: it ends on its line (use ''' for multi-line)");
    if (is_control(c)) fail(i, 1, "control characters are not allowed in literal strings");
    ++i;
  }
  if (at_end()) fail(start, 1, "unterminated literal string, expected `'`");
  std::string out(text(run, i));
  ++i;
  return out;
}

// Multi-line strings: `q` is the quote character. Up to two quotes may sit
// right before the closing three, and belong to the content.
std::string Parser::multiline_string(char q) {
  // The caller has already seen all three opening quotes, so they are skipped unchecked.
  std::size_t start = i;
  i += 3;
  std::string out;
  newline();  // a line end right after the opening quotes is not content
  for (;;) {
    std::size_t run = i;
    while (i < n) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      // A backslash ends the run only between double quotes. In the literal form it is ordinary
      // content, and the escape branch below is never reached.
      if (c == static_cast<unsigned char>(q) || (q == '"' && c == '\\') || is_control(c)) break;
      ++i;
    }
    out.append(s.data() + run, i - run);
    if (at_end()) fail(start, 3, q == '"' ? "unterminated multi-line string, expected `\"\"\"`" : "unterminated multi-line literal string, expected `'''`");
    char c = s[i];
    if (c == q) {
      std::size_t quotes = 0;
      while (i + quotes < n && s[i + quotes] == q) ++quotes;
      // One or two quotes cannot close the string, so they are content and reading goes on.
      if (quotes < 3) {
        out.append(quotes, q);
        i += quotes;
        continue;
      }
      // Five is the most that can close: `"""a"""""` holds `a""`. With six or more, the error
      // points at the sixth quote and those after it.
      if (quotes > 5) fail(i + 5, quotes - 5, "too many quotes at the end of a multi-line string");
      out.append(quotes - 3, q);
      i += quotes;
      return out;
    }
    if (c == '\\') {
      escape(out, true);
      continue;
    }
    if (c == '\n') {
      out += '\n';
      newline();
      continue;
    }
    // A CRLF becomes a single `\n` in the content, so the value does not depend on the line ends
    // of the text. The written form survives in the repr_ that value() sets.
    if (c == '\r') {
      newline();  // refuses a bare CR
      out += '\n';
      continue;
    }
    fail(i, 1, "control characters must be escaped in strings");
  }
}

}  // namespace tomledit::detail
