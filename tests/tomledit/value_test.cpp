// Values and date-times on their own: parsing, default rendering.
#include <gtest/gtest.h>

#include <cmath>

#include "tomledit/tomledit.hpp"

using namespace tomledit;

// Input may use a space or a lowercase `t` and `z`, but rendering settles on `T` and `Z`.
// Fractions keep at most nine digits: `.1234567891` comes back as `.123456789`.
TEST(Datetime, ParseAndRenderEachKind) {
  struct {
    const char* text;
    DatetimeKind kind;
    const char* canonical;
  } cases[] = {
      {"1979-05-27T07:32:00Z", DatetimeKind::OffsetDateTime, "1979-05-27T07:32:00Z"},
      {"1979-05-27 07:32:00.999999-07:00", DatetimeKind::OffsetDateTime, "1979-05-27T07:32:00.999999-07:00"},
      {"1979-05-27t07:32:00z", DatetimeKind::OffsetDateTime, "1979-05-27T07:32:00Z"},
      {"1979-05-27T07:32:00", DatetimeKind::LocalDateTime, "1979-05-27T07:32:00"},
      {"1979-05-27", DatetimeKind::LocalDate, "1979-05-27"},
      {"00:32:00.1234567891", DatetimeKind::LocalTime, "00:32:00.123456789"},
  };
  for (const auto& c : cases) {
    auto dt = parse_datetime(c.text);
    ASSERT_TRUE(dt) << c.text;
    EXPECT_EQ(dt->kind(), c.kind) << c.text;
    EXPECT_EQ(render_datetime(*dt), c.canonical);
  }
  for (const char* bad : {"1979-05-27T", "1979-5-27", "1979-05-27T07:32", "07:32:00Zx", "", "2000-13-01"})
    EXPECT_FALSE(parse_datetime(bad)) << bad;
  // Built from fields with no source text: 500000000 nanoseconds render as `.5` without trailing
  // zeros, and an offset of 90 minutes as `+01:30`.
  Datetime built{Date{2024, 1, 2}, Time{3, 4, 5, 500000000, 0}, Offset{false, 90}};
  EXPECT_EQ(built.to_string(), "2024-01-02T03:04:05.5+01:30");
}

TEST(Values, DefaultFloatsReadBackExactly) {
  // Includes the smallest subnormal and the largest finite double, where too few digits would
  // show.
  for (double v : {0.1, 1.0 / 3, 1e-300, 5e-324, 1.7976931348623157e308, 123456789.0, -2.5e-7}) {
    std::string text = Value::floating(v).render();
    // Without a point or an exponent, 123456789.0 would be read back as an integer.
    EXPECT_NE(text.find_first_of(".e"), std::string::npos) << text;
    auto back = parse_value(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back->as_float(), v) << text;
  }
  // Kept out of the loop because NaN would fail the equality check there.
  EXPECT_EQ(Value::floating(std::nan("")).render(), "nan");
}

TEST(Values, ParseValueKeepsTextAndDecor) {
  auto v = parse_value("  [ 1, 'two', {x = 3} ] ");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->kind(), ValueKind::Array);
  // `render` gives the value alone, `render_decorated` adds the whitespace around it; spacing
  // inside the brackets belongs to the value in both.
  EXPECT_EQ(v->render(), "[ 1, 'two', {x = 3} ]");
  EXPECT_EQ(v->render_decorated(), "  [ 1, 'two', {x = 3} ] ");
  EXPECT_EQ(*v->as_array()->get(1)->as_string(), "two");
  EXPECT_FALSE(parse_value("1 2"));
  EXPECT_FALSE(parse_value("bare"));
}

// Letters, digits, `-` and `_` can stay bare. An empty key must be quoted to be visible at all,
// and an unquoted `a.b` would mean key `b` inside table `a`.
TEST(Keys, QuotingOnlyWhenNeeded) {
  EXPECT_EQ(quote_key("abc-_09"), "abc-_09");
  EXPECT_EQ(quote_key(""), "\"\"");
  EXPECT_EQ(quote_key("a.b"), "\"a.b\"");
  EXPECT_EQ(quote_key("tab\there"), "\"tab\\there\"");
}
