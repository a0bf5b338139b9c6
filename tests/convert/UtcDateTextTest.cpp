#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/KestrixServer.h"
#include "support/TimeZone.h"

using platform::text::EncodeDate;
using platform::text::EncodeDateTime;
using platform::text::TDateTime;
using testing_support::TimeZoneScope;

namespace {

struct UtcCase {
  const char* Zone;
  TDateTime Local;
  const char* Expected;
};

TEST(DateTimeToUTCString, ConvertsLocalTimeWithTheZonesRulesOfThatDate) {
  const std::vector<UtcCase> cases = {
      // Central European summer and winter time.
      {"Europe/Berlin", EncodeDateTime(2024, 7, 15, 12, 0, 0, 0), "2024-07-15T10:00:00+00:00"},
      {"Europe/Berlin", EncodeDateTime(2024, 1, 15, 12, 0, 0, 0), "2024-01-15T11:00:00+00:00"},
      // A date without a time of day is local midnight, which is the day before in UTC.
      {"Europe/Berlin", EncodeDate(2024, 7, 15), "2024-07-14T22:00:00+00:00"},
      {"Europe/Berlin", EncodeDate(2024, 3, 2), "2024-03-01T23:00:00+00:00"},
      {"Europe/Berlin", EncodeDate(2024, 1, 1), "2023-12-31T23:00:00+00:00"},
      // The milliseconds are dropped, not rounded into the seconds.
      {"Europe/Berlin", EncodeDateTime(2024, 7, 15, 12, 0, 0, 999), "2024-07-15T10:00:00+00:00"},
      // Around the clock changes of 2024 (31 March 02:00, 27 October 03:00 local).
      {"Europe/Berlin", EncodeDateTime(2024, 3, 31, 1, 59, 59, 0), "2024-03-31T00:59:59+00:00"},
      {"Europe/Berlin", EncodeDateTime(2024, 3, 31, 3, 0, 0, 0), "2024-03-31T01:00:00+00:00"},
      {"Europe/Berlin", EncodeDateTime(2024, 10, 27, 1, 59, 0, 0), "2024-10-26T23:59:00+00:00"},
      {"Europe/Berlin", EncodeDateTime(2024, 10, 27, 3, 0, 0, 0), "2024-10-27T02:00:00+00:00"},
      // A skipped time reads as if the clock had not changed yet, a time passed twice as
      // its first pass.
      {"Europe/Berlin", EncodeDateTime(2024, 3, 31, 2, 30, 0, 0), "2024-03-31T01:30:00+00:00"},
      {"Europe/Berlin", EncodeDateTime(2024, 10, 27, 2, 30, 0, 0), "2024-10-27T00:30:00+00:00"},
      {"Australia/Sydney", EncodeDateTime(2024, 4, 7, 2, 30, 0, 0), "2024-04-06T15:30:00+00:00"},
      // Each year's own rules: daylight saving time began on 25 March in 2018.
      {"Europe/Berlin", EncodeDateTime(2018, 3, 26, 12, 0, 0, 0), "2018-03-26T10:00:00+00:00"},
      // South of the equator the daylight saving period spans the turn of the year.
      {"Australia/Sydney", EncodeDateTime(2024, 1, 15, 12, 0, 0, 0), "2024-01-15T01:00:00+00:00"},
      {"Australia/Sydney", EncodeDateTime(2024, 7, 15, 12, 0, 0, 0), "2024-07-15T02:00:00+00:00"},
      // A fixed offset without daylight saving time.
      {"Asia/Shanghai", EncodeDateTime(2024, 7, 15, 12, 0, 0, 0), "2024-07-15T04:00:00+00:00"},
      {"Asia/Shanghai", EncodeDateTime(2024, 1, 15, 12, 0, 0, 0), "2024-01-15T04:00:00+00:00"},
      {"UTC", EncodeDateTime(2024, 2, 29, 23, 59, 59, 0), "2024-02-29T23:59:59+00:00"},
      // Days of a month with a clock change convert by their own offset.
      {"Europe/Berlin", EncodeDateTime(2024, 3, 30, 12, 0, 0, 0), "2024-03-30T11:00:00+00:00"},
      {"Europe/Berlin", EncodeDateTime(2024, 3, 1, 0, 0, 0, 0), "2024-02-29T23:00:00+00:00"},
      {"Europe/Berlin", EncodeDateTime(2024, 10, 31, 23, 59, 59, 0), "2024-10-31T22:59:59+00:00"},
      // Summer time of eight days in the middle of a month.
      {"America/Recife", EncodeDateTime(2000, 10, 10, 12, 0, 0, 0), "2000-10-10T14:00:00+00:00"},
      {"America/Recife", EncodeDateTime(2000, 10, 20, 12, 0, 0, 0), "2000-10-20T15:00:00+00:00"},
      // Before 1970 too.
      {"Europe/Berlin", EncodeDateTime(1965, 6, 1, 0, 30, 0, 0), "1965-05-31T23:30:00+00:00"},
      {"America/New_York", EncodeDateTime(1950, 1, 1, 0, 0, 0, 0), "1950-01-01T05:00:00+00:00"},
      // West of Greenwich the UTC date can be the next day.
      {"America/New_York", EncodeDateTime(2024, 12, 31, 20, 30, 0, 0), "2025-01-01T01:30:00+00:00"},
  };
  for (const UtcCase& c : cases) {
    TimeZoneScope zone(c.Zone);
    EXPECT_EQ(TKestrixServer::DateTimeToUTCString(c.Local), c.Expected) << c.Zone;
  }
}

TEST(DateTimeToUTCString, ServerMicrosecondsRoundToWholeMillisecondsBeforeTheSecondsAreCut) {
  TimeZoneScope zone("Europe/Berlin");
  const struct {
    const char* ServerText;
    const char* Expected;
  } cases[] = {
      {"2024-07-15 12:00:00.999600", "2024-07-15T10:00:01+00:00"},
      {"2024-07-15 12:00:00.999400", "2024-07-15T10:00:00+00:00"},
      // The rounding stays within the day: the last instant of a day is not the next.
      {"2024-07-15 23:59:59.9996", "2024-07-15T21:59:59+00:00"},
      {"2024-07-15 12:00:00.5", "2024-07-15T10:00:00+00:00"},
  };
  for (const auto& c : cases) {
    TDateTime value = 0;
    ASSERT_TRUE(platform::text::TryStrToDateTime(c.ServerText, value)) << c.ServerText;
    EXPECT_EQ(TKestrixServer::DateTimeToUTCString(value), c.Expected) << c.ServerText;
  }
}

TEST(DateTimeToUTCString, FollowsAZoneChangeAtOnce) {
  const TDateTime noon = EncodeDateTime(2024, 7, 15, 12, 0, 0, 0);
  {
    TimeZoneScope zone("Europe/Berlin");
    EXPECT_EQ(TKestrixServer::DateTimeToUTCString(noon), "2024-07-15T10:00:00+00:00");
  }
  {
    TimeZoneScope zone("Europe/London");
    EXPECT_EQ(TKestrixServer::DateTimeToUTCString(noon), "2024-07-15T11:00:00+00:00");
  }
}

TEST(DateTimeToUTCString, ValueZeroIsItsOriginInLocalTime) {
  TimeZoneScope zone("UTC");
  EXPECT_EQ(TKestrixServer::DateTimeToUTCString(0), "1899-12-30T00:00:00+00:00");
}

}  // namespace
