// TOML date-time values: offset date-time, local date-time, local date and
// local time, with parsing from and rendering to their TOML text form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tomledit {

struct Date {
  int year = 0;   // 0..9999
  int month = 1;  // 1..12
  int day = 1;    // 1..days in that month
  friend bool operator==(const Date&, const Date&) = default;
};

struct Time {
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..60 (60 only for a leap second)
  std::uint32_t nanosecond = 0;
  // Digits written after the decimal point (0 = none). Kept so that a
  // rendered time shows the precision it was given; digits past 9 are cut.
  int fraction_digits = 0;
  friend bool operator==(const Time&, const Time&) = default;
};

struct Offset {
  // True for `Z`/`z`; false for a numeric offset, even `+00:00`.
  bool zulu = false;
  int minutes = 0;  // east of UTC, -1439..1439
  friend bool operator==(const Offset&, const Offset&) = default;
};

enum class DatetimeKind { OffsetDateTime, LocalDateTime, LocalDate, LocalTime };

// A date-time as TOML knows it: which parts are present decides its kind
// (date+time+offset, date+time, date alone, time alone).
struct Datetime {
  std::optional<Date> date;
  std::optional<Time> time;
  std::optional<Offset> offset;  // only together with date and time

  DatetimeKind kind() const;
  // Canonical text: `1979-05-27T07:32:00.5-07:00`, `1979-05-27`, `07:32:00`.
  // Offset 0 written as `Z` renders `Z`; the fraction keeps its digit count.
  std::string to_string() const;
  friend bool operator==(const Datetime&, const Datetime&) = default;
};

// Parses the whole of `text` as one TOML date-time (any of the four kinds,
// `T`, `t` or space between date and time); nullopt when it is not one.
std::optional<Datetime> parse_datetime(std::string_view text);

// Same text as Datetime::to_string().
std::string render_datetime(const Datetime& dt);

}  // namespace tomledit
