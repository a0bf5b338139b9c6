// Numbers and date-times in the German regional form, written and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "platform/text/Text.h"

using namespace platform::text;

TEST(RegionalFormat, FloatsHaveFifteenDigitsADecimalCommaAndShortExponents) {
  const std::pair<double, const char*> cases[] = {
      {2.5, "2,5"},
      {3, "3"},
      {0.1, "0,1"},
      {-12.75, "-12,75"},
      {1e20, "1E20"},
      {1.5e-7, "1,5E-7"},
      {0.0001, "0,0001"},
      {0, "0"},
      {1.0 / 3, "0,333333333333333"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1,23456789012346E15"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(FloatToStr(value), text) << value;
    std::string withPoint = text;
    std::replace(withPoint.begin(), withPoint.end(), ',', '.');
    EXPECT_EQ(FloatText(value, '.').View(), withPoint) << value;
  }
}

TEST(RegionalFormat, FloatsAtTheEdgesOfTheirRange) {
  const std::pair<double, const char*> cases[] = {
      {-0.0, "-0"},
      {1e-5, "1E-5"},
      {1e100, "1E100"},
      {-1.7976931348623157e308, "-1,79769313486232E308"},
      {4.9406564584124654e-324, "4,94065645841247E-324"},
      {123456789012345.6, "123456789012346"},
      {0.000123456789012345678, "0,000123456789012346"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(FloatToStr(value), text) << value;
}

TEST(RegionalFormat, DateTimesLeaveOutMidnight) {
  EXPECT_EQ(DateTimeToStr(EncodeDateTime(2026, 3, 9, 0, 0, 0, 0)), "09.03.2026");
  EXPECT_EQ(DateTimeToStr(EncodeDateTime(2026, 3, 9, 7, 5, 3, 0)), "09.03.2026 07:05:03");
  EXPECT_EQ(DateToStr(EncodeDateTime(2026, 3, 9, 7, 5, 3, 0)), "09.03.2026");
  EXPECT_EQ(TimeToStr(EncodeTime(23, 59, 59, 0)), "23:59:59");
}

TEST(RegionalFormat, DateTimeTextsReadInBothForms) {
  const std::pair<const char*, TDateTime> readable[] = {
      {"09.03.2026", EncodeDate(2026, 3, 9)},
      {"2026-03-09", EncodeDate(2026, 3, 9)},
      {"9.3.2026 7:05", EncodeDateTime(2026, 3, 9, 7, 5, 0, 0)},
      {"2026-03-09 07:05:03.25", EncodeDateTime(2026, 3, 9, 7, 5, 3, 250)},
      {"2026-03-09T07:05:03", EncodeDateTime(2026, 3, 9, 7, 5, 3, 0)},
      {"08:15:00", EncodeTime(8, 15, 0, 0)},
  };
  for (const auto& [text, expected] : readable) {
    TDateTime value = -1;
    EXPECT_TRUE(TryStrToDateTime(text, value)) << text;
    EXPECT_NEAR(value, expected, 1e-9) << text;
  }
  // Two-digit years lie within fifty years of the current one.
  const int thisYear = DecodeDateTime(Now()).Year;
  TDateTime shortYear = 0;
  ASSERT_TRUE(TryStrToDateTime(
      "01.02." + std::to_string(thisYear % 100).insert(0, thisYear % 100 < 10 ? "0" : ""),
      shortYear));
  EXPECT_EQ(DecodeDateTime(shortYear).Year, thisYear);
  for (const char* text : {"", "0000-00-00", "31.02.2026", "2026-03-09 25:00", "heute", "12"}) {
    TDateTime value = 0;
    EXPECT_FALSE(TryStrToDateTime(text, value)) << text;
  }
}

// The server's microseconds round to whole milliseconds, but never into the next day:
// at the end of 9999 that would be no date at all, and the shown date would be wrong.
TEST(RegionalFormat, TimeFractionsRoundWithinTheirDay) {
  const struct {
    const char* Text;
    const char* Shown;
    int Millisecond;
  } cases[] = {
      {"9999-12-31 23:59:59.999999", "31.12.9999 23:59:59", 999},
      {"9999-12-31 23:59:59.9995", "31.12.9999 23:59:59", 999},
      {"2026-03-09 23:59:59.9996", "09.03.2026 23:59:59", 999},
      {"2026-03-09 12:00:00.9996", "09.03.2026 12:00:01", 0},
      {"2026-03-09 12:00:00.0004", "09.03.2026 12:00:00", 0},
  };
  for (const auto& c : cases) {
    TDateTime value = 0;
    ASSERT_TRUE(TryStrToDateTime(c.Text, value)) << c.Text;
    EXPECT_EQ(DateTimeToStr(value), c.Shown) << c.Text;
    EXPECT_EQ(DecodeDateTime(value).Millisecond, c.Millisecond) << c.Text;
  }
  // A value computed within the last half millisecond of 9999 stays in 9999 as well.
  EXPECT_EQ(DateTimeToStr(EncodeDate(9999, 12, 31) + (MSecsPerDay - 0.4) / MSecsPerDay),
            "31.12.9999 23:59:59");
}

TEST(RegionalFormat, NumbersReadWithCommaOrPoint) {
  double value = 0;
  EXPECT_TRUE(TryStrToFloat("12,5", value));
  EXPECT_EQ(value, 12.5);
  EXPECT_TRUE(TryStrToFloat(" -1.25e3 ", value));
  EXPECT_EQ(value, -1250);
  for (const char* text : {"", "1,2.3", "abc", "1 2"}) EXPECT_FALSE(TryStrToFloat(text, value));
}

TEST(RegionalFormat, IntegersReadInDecimalOrHexadecimal) {
  const std::pair<const char*, int> cases[] = {
      {"42", 42},
      {"  -7", -7},
      {"+3", 3},
      {"$1F", 31},
      {"0x10", 16},
      {"x10", 16},
      {"2147483647", 2147483647},
      {"2147483648", -1},
      {"12 ", -1},
      {"", -1},
      {"abc", -1},
      {"1.5", -1},
      {"0x", -1},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(StrToIntDef(text, -1), expected) << text;
}
