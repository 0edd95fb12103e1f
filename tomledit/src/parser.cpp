// Reads TOML text into the tree, keeping every byte: each piece of text is
// stored with the key, value or header it belongs to, so that rendering an
// unchanged tree reproduces the input exactly.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "internal.hpp"
#include "tomledit/tomledit.hpp"

namespace tomledit::detail {

namespace {

struct Failure {
  std::size_t pos;
  std::size_t len;
  std::string message;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_bare_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '-';
}
bool is_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

// Length of the UTF-8 sequence at `pos`, or 0 when it is not valid UTF-8
// (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t utf8_length(std::string_view s, std::size_t pos) {
  unsigned char c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) return 1;
  std::size_t len;
  std::uint32_t cp;
  if (c >= 0xc2 && c <= 0xdf) len = 2, cp = c & 0x1f;
  else if (c >= 0xe0 && c <= 0xef) len = 3, cp = c & 0x0f;
  else if (c >= 0xf0 && c <= 0xf4) len = 4, cp = c & 0x07;
  else return 0;
  if (pos + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[pos + k]);
    if ((cc & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3f);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff))) return 0;
  if (cp >= 0xd800 && cp <= 0xdfff) return 0;
  return len;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// A key as read, with where it sits for error messages and the offsets of
// the blanks around it.
struct RawKey {
  Key key;
  std::size_t start;
  std::size_t end;
  std::size_t pre;
  std::size_t post;
};

// Refusal of text nested past kMaxDepth; without it, hostile text could make
// every recursive walk of the tree (rendering, copying, destroying, editors)
// run out of stack.
const std::string& too_deep() {
  static const std::string message = "too deeply nested: more than " + std::to_string(kMaxDepth) +
                                     " levels of tables, arrays and dotted keys";
  return message;
}

std::string quoted_path(const std::vector<RawKey>& keys, std::size_t upto) {
  std::string out;
  for (std::size_t k = 0; k <= upto && k < keys.size(); ++k) {
    if (k) out += '.';
    out += quote_key(keys[k].key.name());
  }
  return out;
}

}  // namespace

// Entry lookup by name for a table while it is being filled: open addressing
// over entry indices, so that big tables do not make duplicate checks
// quadratic. Entries are only appended during parsing, so indices stay valid.
struct KeyIndex {
  std::vector<std::uint32_t> slots;  // entry index + 1, 0 for free
  std::size_t count = 0;

  static std::size_t hash(std::string_view name) { return std::hash<std::string_view>()(name); }

  void rebuild(const std::vector<Entry>& entries) {
    std::size_t cap = 32;
    while (cap < entries.size() * 2 + 2) cap *= 2;
    slots.assign(cap, 0);
    count = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) place(entries[k].key.name(), k);
  }

  void place(std::string_view name, std::size_t index) {
    std::size_t mask = slots.size() - 1;
    std::size_t h = hash(name) & mask;
    while (slots[h]) h = (h + 1) & mask;
    slots[h] = static_cast<std::uint32_t>(index + 1);
    ++count;
  }

  void add(const std::vector<Entry>& entries) {
    if ((count + 1) * 2 > slots.size()) rebuild(entries);
    else place(entries.back().key.name(), entries.size() - 1);
  }

  Entry* find(std::vector<Entry>& entries, std::string_view name) const {
    std::size_t mask = slots.size() - 1;
    for (std::size_t h = hash(name) & mask; slots[h]; h = (h + 1) & mask) {
      Entry& e = entries[slots[h] - 1];
      if (e.key.name() == name) return &e;
    }
    return nullptr;
  }
};

class Parser {
 public:
  // A large bias on the source's reference count lets slices be handed out
  // with a plain counter; the exact count is settled once, when parsing ends.
  static constexpr std::size_t kBias = std::size_t(1) << 48;

