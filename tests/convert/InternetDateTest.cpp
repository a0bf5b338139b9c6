#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/KestrixServer.h"

namespace text = platform::text;

namespace {

struct DateCase {
  std::string Text;
  int Year, Month, Day, Hour, Minute, Second, Millisecond;
};

void ExpectReads(const std::vector<DateCase>& cases) {
  for (const DateCase& c : cases) {
    const text::TDateTime expected =
        text::EncodeDateTime(c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second, c.Millisecond);
    EXPECT_EQ(TKestrixServer::InternetStrToDateTime(c.Text), expected) << c.Text;
  }
}

void ExpectZero(const std::vector<std::string>& texts) {
  for (const std::string& t : texts) EXPECT_EQ(TKestrixServer::InternetStrToDateTime(t), 0) << t;
}

TEST(InternetStrToDateTime, ReadsIso8601DatesAndDateTimesWithZone) {
  ExpectReads({
      {"2024-02-18T10:30:00+01:00", 2024, 2, 18, 10, 30, 0, 0},
      {"2024-02-18T10:30:00Z", 2024, 2, 18, 10, 30, 0, 0},
      {"2024-02-18T10:30:00-05:00", 2024, 2, 18, 10, 30, 0, 0},
      {"2024-02-18T10:30:00+0100", 2024, 2, 18, 10, 30, 0, 0},
      {"2024-02-18t10:30:00z", 2024, 2, 18, 10, 30, 0, 0},
      {"2024-02-18T10:30Z", 2024, 2, 18, 10, 30, 0, 0},
      {"2024-02-18T10:30+01:00", 2024, 2, 18, 10, 30, 0, 0},
      {"2024-02-18T10:30:15.123Z", 2024, 2, 18, 10, 30, 15, 123},
      {"2024-02-18T10:30:15.5Z", 2024, 2, 18, 10, 30, 15, 500},
      {"2024-02-18T10:30:15.123987+02:00", 2024, 2, 18, 10, 30, 15, 123},
      {"2024-02-18T23:59:59Z", 2024, 2, 18, 23, 59, 59, 0},
      {"2024-02-18", 2024, 2, 18, 0, 0, 0, 0},
      {"2024-02", 2024, 2, 1, 0, 0, 0, 0},
      {"2024", 2024, 1, 1, 0, 0, 0, 0},
      {"  2024-02-18\t", 2024, 2, 18, 0, 0, 0, 0},
      {"1850-07-04", 1850, 7, 4, 0, 0, 0, 0},
  });
}

TEST(InternetStrToDateTime, IsoTextsThatDoNotReadGiveZero) {
  ExpectZero({
      "2024-02-18T10:30:00",  // a time needs a zone designator
      "2024-02-18T10:30",
      "2024-02-18T10:30:00.5",
      "2024-02-18T10:30:00.Z",
      "2024-02-18T10:30:00+01",
      "2024-02-18T10:30:00ZX",
      "2024-02-18T",
      "2024-02-18 10:30:00Z",
      "2024-02-30",
      "2024-13-01",
      "2024-00",
      "0000-01-01",
      "2024-02-18T24:00:00Z",
      "2024-02-18T10:60:00Z",
      "2024-2-18",
      "20240218",
      "2024-02-18-",
      "2024/02/18",
  });
}

TEST(InternetStrToDateTime, ReadsTheInternetForms) {
  ExpectReads({
      // RFC 822 / 1123
      {"Sun, 18 Feb 2024 10:30:00 GMT", 2024, 2, 18, 10, 30, 0, 0},
      {"Sun, 18 Feb 2024 10:30:00 +0100", 2024, 2, 18, 10, 30, 0, 0},
      {"Sun, 18 Feb 2024 10:30:00 -0800 (PST)", 2024, 2, 18, 10, 30, 0, 0},
      {"18 Feb 2024 10:30:00 GMT", 2024, 2, 18, 10, 30, 0, 0},
      {"Sun, 18 Feb 2024 10:30 GMT", 2024, 2, 18, 10, 30, 0, 0},
      {"Sun, 8 Feb 2024 9:05:07 GMT", 2024, 2, 8, 9, 5, 7, 0},
      {"sun, 18 feb 2024 10:30:00 gmt", 2024, 2, 18, 10, 30, 0, 0},
      {"Sun, 18 Feb 2024", 2024, 2, 18, 0, 0, 0, 0},
      {"Sun, 18 Feb 24 10:30:00 GMT", 2024, 2, 18, 10, 30, 0, 0},
      // RFC 850
      {"Sunday, 18-Feb-24 10:30:00 GMT", 2024, 2, 18, 10, 30, 0, 0},
      {"Sunday, 18-Feb-2024 10:30:00 GMT", 2024, 2, 18, 10, 30, 0, 0},
      // asctime, also with a zone name before the year as date(1) writes it
      {"Sun Feb 18 10:30:00 2024", 2024, 2, 18, 10, 30, 0, 0},
      {"Sun Feb  8 10:30:00 2024", 2024, 2, 8, 10, 30, 0, 0},
      {"Sun Feb 18 10:30:00 CET 2024", 2024, 2, 18, 10, 30, 0, 0},
      {"Feb 18 10:30:00 2024", 2024, 2, 18, 10, 30, 0, 0},
  });
}

TEST(InternetStrToDateTime, KnowsMonthNamesBeyondTheEnglishAbbreviations) {
  ExpectReads({
      {"Wed, 18 Sept 2024 10:30:00 GMT", 2024, 9, 18, 10, 30, 0, 0},
      {"18 Sep. 2024 10:30:00 GMT", 2024, 9, 18, 10, 30, 0, 0},
      {"18 September 2024 10:30:00 GMT", 2024, 9, 18, 10, 30, 0, 0},
      {"18 MRZ 2024 10:30:00 GMT", 2024, 3, 18, 10, 30, 0, 0},
      {"18 März 2024 10:30:00", 2024, 3, 18, 10, 30, 0, 0},
      {"18 Mai 2024 10:30:00", 2024, 5, 18, 10, 30, 0, 0},
      {"18 okt 2024 10:30:00", 2024, 10, 18, 10, 30, 0, 0},
      {"Mi, 18 Dez 2024 10:30:00 MEZ", 2024, 12, 18, 10, 30, 0, 0},
      {"Mo, 18-Mrz-24 10:30:00", 2024, 3, 18, 10, 30, 0, 0},
  });
}

TEST(InternetStrToDateTime, HonoursAmAndPm) {
  ExpectReads({
      {"Sun, 18 Feb 2024 10:30:00 PM GMT", 2024, 2, 18, 22, 30, 0, 0},
      {"Sun, 18 Feb 2024 10:30:00 AM GMT", 2024, 2, 18, 10, 30, 0, 0},
      {"Sun, 18 Feb 2024 12:15:00 AM GMT", 2024, 2, 18, 0, 15, 0, 0},
      {"Sun, 18 Feb 2024 12:15:00 PM GMT", 2024, 2, 18, 12, 15, 0, 0},
      {"Sun, 18 Feb 2024 10:30pm GMT", 2024, 2, 18, 22, 30, 0, 0},
      {"Sun Feb 18 10:30:00 pm 2024", 2024, 2, 18, 22, 30, 0, 0},
  });
  ExpectZero({"Sun, 18 Feb 2024 13:30:00 PM GMT", "Sun, 18 Feb 2024 0:30:00 AM GMT",
              "Sun, 18 Feb 2024 10:30xm GMT"});
}

TEST(InternetStrToDateTime, ReadsTwoAndThreeDigitYears) {
  ExpectReads({
      {"Sunday, 18-Feb-00 10:30:00 GMT", 2000, 2, 18, 10, 30, 0, 0},
      {"Sunday, 18-Feb-49 10:30:00 GMT", 2049, 2, 18, 10, 30, 0, 0},
      {"Sunday, 18-Feb-50 10:30:00 GMT", 1950, 2, 18, 10, 30, 0, 0},
      {"Sunday, 18-Feb-99 10:30:00 GMT", 1999, 2, 18, 10, 30, 0, 0},
      {"Sun, 18 Feb 124 10:30:00 GMT", 2024, 2, 18, 10, 30, 0, 0},
      {"Sun Feb 18 10:30:00 95", 1995, 2, 18, 10, 30, 0, 0},
  });
}

TEST(InternetStrToDateTime, InternetTextsThatDoNotReadGiveZero) {
  ExpectZero({
      "",
      "   ",
      "no date",
      "Sun, 31 Feb 2024 10:30:00 GMT",
      "Sun, 18 Foo 2024 10:30:00 GMT",
      "Sun, 18 Feb 2024 25:00:00 GMT",
      "Sun, 18 Feb 2024 10:61:00 GMT",
      "Sun, 18 Feb 2024 10:30:60 GMT",
      "Sun, 18 Feb 2024 10: GMT",
      "Sun, 18 Feb 20245 10:30:00 GMT",
      "Sun, 18 Feb 2 10:30:00 GMT",
      "Sun, 118 Feb 2024 10:30:00 GMT",
      "Sun, 18 Feb",
      "Sun Feb 18 10:30:00",
      "Sun Feb 18 10:30:00 GMT",
      "Sunday, 18-Feb 10:30:00 GMT",
      "18.02.2024 10:30:00",
  });
}

TEST(InternetStrToDateTime, TrailingBlanksAroundAnIsoTextAreIgnored) {
  ExpectReads({{" 2024-02-18T10:30:00Z ", 2024, 2, 18, 10, 30, 0, 0}});
}

}  // namespace
