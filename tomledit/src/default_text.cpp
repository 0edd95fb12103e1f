// The text that keys and values built in code render as: keys bare when
// they can be, strings quoted with escapes, floats that read back exactly.
#include <charconv>
#include <cmath>

#include "internal.hpp"
#include "tomledit/tomledit.hpp"

namespace tomledit {

// An empty name is not bare, so quote_key writes it as "" instead of leaving nothing before the
// equals sign.
bool is_bare_key(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!detail::is_bare_key_char(c)) return false;
  return true;
}

std::string quote_key(std::string_view name) {
  if (is_bare_key(name)) return std::string(name);
  return quote_string(name);
}

std::string quote_string(std::string_view text) {
  std::string out;
  detail::append_quoted(out, text);
  return out;
}

namespace detail {

void append_quoted(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  // Escapes make the text longer than the reserve above allowed for; the string then simply grows.
  for (char ch : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the c < 0x20 test
    // below. As unsigned it is 195 and is copied as is.
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          static const char hex[] = "0123456789ABCDEF";
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void append_float(std::string& out, double v) {
  if (std::isnan(v)) {
    out += std::signbit(v) ? "-nan" : "nan";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
  out += s;
  // to_chars writes 3.0 as 3, which would read back as an integer, so it becomes 3.0. A text such
  // as 1e+30 has its e and is left alone.
  if (s.find_first_of(".eEn") == std::string_view::npos) out += ".0";
}

}  // namespace detail

}  // namespace tomledit
