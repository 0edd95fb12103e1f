// Pieces shared by the parser and the renderer; not part of the public API.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tomledit/tomledit.hpp"

namespace tomledit::detail {

// A character a bare key may hold: A-Z a-z 0-9 _ -.
inline bool is_bare_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Result of reading a date-time at some offset of a text. On failure,
// `error` says why and [error_pos, error_pos + error_len) is the culprit.
struct DatetimeScan {
  bool ok = false;
  std::size_t end = 0;
  std::string error;
  std::size_t error_pos = 0;
  std::size_t error_len = 1;
};

// Reads the longest date-time starting at `pos`; a space separates date and
// time only when a digit follows it, so `1979-05-27 # c` is a bare date.
DatetimeScan scan_datetime(std::string_view text, std::size_t pos, Datetime& out);

int days_in_month(int year, int month);

// Appends the default text of a float: shortest form that reads back to the
// same double, always with `.` or an exponent, or inf/nan.
void append_float(std::string& out, double value);
void append_quoted(std::string& out, std::string_view text);

}  // namespace tomledit::detail