  explicit Parser(std::string_view text) : block(TextBlock::make(text)), s(block->data(), text.size()), n(text.size()) {
    doc.source_ = Text::adopt(block, 0, 0);
    owned_slices = n >= kMaxSliced;
    indexes.emplace_back();
    // Last, so that a throw above leaves only the document's reference.
    block->refs.fetch_add(kBias, std::memory_order_relaxed);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  ~Parser() {
    std::size_t drop = kBias - slices;
    if (block->refs.fetch_sub(drop, std::memory_order_acq_rel) == drop) block->destroy();
  }

  static constexpr std::size_t kMaxSliced = UINT32_MAX - 1;
  TextBlock* block;
  std::string_view s;
  std::size_t n;
  std::size_t i = 0;
  std::size_t counter = 1;
  bool newline_seen = false;
  bool owned_slices = false;
  std::size_t slices = 0;
  std::vector<KeyIndex> indexes;
  std::vector<RawKey> line_keys;
  // Level of the table that key/value lines go into: the number of keys of
  // the last header.
  std::size_t section_depth = 0;
  Document doc;

  // s[from, to) as a text of the tree, sharing the source.
  Text slice(std::size_t from, std::size_t to) {
    if (from == to) return Text::empty();
    if (owned_slices) return Text(text(from, to));
    ++slices;
    return Text::adopt(block, static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to - from));
  }

  Entry* find_entry(TableLike& t, std::string_view name) {
    if (t.parse_index_) return indexes[t.parse_index_].find(t.entries_, name);
    for (Entry& e : t.entries_)
      if (e.key.name() == name) return &e;
    return nullptr;
  }

  // Small tables are searched linearly; an index pays off past a few dozen.
  static constexpr std::size_t kIndexFrom = 24;

  Entry& add_entry(TableLike& t, Entry&& e) {
    t.entries_.push_back(std::move(e));
    if (t.parse_index_) {
      indexes[t.parse_index_].add(t.entries_);
    } else if (t.entries_.size() >= kIndexFrom) {
      t.parse_index_ = static_cast<std::uint32_t>(indexes.size());
      indexes.emplace_back().rebuild(t.entries_);
    }
    return t.entries_.back();
  }

  [[noreturn]] void fail(std::size_t pos, std::size_t len, std::string message) {
    throw Failure{pos, len, std::move(message)};
  }

  char peek(std::size_t ahead = 0) const { return i + ahead < n ? s[i + ahead] : '\0'; }
  bool at_end() const { return i >= n; }

  void check_utf8() {
    for (std::size_t p = 0; p < n;) {
      if (static_cast<unsigned char>(s[p]) < 0x80) {
        ++p;
        continue;
      }
      std::size_t len = utf8_length(s, p);
      if (len == 0) fail(p, 1, "invalid UTF-8");
      p += len;
    }
  }

  void skip_ws() {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  }

