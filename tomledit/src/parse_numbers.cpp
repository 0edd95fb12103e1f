// Numbers: decimal, hexadecimal, octal and binary integers, and floats.
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "parser.hpp"

namespace tomledit::detail {

// Checks digits with single underscores between them; `hex` allows a-f.
bool Parser::digits_ok(std::string_view d, int base) const {
  if (d.empty()) return false;
  // prev_digit tells whether the character just passed was a digit. `_1` and `1__0` fail at the
  // underscore, and `1_` fails at the final return because it ends on one.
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

Value Parser::number(std::size_t start) {
  // The token also takes letters, so `12abc` is refused as a whole instead of leaving `abc`
  // behind. The parser's `i` stays put until the token is accepted, and each successful branch has
  // to move it to `j` itself.
  std::size_t j = i;
  while (j < n && (is_bare_key_char(s[j]) || s[j] == '+' || s[j] == '.')) ++j;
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
  // This must come before the search for an exponent, since in `0x1e5` the `e` is a digit. Only
  // lower-case prefixes count: `0X1F` goes on to the decimal path and fails there as an invalid
  // integer.
  if (body.size() > 1 && body[0] == '0' && (body[1] == 'x' || body[1] == 'o' || body[1] == 'b')) {
    int base = body[1] == 'x' ? 16 : body[1] == 'o' ? 8 : 2;
    if (signed_) fail(start, len, "hexadecimal, octal and binary integers take no sign");
    std::string_view d = body.substr(2);
    if (!digits_ok(d, base)) fail(start, len, "invalid integer digits");
    std::uint64_t v = 0;
    for (char c : d) {
      if (c == '_') continue;
      // Setting bit 0x20 folds upper case onto lower case, so `F` and `f` both give 15. digits_ok
      // has already ruled out anything that is not a digit of this base.
      int dv = is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
      // The first test keeps v * base + dv from wrapping in 64 unsigned bits, which the second
      // test relies on when it compares with the signed maximum. 0x7fffffffffffffff passes and
      // 0x8000000000000000 is refused.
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
  // Only the integer part is checked: `0` and `0.5` pass, `01`, `0_1` and `00.5` do not.
  if (intpart.size() > 1 && intpart[0] == '0') fail(start, len, "leading zeros are not allowed in numbers");
  if (cut == std::string_view::npos) {
    std::uint64_t v = 0;
    // A negative number may reach one further than a positive one, to 9223372036854775808.
    std::uint64_t limit = neg ? static_cast<std::uint64_t>(INT64_MAX) + 1 : static_cast<std::uint64_t>(INT64_MAX);
    for (char c : intpart) {
      if (c == '_') continue;
      std::uint64_t dv = static_cast<std::uint64_t>(c - '0');
      // Tested before multiplying, so v never passes the limit. For the last digit of
      // 9223372036854775808, v is 922337203685477580: the positive limit allows at most
      // 922337203685477579 before an 8, the negative one exactly 922337203685477580.
      if (v > (limit - dv) / 10) fail(start, len, "integer out of range for a 64-bit signed integer");
      v = v * 10 + dv;
    }
    i = j;
    // Negating while still unsigned keeps the lowest value, whose magnitude has no positive
    // int64_t, clear of signed overflow.
    std::int64_t r = neg ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
    return Value::integer(r);
  }
  std::string_view rest = body.substr(cut);
  if (rest[0] == '.') {
    std::size_t e = rest.find_first_of("eE");
    // For `1.5e3`, rest is `.5e3` and e is 2, so one character, `5`, is checked and rest becomes
    // `e3`. `1.` and `1.e3` fail here on an empty piece.
    if (!digits_ok(rest.substr(1, e == std::string_view::npos ? std::string_view::npos : e - 1), 10))
      fail(start, len, "invalid float: expected digits after the decimal point");
    rest = e == std::string_view::npos ? std::string_view() : rest.substr(e);
  }
  if (!rest.empty()) {
    std::string_view ex = rest.substr(1);
    if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) ex.remove_prefix(1);
    if (!digits_ok(ex, 10)) fail(start, len, "invalid float exponent");
  }
  // from_chars accepts neither underscores nor a leading plus. Dropping the plus of an exponent as
  // well changes nothing in the value.
  std::string clean;
  clean.reserve(tok.size());
  for (char c : tok)
    if (c != '_' && c != '+') clean += c;
  double v = 0;
  auto res = std::from_chars(clean.data(), clean.data() + clean.size(), v);
  // from_chars reports too large and too small alike and leaves v unset. strtod tells them apart:
  // `1e999` becomes infinite and is refused, while `1e-999` is accepted as a value at or near
  // zero.
  if (res.ec == std::errc::result_out_of_range) {
    v = std::strtod(clean.c_str(), nullptr);
    if (std::isinf(v)) fail(start, len, "float out of range");
  } else if (res.ec != std::errc() || res.ptr != clean.data() + clean.size()) {
    fail(start, len, "invalid float");
  }
  i = j;
  return Value::floating(v);
}

}  // namespace tomledit::detail
