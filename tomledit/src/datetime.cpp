/*
 * Reads and writes TOML dates, times and date-times. scan_datetime tells from the first characters
 * whether it faces a lone time or a date, leaves the clock part to scan_time, and reports either
 * the end position or an error message with the range it covers. It may stop before the end of the
 * text; parse_datetime is the one that demands a full match. Datetime::to_string goes the other
 * way, and fraction_digits carries the written precision between them, so `.500` keeps its zeros.
 */
#include <cstdio>

#include "internal.hpp"
#include "tomledit/datetime.hpp"

namespace tomledit {
namespace detail {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `n` digits at `pos`; -1 when any of them is missing.
int read_digits(std::string_view s, std::size_t pos, int n) {
  if (pos + n > s.size()) return -1;
  int v = 0;
  for (int k = 0; k < n; ++k) {
    char c = s[pos + k];
    if (!is_digit(c)) return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

DatetimeScan fail(std::size_t pos, std::size_t len, std::string msg) {
  DatetimeScan r;
  r.error = std::move(msg);
  r.error_pos = pos;
  r.error_len = len;
  return r;
}

// Checks the shape of all three fields before their ranges, and writes `t` only once both have
// passed.
DatetimeScan scan_time(std::string_view s, std::size_t i, Time& t) {
  int h = read_digits(s, i, 2);
  if (h < 0 || i + 2 >= s.size() || s[i + 2] != ':')
    return fail(i, 2, "invalid time, expected HH:MM:SS");
  int m = read_digits(s, i + 3, 2);
  if (m < 0 || i + 5 >= s.size() || s[i + 5] != ':')
    return fail(i, 5, "invalid time, expected HH:MM:SS (seconds are required)");
  int sec = read_digits(s, i + 6, 2);
  if (sec < 0) return fail(i, 8, "invalid time, expected HH:MM:SS");
  if (h > 23) return fail(i, 2, "hour out of range, expected 00 to 23");
  if (m > 59) return fail(i + 3, 2, "minute out of range, expected 00 to 59");
  // 60 is let through for leap seconds.
  if (sec > 60) return fail(i + 6, 2, "second out of range, expected 00 to 60");
  t = Time{h, m, sec, 0, 0};
  i += 8;
  if (i < s.size() && s[i] == '.') {
    std::size_t start = ++i;
    std::uint32_t ns = 0;
    int digits = 0;
    while (i < s.size() && is_digit(s[i])) {
      // Precision past nanoseconds is dropped, not rounded.
      if (digits < 9) {
        ns = ns * 10 + (s[i] - '0');
        ++digits;
      }
      ++i;
    }
    if (i == start) return fail(start - 1, 1, "expected digits after the decimal point of the seconds");
    // Scales the digits read up to nanoseconds: `.5` gives ns = 5 with one digit, and eight
    // multiplications make it 500000000.
    for (int k = digits; k < 9; ++k) ns *= 10;
    t.nanosecond = ns;
    t.fraction_digits = digits;
  }
  DatetimeScan r;
  r.ok = true;
  r.end = i;
  return r;
}

}  // namespace

// `month` must be 1 to 12, since it indexes the table. February has 29 days in 2000 but 28 in
// 1900.
int days_in_month(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return days[month - 1];
}

DatetimeScan scan_datetime(std::string_view s, std::size_t i, Datetime& out) {
  out = Datetime{};
  std::size_t start = i;
  // A colon after two digits can only be a time, as a date has four digits first.
  if (i + 2 < s.size() && is_digit(s[i]) && is_digit(s[i + 1]) && s[i + 2] == ':') {
    Time t;
    DatetimeScan r = scan_time(s, i, t);
    if (r.ok) out.time = t;
    return r;
  }
  int y = read_digits(s, i, 4);
  if (y < 0 || i + 4 >= s.size() || s[i + 4] != '-') return fail(i, 4, "invalid date, expected YYYY-MM-DD");
  int mo = read_digits(s, i + 5, 2);
  if (mo < 0 || i + 7 >= s.size() || s[i + 7] != '-') return fail(i, 7, "invalid date, expected YYYY-MM-DD");
  int d = read_digits(s, i + 8, 2);
  if (d < 0) return fail(i, 10, "invalid date, expected YYYY-MM-DD");
  if (mo < 1 || mo > 12) return fail(i + 5, 2, "month out of range, expected 01 to 12");
  if (d < 1 || d > days_in_month(y, mo)) return fail(i + 8, 2, "day out of range for that month");
  out.date = Date{y, mo, d};
  i += 10;
  bool has_time = false;
  // A space counts as the separator only when a digit follows, so `1979-05-27 # note` ends as a
  // plain date right after the day.
  if (i < s.size() && (s[i] == 'T' || s[i] == 't')) {
    has_time = true;
  } else if (i + 1 < s.size() && s[i] == ' ' && is_digit(s[i + 1])) {
    has_time = true;
  }
  if (!has_time) {
    DatetimeScan r;
    r.ok = true;
    r.end = i;
    return r;
  }
  Time t;
  DatetimeScan r = scan_time(s, i + 1, t);
  if (!r.ok) {
    // When no time can be read at all, the error is widened to cover the date as well. The test
    // relies on how scan_time words its messages: "hour out of range" has the same position but
    // must pass through unchanged.
    if (r.error_pos == i + 1 && r.error.rfind("invalid time", 0) == 0)
      return fail(start, i + 1 - start, "invalid date-time, expected a time after the date");
    return r;
  }
  out.time = t;
  i = r.end;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    out.offset = Offset{true, 0};
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh = read_digits(s, i + 1, 2);
    int om = (i + 3 < s.size() && s[i + 3] == ':') ? read_digits(s, i + 4, 2) : -1;
    if (oh < 0 || om < 0) return fail(i, 1, "invalid time offset, expected +HH:MM or -HH:MM");
    if (oh > 23 || om > 59) return fail(i, 6, "time offset out of range");
    // The sign applies to the whole sum: `-07:30` is 7 * 60 + 30 = 450, stored as -450.
    int minutes = oh * 60 + om;
    out.offset = Offset{false, s[i] == '-' ? -minutes : minutes};
    i += 6;
  }
  r.ok = true;
  r.end = i;
  return r;
}

}  // namespace detail

DatetimeKind Datetime::kind() const {
  // An offset counts only when date and time are both set.
  if (date && time) return offset ? DatetimeKind::OffsetDateTime : DatetimeKind::LocalDateTime;
  return date ? DatetimeKind::LocalDate : DatetimeKind::LocalTime;
}

std::string Datetime::to_string() const {
  char buf[64];
  std::string out;
  if (date) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date->year, date->month, date->day);
    out += buf;
  }
  if (time) {
    if (date) out += 'T';
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", time->hour, time->minute, time->second);
    out += buf;
    int digits = time->fraction_digits;
    if (digits == 0 && time->nanosecond != 0) {
      // Built in code without a precision: show as few digits as exact.
      digits = 9;
      std::uint32_t ns = time->nanosecond;
      // 120000000 loses seven zeros and leaves two digits, so the output is `.12`.
      while (digits > 1 && ns % 10 == 0) {
        ns /= 10;
        --digits;
      }
    }
    if (digits > 0) {
      std::snprintf(buf, sizeof buf, "%09u", static_cast<unsigned>(time->nanosecond));
      out += '.';
      // The buffer is padded to nine digits, so its first `digits` characters are the fraction;
      // the cap keeps append within them.
      out.append(buf, static_cast<std::size_t>(digits > 9 ? 9 : digits));
    }
  }
  if (date && time && offset) {
    if (offset->zulu) {
      out += 'Z';
    } else {
      int m = offset->minutes;
      char sign = m < 0 ? '-' : '+';
      // The sign is dropped before dividing, as the remainder of a negative number would be
      // negative too.
      if (m < 0) m = -m;
      std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, m / 60, m % 60);
      out += buf;
    }
  }
  return out;
}

std::optional<Datetime> parse_datetime(std::string_view text) {
  Datetime dt;
  detail::DatetimeScan r = detail::scan_datetime(text, 0, dt);
  // `07:32:00Z` is refused here, because the scan of a lone time stops before the `Z`.
  if (!r.ok || r.end != text.size()) return std::nullopt;
  return dt;
}

std::string render_datetime(const Datetime& dt) { return dt.to_string(); }

}  // namespace tomledit