  void comment() {
    ++i;  // '#'
    while (i < n) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == '\n') return;
      if (c == '\r' && peek(1) == '\n') return;
      if (is_control(c)) fail(i, 1, "control characters are not allowed in comments");
      ++i;
    }
  }

  // Consumes a line end; a CR must be followed by LF.
  bool newline() {
    if (i >= n) return false;
    if (s[i] == '\n') {
      note_newline("\n");
      ++i;
      return true;
    }
    if (s[i] == '\r') {
      if (peek(1) != '\n') fail(i, 1, "carriage return must be followed by a line feed");
      note_newline("\r\n");
      i += 2;
      return true;
    }
    return false;
  }

  void note_newline(const char* nl) {
    if (!newline_seen) {
      newline_seen = true;
      doc.newline_ = nl;
    }
  }

  // Whitespace, comments and line ends between items.
  void skip_trivia() {
    for (;;) {
      skip_ws();
      if (i < n && s[i] == '#') comment();
      if (!newline()) return;
    }
  }

  std::string_view text(std::size_t from, std::size_t to) const { return s.substr(from, to - from); }

  // ---- keys ----------------------------------------------------------------

  // Reads a dotted key of at most `max_parts` parts; the first part past
  // that is refused as nesting too deep.
  void key_path_into(std::vector<RawKey>& keys, std::size_t first_prefix_start, std::size_t max_parts) {
    keys.clear();
    for (;;) {
      std::size_t pre = keys.empty() ? first_prefix_start : i;
      skip_ws();
      std::size_t start = i;
      std::string name = simple_key();
      std::size_t end = i;
      if (keys.size() == max_parts) fail(start, end - start, too_deep());
      skip_ws();
      RawKey& rk = keys.emplace_back(RawKey{Key(std::move(name)), start, end, pre, i});
      rk.key.repr_ = slice(start, end);
      if (peek() != '.') return;
      ++i;
    }
  }

  std::string simple_key() {
    char c = peek();
    if (c == '"') {
      if (peek(1) == '"' && peek(2) == '"') fail(i, 3, "multi-line strings are not allowed as keys");
      return basic_string();
    }
    if (c == '\'') {
      if (peek(1) == '\'' && peek(2) == '\'') fail(i, 3, "multi-line strings are not allowed as keys");
      return literal_string();
    }
    std::size_t start = i;
    while (i < n && is_bare_char(s[i])) ++i;
    if (i == start) {
      if (at_end() || c == '\n' || c == '\r') fail(i, 1, "expected a key");
      fail(i, 1, "invalid key, expected letters, digits, `_`, `-` or a quoted key");
    }
    return std::string(text(start, i));
  }

  // ---- strings -------------------------------------------------------------

  void escape(std::string& out, bool multiline) {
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
        if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
          fail(start, i - start, "unicode escape is not a Unicode scalar value");
        append_utf8(out, cp);
        return;
      }
      default: break;
    }
    if (multiline && (e == ' ' || e == '\t' || e == '\n' || e == '\r')) {
      // A backslash ending a line drops the line end and the blanks after it.
      skip_ws();
      if (!newline()) fail(start, 1, "invalid escape: only whitespace up to the line end may follow a line-ending backslash");
      for (;;) {
        skip_ws();
        if (!newline()) break;
      }
      return;
    }
    std::size_t len = utf8_length(s, i);
    fail(start, 1 + (len ? len : 1), "invalid escape sequence, expected \\b \\t \\n \\f \\r \\\" \\\\ \\uXXXX or \\UXXXXXXXX");
  }

  std::string basic_string() {
    std::size_t start = i;
    ++i;
    std::string out;
    for (;;) {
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
      if (c == '\n' || c == '\r') fail(i, 1, "unterminated string: basic strings end on their line (use \"\"\" for multi-line)");
      fail(i, 1, "control characters must be escaped in strings");
    }
  }

  std::string literal_string() {
    std::size_t start = i;
    ++i;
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
  std::string multiline_string(char q) {
    std::size_t start = i;
    i += 3;
    std::string out;
    newline();  // a line end right after the opening quotes is not content
    for (;;) {
      std::size_t run = i;
      while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == static_cast<unsigned char>(q) || (q == '"' && c == '\\') || is_control(c)) break;
        ++i;
      }
      out.append(s.data() + run, i - run);
      if (at_end()) fail(start, 3, q == '"' ? "unterminated multi-line string, expected `\"\"\"`" : "unterminated multi-line literal string, expected `'''`");
      char c = s[i];
      if (c == q) {
        std::size_t quotes = 0;
        while (i + quotes < n && s[i + quotes] == q) ++quotes;
        if (quotes < 3) {
          out.append(quotes, q);
          i += quotes;
          continue;
        }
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
      if (c == '\r') {
        newline();  // refuses a bare CR
        out += '\n';
        continue;
      }
      fail(i, 1, "control characters must be escaped in strings");
    }
  }

  // ---- numbers -------------------------------------------------------------

  // Checks digits with single underscores between them; `hex` allows a-f.
  bool digits_ok(std::string_view d, int base) const {
    if (d.empty()) return false;
    bool prev_digit = false;
    for (char c : d) {
      bool digit;
      if (base == 16) digit = is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      else if (base == 8) digit = c >= '0' && c <= '7';
      else if (base == 2) digit = c == '0' || c == '1';
      else digit = is_digit(c);
      if (digit) {
        prev_digit = true;
      } else if (c == '_') {
        if (!prev_digit) return false;
        prev_digit = false;
      } else {
        return false;
      }
    }
    return prev_digit;
  }

  Value number(std::size_t start) {
    std::size_t j = i;
    while (j < n && (is_bare_char(s[j]) || s[j] == '+' || s[j] == '.')) ++j;
    std::string_view tok = text(i, j);
    std::size_t len = j - i;
    std::string_view body = tok;
    bool neg = false, signed_ = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
      neg = body[0] == '-';
      signed_ = true;
      body.remove_prefix(1);
    }
    if (body == "inf" || body == "nan") {
      i = j;
      double v = body == "inf" ? HUGE_VAL : std::nan("");
      return Value::floating(neg ? -v : v);
    }
    if (body.size() > 1 && body[0] == '0' && (body[1] == 'x' || body[1] == 'o' || body[1] == 'b')) {
      int base = body[1] == 'x' ? 16 : body[1] == 'o' ? 8 : 2;
      if (signed_) fail(start, len, "hexadecimal, octal and binary integers take no sign");
      std::string_view d = body.substr(2);
      if (!digits_ok(d, base)) fail(start, len, "invalid integer digits");
      std::uint64_t v = 0;
      for (char c : d) {
        if (c == '_') continue;
        int dv = is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
        if (v > (UINT64_MAX - static_cast<std::uint64_t>(dv)) / static_cast<std::uint64_t>(base) ||
            v * base + dv > static_cast<std::uint64_t>(INT64_MAX))
          fail(start, len, "integer out of range for a 64-bit signed integer");
        v = v * base + static_cast<std::uint64_t>(dv);
      }
      i = j;
      return Value::integer(static_cast<std::int64_t>(v));
    }
    std::size_t cut = body.find_first_of(".eE");
    std::string_view intpart = body.substr(0, cut);
    if (!digits_ok(intpart, 10)) {
      if (body.empty() || !is_digit(body[0]))
        fail(start, len ? len : 1, "invalid value, expected a number");
      fail(start, len, cut == std::string_view::npos ? "invalid integer" : "invalid float");
    }
    if (intpart.size() > 1 && intpart[0] == '0') fail(start, len, "leading zeros are not allowed in numbers");
    if (cut == std::string_view::npos) {
      std::uint64_t v = 0;
      std::uint64_t limit = neg ? static_cast<std::uint64_t>(INT64_MAX) + 1 : static_cast<std::uint64_t>(INT64_MAX);
      for (char c : intpart) {
        if (c == '_') continue;
        std::uint64_t dv = static_cast<std::uint64_t>(c - '0');
        if (v > (limit - dv) / 10) fail(start, len, "integer out of range for a 64-bit signed integer");
        v = v * 10 + dv;
      }
      i = j;
      std::int64_t r = neg ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
      return Value::integer(r);
    }
    std::string_view rest = body.substr(cut);
    if (rest[0] == '.') {
      std::size_t e = rest.find_first_of("eE");
      if (!digits_ok(rest.substr(1, e == std::string_view::npos ? std::string_view::npos : e - 1), 10))
        fail(start, len, "invalid float: expected digits after the decimal point");
      rest = e == std::string_view::npos ? std::string_view() : rest.substr(e);
    }
    if (!rest.empty()) {
      std::string_view ex = rest.substr(1);
      if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) ex.remove_prefix(1);
      if (!digits_ok(ex, 10)) fail(start, len, "invalid float exponent");
    }
    std::string clean;
    clean.reserve(tok.size());
    for (char c : tok)
      if (c != '_' && c != '+') clean += c;
    double v = 0;
    auto res = std::from_chars(clean.data(), clean.data() + clean.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
      v = std::strtod(clean.c_str(), nullptr);
      if (std::isinf(v)) fail(start, len, "float out of range");
    } else if (res.ec != std::errc() || res.ptr != clean.data() + clean.size()) {
      fail(start, len, "invalid float");
    }
    i = j;
    return Value::floating(v);
  }

  // ---- values --------------------------------------------------------------

  // A value whose key or array slot sits at level `depth`: an array or
  // inline table read here is one level deeper.
  Value value(std::size_t depth) {
    std::size_t start = i;
    if (at_end()) fail(i, 1, "expected a value");
    char c = s[i];
    Value v = Value::boolean(false);
    switch (c) {
      case '"':
        v = Value::string(peek(1) == '"' && peek(2) == '"' ? multiline_string('"') : basic_string());
        break;
      case '\'':
        v = Value::string(peek(1) == '\'' && peek(2) == '\'' ? multiline_string('\'') : literal_string());
        break;
      case '[':
        if (depth >= kMaxDepth) fail(i, 1, too_deep());
        return array(depth + 1);
      case '{':
        if (depth >= kMaxDepth) fail(i, 1, too_deep());
        return inline_table(depth + 1);
      case 't':
        if (s.compare(i, 4, "true") != 0) fail(i, 1, "invalid value, expected `true`, or a quoted string");
        i += 4;
        v = Value::boolean(true);
        break;
      case 'f':
        if (s.compare(i, 5, "false") != 0) fail(i, 1, "invalid value, expected `false`, or a quoted string");
        i += 5;
        break;
      default: {
        bool dt = (i + 4 < n && is_digit(s[i]) && is_digit(s[i + 1]) && is_digit(s[i + 2]) && is_digit(s[i + 3]) &&
                   s[i + 4] == '-') ||
                  (i + 2 < n && is_digit(s[i]) && is_digit(s[i + 1]) && s[i + 2] == ':');
        if (dt) {
          Datetime when;
          DatetimeScan r = scan_datetime(s, i, when);
          if (!r.ok) fail(r.error_pos, r.error_len, r.error);
          i = r.end;
          v = Value::datetime(when);
        } else if (is_digit(c) || c == '+' || c == '-' || c == 'i' || c == 'n') {
          v = number(start);
        } else if (c == '\n' || c == '\r' || c == '#') {
          fail(i, 1, "expected a value");
        } else {
          fail(i, 1, "invalid value, strings must be quoted");
        }
      }
    }
    v.repr_ = slice(start, i);
    return v;
  }

  // Blanks, line ends and comments inside an array.
  void skip_array_trivia() {
    for (;;) {
      skip_ws();
      if (peek() == '#') comment();
      if (!newline()) return;
    }
  }

  // An array at level `depth`.
  Value array(std::size_t depth) {
    std::size_t start = i;
    ++i;
    Array a;
    for (;;) {
      std::size_t pre = i;
      skip_array_trivia();
      if (at_end()) fail(start, 1, "unterminated array, expected `]`");
      if (s[i] == ']') {
        a.trailing_comma_ = !a.values_.empty();
        a.trailing_ = slice(pre, i);
        ++i;
        break;
      }
      std::size_t vstart = i;
      Value v = value(depth);
      v.decor_ = Decor(slice(pre, vstart), Text::empty());
      std::size_t post = i;
      skip_array_trivia();
      if (at_end()) fail(start, 1, "unterminated array, expected `]`");
      if (s[i] == ',') {
        v.decor_.suffix_ = slice(post, i);
        a.values_.push_back(std::move(v));
        ++i;
        continue;
      }
      if (s[i] == ']') {
        a.values_.push_back(std::move(v));
        a.trailing_comma_ = false;
        a.trailing_ = slice(post, i);
        ++i;
        break;
      }
      fail(i, 1, "expected `,` or `]` after an array element");
    }
    return Value::array(std::move(a));
  }

  // An inline table at level `depth`; each part of a dotted key inside it
  // goes one level deeper.
  Value inline_table(std::size_t depth) {
    std::size_t start = i;
    ++i;
    InlineTable t;
    std::size_t pre = i;
    skip_ws();
    if (peek() == '}') {
      t.preamble_ = slice(pre, i);
      ++i;
      return Value::inline_table(std::move(t));
    }
    i = pre;
    std::vector<RawKey> keys;
    for (;;) {
      key_path_into(keys, i, kMaxDepth - depth + 1);
      if (peek() != '=') fail(i, 1, "expected `=` after a key");
      ++i;
      std::size_t vpre = i;
      skip_ws();
      std::size_t vstart = i;
      Value v = value(depth + keys.size() - 1);
      std::size_t post = i;
      skip_ws();
      v.decor_ = Decor(slice(vpre, vstart), slice(post, i));
      insert_inline(t, keys, std::move(v));
      if (at_end()) fail(start, 1, "unterminated inline table, expected `}`");
      if (s[i] == ',') {
        ++i;
        std::size_t save = i;
        skip_ws();
        if (peek() == '}') fail(save - 1, 1, "trailing comma is not allowed in an inline table");
        i = save;
        continue;
      }
      if (s[i] == '}') {
        ++i;
        break;
      }
      if (s[i] == '\n' || s[i] == '\r') fail(i, 1, "newlines are not allowed in an inline table");
      fail(i, 1, "expected `,` or `}` in an inline table");
    }
    t.preamble_ = Text::empty();
    return Value::inline_table(std::move(t));
  }

  std::vector<Key> path_as_written(std::vector<RawKey>& keys) {
    std::vector<Key> path;
    path.reserve(keys.size() - 1);
    for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
      Key& key = path.emplace_back(keys[k].key);
      key.dotted_decor_ = Decor(slice(keys[k].pre, keys[k].start), slice(keys[k].end, keys[k].post));
    }
    return path;
  }

  Decor leaf_decor(const RawKey& k) { return Decor(slice(k.pre, k.start), slice(k.end, k.post)); }

  // The last key of a key/value pair, in the table its dotted steps led to.
  void add_leaf(TableLike& table, std::vector<RawKey>& keys, Value v, Text eol) {
    RawKey& leaf = keys.back();
    if (find_entry(table, leaf.key.name()))
      fail(leaf.start, leaf.end - leaf.start, "duplicate key `" + quoted_path(keys, keys.size() - 1) + "`");
    leaf.key.leaf_decor_ = leaf_decor(leaf);
    std::vector<Key> path;
    if (keys.size() > 1) path = path_as_written(keys);
    add_entry(table, Entry{std::move(leaf.key), Item(std::move(v)), counter++, std::move(path), std::move(eol)});
  }

  void insert_inline(InlineTable& t, std::vector<RawKey>& keys, Value v) {
    InlineTable* cur = &t;
    for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
      Entry* e = find_entry(*cur, keys[k].key.name());
      if (!e) {
        InlineTable sub;
        sub.dotted_ = true;
        Entry& added = add_entry(*cur, Entry{keys[k].key, Item(Value::inline_table(std::move(sub))), std::nullopt, {}, {}});
        cur = added.item.as_value()->as_inline_table();
        continue;
      }
      InlineTable* sub = e->item.as_value() ? e->item.as_value()->as_inline_table() : nullptr;
      if (!sub || !sub->dotted_)
        fail(keys[k].start, keys[k].end - keys[k].start,
             "cannot extend `" + quoted_path(keys, k) + "` with a dotted key: it is already defined as a value");
      cur = sub;
    }
    add_leaf(*cur, keys, std::move(v), Text());
  }

  // ---- lines ---------------------------------------------------------------

  Text line_end_text(const char* what) {
    std::size_t at = i;
    if (at_end()) return Text::empty();
    if (!newline()) fail(i, 1, std::string("expected a line end after ") + what);
    return slice(at, i);
  }

  void keyval_line(std::size_t pre, Table& section) {
    std::vector<RawKey>& keys = line_keys;
    key_path_into(keys, pre, kMaxDepth - section_depth + 1);
    if (peek() != '=') {
      if (at_end() || peek() == '\n' || peek() == '\r' || peek() == '#')
        fail(i, 1, "expected `=` after a key");
      fail(i, 1, "expected `=` or `.` after a key");
    }
    ++i;
    std::size_t vpre = i;
    skip_ws();
    std::size_t vstart = i;
    Value v = value(section_depth + keys.size() - 1);
    std::size_t post = i;
    skip_ws();
    if (peek() == '#') comment();
    v.decor_ = Decor(slice(vpre, vstart), slice(post, i));
    Text eol = line_end_text("a key/value pair");

    Table* cur = &section;
    for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
      Entry* e = find_entry(*cur, keys[k].key.name());
      if (!e) {
        Table sub;
        sub.dotted_ = true;
        cur = add_entry(*cur, Entry{keys[k].key, Item(std::move(sub)), std::nullopt, {}, {}}).item.as_table();
        continue;
      }
      Table* sub = e->item.as_table();
      if (sub && sub->implicit_ && !sub->dotted_) {
        // Created only by a deeper header (`[a.b.c]` makes `b`) and never
        // given one of its own: a dotted key may define it, which also keeps
        // a later `[a.b]` from defining it again.
        sub->implicit_ = false;
        sub->dotted_ = true;
      }
      if (!sub || !sub->dotted_) {
        const char* why = e->item.is_value()               ? "it is already defined as a value"
                          : e->item.is_array_of_tables() ? "it is an array of tables"
                                                         : "it is defined by a table header";
        fail(keys[k].start, keys[k].end - keys[k].start,
             "cannot extend `" + quoted_path(keys, k) + "` with a dotted key: " + why);
      }
      cur = sub;
    }
    add_leaf(*cur, keys, std::move(v), std::move(eol));
  }

  Table* header(std::size_t pre) {
    std::size_t start = i;
    bool array = peek(1) == '[';
    i += array ? 2 : 1;
    std::vector<RawKey>& keys = line_keys;
    key_path_into(keys, i, kMaxDepth);
    section_depth = keys.size();
    if (peek() != ']') fail(i, 1, array ? "expected `]]` to close the array of tables header" : "expected `]` to close the table header");
    ++i;
    if (array) {
      if (peek() != ']') fail(i, 1, "expected `]]` to close the array of tables header");
      ++i;
    }
    std::size_t post = i;
    skip_ws();
    if (peek() == '#') comment();
    std::size_t suffix_end = i;
    Text eol = line_end_text("a table header");

    Table* cur = &doc.root_;
    for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
      Entry* e = find_entry(*cur, keys[k].key.name());
      if (!e) {
        Table sub;
        sub.implicit_ = true;
        cur = add_entry(*cur, Entry{keys[k].key, Item(std::move(sub)), std::nullopt, {}, {}}).item.as_table();
      } else if (Table* t = e->item.as_table()) {
        cur = t;
      } else if (ArrayOfTables* a = e->item.as_array_of_tables()) {
        cur = &a->tables_.back();
      } else {
        fail(keys[k].start, keys[k].end - keys[k].start,
             "`" + quoted_path(keys, k) + "` is already defined as a value, it cannot hold a table");
      }
    }
    RawKey& leaf = keys.back();
    std::size_t lstart = leaf.start, llen = leaf.end - leaf.start;
    auto name = [&] { return quoted_path(keys, keys.size() - 1); };
    Entry* e = find_entry(*cur, leaf.key.name());
    Table* target;
    if (array) {
      if (!e) {
        e = &add_entry(*cur, Entry{leaf.key, Item(ArrayOfTables()), std::nullopt, {}, {}});
      }
      ArrayOfTables* a = e->item.as_array_of_tables();
      if (!a) {
        fail(lstart, llen,
             "`" + name() + "` is already defined as " + (e->item.is_table() ? "a table" : "a value") +
                 ", it cannot become an array of tables");
      }
      a->tables_.emplace_back();
      target = &a->tables_.back();
    } else {
      if (!e) {
        target = add_entry(*cur, Entry{leaf.key, Item(Table()), std::nullopt, {}, {}}).item.as_table();
      } else {
        target = e->item.as_table();
        if (!target) {
          fail(lstart, llen,
               "`" + name() + "` is already defined as " + (e->item.is_value() ? "a value" : "an array of tables") +
                   ", it cannot be redefined as a table");
        }
        if (target->dotted_) fail(lstart, llen, "table `" + name() + "` is already defined by dotted keys");
        if (!target->implicit_) fail(lstart, llen, "table `" + name() + "` is defined twice");
      }
    }
    target->implicit_ = false;
    target->position_ = counter++;
    target->decor_ = Decor(slice(pre, start), slice(post, suffix_end));
    target->header_keys_.reserve(keys.size());
    for (RawKey& rk : keys) {
      rk.key.leaf_decor_ = leaf_decor(rk);
      target->header_keys_.push_back(std::move(rk.key));
    }
    target->header_eol_ = std::move(eol);
    return target;
  }

  void run() {
    check_utf8();
    // A byte order mark belongs to the text before the first item.
    if (s.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    Table* section = &doc.root_;
    std::size_t pre = 0;
    for (;;) {
      skip_trivia();
      if (at_end()) {
        doc.trailing_ = std::string(text(pre, n));
        return;
      }
      if (s[i] == '[') section = header(pre);
      else keyval_line(pre, *section);
      pre = i;
    }
  }
};

namespace {

// Decodes the code point count of s[from, to), counting an invalid byte as
// one character.
std::size_t char_count(std::string_view s, std::size_t from, std::size_t to) {
  std::size_t count = 0;
  while (from < to) {
    std::size_t len = utf8_length(s, from);
    from += len ? len : 1;
    ++count;
  }
  return count;
}

// Whether the frame shows code point `cp` escaped: controls (C0 but the tab,
// DEL, C1) could drive the terminal the frame is printed on, and
// bidirectional formatting characters could reorder the line on screen.
bool shown_escaped(std::uint32_t cp) {
  return (cp < 0x20 && cp != '\t') || (cp >= 0x7f && cp <= 0x9f) || cp == 0x061c || cp == 0x200e || cp == 0x200f ||
         (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

// Appends the character at s[j] as the frame shows it and returns the number
// of bytes it takes in `s`; `width` gets the number of characters appended.
std::size_t show_char(std::string& out, std::string_view s, std::size_t j, std::size_t& width) {
  std::size_t len = utf8_length(s, j);
  if (len == 0) {
    out += "\xEF\xBF\xBD";
    width = 1;
    return 1;
  }
  std::uint32_t cp = static_cast<unsigned char>(s[j]);
  if (len > 1) {
    cp &= 0x7fu >> len;
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[j + k]) & 0x3f);
  }
  if (shown_escaped(cp)) {
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "\\u{%04X}", static_cast<unsigned>(cp));
    out.append(buf, static_cast<std::size_t>(n));
    width = static_cast<std::size_t>(n);
  } else {
    out.append(s.data() + j, len);
    width = 1;
  }
  return len;
}

ParseError make_error(std::string_view s, std::size_t pos, std::size_t len, std::string reason) {
  if (pos > s.size()) pos = s.size();
  std::size_t line = 1, line_start = 0;
  for (std::size_t j = 0; j < pos; ++j)
    if (s[j] == '\n') ++line, line_start = j + 1;
  std::size_t line_end = s.find('\n', line_start);
  if (line_end == std::string_view::npos) line_end = s.size();
  if (line_end > line_start && s[line_end - 1] == '\r' && line_end - 1 >= pos) --line_end;
  std::size_t column = char_count(s, line_start, pos) + 1;
  std::size_t span_end = std::min(pos + std::max<std::size_t>(len, 1), line_end);

  // The carets go under the characters as shown, escapes included.
  std::string shown;
  std::size_t lead = 0, carets = 0;
  for (std::size_t j = line_start; j < line_end;) {
    std::size_t width;
    std::size_t at = j;
    j += show_char(shown, s, j, width);
    if (at < pos) lead += width;
    else if (at < span_end) carets += width;
  }
  if (carets == 0) carets = 1;
  std::string num = std::to_string(line);
  std::string pad(num.size() + 1, ' ');
  ParseError e;
  e.line = line;
  e.column = column;
  e.reason = reason;
  e.frame = "TOML parse error at line " + num + ", column " + std::to_string(column) + "\n" + pad + "|\n" + num +
            " | " + shown + "\n" + pad + "|" + std::string(lead + 1, ' ') + std::string(carets, '^') + "\n" +
            reason + "\n";
  return e;
}

}  // namespace

}  // namespace tomledit::detail

namespace tomledit {

std::variant<Document, ParseError> Document::parse(std::string_view text) {
  detail::Parser p(text);
  try {
    p.run();
  } catch (detail::Failure& f) {
    return detail::make_error(text, f.pos, f.len, std::move(f.message));
  }
  return std::move(p.doc);
}

std::optional<Value> parse_value(std::string_view text) {
  detail::Parser p(text);
  try {
    p.check_utf8();
    p.skip_ws();
    std::size_t start = p.i;
    Value v = p.value(0);
    std::size_t end = p.i;
    p.skip_ws();
    if (!p.at_end()) return std::nullopt;
    v.decor() = Decor(std::string(text.substr(0, start)), std::string(text.substr(end)));
    return v;
  } catch (detail::Failure&) {
    return std::nullopt;
  }
}

}  // namespace tomledit
