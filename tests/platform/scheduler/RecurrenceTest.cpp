// Recurrence expansion against an independent reader of the same rules: python-dateutil's
// rrule, run in a subprocess with the first start as a naive (wall-clock) date-time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/scheduler/Scheduler.h"
#include "support/CaseName.h"
#include "support/Programs.h"
#include "support/TimeZone.h"

using platform::scheduler::ExpandRecurrence;
using platform::text::TDateTime;
using testing_support::CommandResult;
using testing_support::RunCommand;
using testing_support::ShellQuoted;
using testing_support::TimeZoneScope;

namespace {

constexpr std::size_t kNoLimit = 1000000;

// Prints the starts of the rule from dtstart, before `until`, at most `limit` of them.
constexpr const char* kReferenceReader = R"(
import sys
from datetime import datetime
from dateutil.rrule import rrulestr
rule, first, until, limit = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
form = "%Y-%m-%d %H:%M:%S"
end = datetime.strptime(until, form)
count = 0
for start in rrulestr(rule, dtstart=datetime.strptime(first, form)):
    if start >= end or count >= limit:
        break
    print(start.strftime(form))
    count += 1
)";

std::vector<std::string> ReferenceStarts(const std::string& rule, const std::string& first,
                                         const std::string& until, std::size_t limit) {
  const std::string command = "/usr/bin/python3 -c " + ShellQuoted(kReferenceReader) + " " +
                              ShellQuoted(rule) + " " + ShellQuoted(first) + " " +
                              ShellQuoted(until) + " " + std::to_string(limit);
  const CommandResult result = RunCommand(command);
  if (result.Status != 0) throw std::runtime_error("the reference reader failed: " + command);
  std::vector<std::string> lines;
  std::istringstream output(result.Output);
  for (std::string line; std::getline(output, line);) lines.push_back(line);
  return lines;
}

TDateTime Parse(const std::string& text) {
  int year, month, day, hour, minute, second;
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute,
                  &second) != 6) {
    throw std::invalid_argument(text);
  }
  return platform::text::EncodeDateTime(year, month, day, hour, minute, second, 0);
}

std::string Format(TDateTime value) {
  const platform::text::DateTimeParts p = platform::text::DecodeDateTime(value);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour,
                p.Minute, p.Second);
  return text;
}

std::vector<std::string> Expanded(const std::string& rule, const std::string& first,
                                  const std::string& until, std::size_t limit = kNoLimit) {
  std::vector<std::string> lines;
  for (TDateTime start : ExpandRecurrence(rule, Parse(first), Parse(until), limit)) {
    lines.push_back(Format(start));
  }
  return lines;
}

// The calling thread's CPU time.
struct ThreadClock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<ThreadClock>;
  static time_point now() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
  }
};

struct RuleCase {
  std::string Name;
  std::string Rule;
  std::string First;
  std::string Until;
};

// Failures name the rule rather than the bytes of the case.
void PrintTo(const RuleCase& c, std::ostream* out) {
  *out << c.Rule << " from " << c.First;
}

class RecurrenceAgainstReference : public ::testing::TestWithParam<RuleCase> {
 protected:
  // Wall-clock expansion must not move a time of day across Berlin's clock changes.
  TimeZoneScope zone{"Europe/Berlin"};
};

TEST_P(RecurrenceAgainstReference, StartsMatch) {
  const RuleCase& c = GetParam();
  const std::vector<std::string> expected = ReferenceStarts(c.Rule, c.First, c.Until, kNoLimit);
  ASSERT_FALSE(expected.empty()) << "a case should have occurrences";
  EXPECT_EQ(Expanded(c.Rule, c.First, c.Until), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RecurrenceAgainstReference,
    ::testing::Values(
        RuleCase{"WeeklyMondayWednesdayFriday", "FREQ=WEEKLY;BYDAY=MO,WE,FR", "2026-03-02 09:00:00",
                 "2026-05-01 00:00:00"},
        RuleCase{"WeeklyFromADayOffTheRule", "FREQ=WEEKLY;BYDAY=MO,FR", "2026-03-04 08:00:00",
                 "2026-04-01 00:00:00"},
        RuleCase{"EverySecondWeekWithCount", "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;COUNT=9",
                 "2026-01-06 14:15:00", "2027-01-01 00:00:00"},
        RuleCase{"MonthlyOnThe31st", "FREQ=MONTHLY;BYMONTHDAY=31", "2026-01-31 08:00:00",
                 "2027-06-01 00:00:00"},
        RuleCase{"MonthlyOnTheLastDay", "FREQ=MONTHLY;BYMONTHDAY=-1;COUNT=14",
                 "2026-01-31 17:00:00", "2030-01-01 00:00:00"},
        RuleCase{"EveryThirdMonthOnThe15th", "FREQ=MONTHLY;INTERVAL=3;BYMONTHDAY=15;COUNT=8",
                 "2026-01-15 10:00:00", "2030-01-01 00:00:00"},
        RuleCase{"MonthlySecondTuesday", "FREQ=MONTHLY;BYDAY=2TU;COUNT=12", "2026-01-13 18:30:00",
                 "2030-01-01 00:00:00"},
        RuleCase{"MonthlyLastFriday", "FREQ=MONTHLY;BYDAY=-1FR", "2026-01-30 16:00:00",
                 "2027-01-01 00:00:00"},
        RuleCase{"MonthlyLastWorkday", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;COUNT=12",
                 "2026-01-30 12:00:00", "2030-01-01 00:00:00"},
        RuleCase{"YearlyWithCount", "FREQ=YEARLY;COUNT=5", "2026-06-01 07:45:00",
                 "2040-01-01 00:00:00"},
        RuleCase{"YearlyOnLeapDay", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29", "2024-02-29 09:00:00",
                 "2041-01-01 00:00:00"},
        RuleCase{"YearlyThirdSundayOfOctober", "FREQ=YEARLY;BYMONTH=10;BYDAY=3SU;COUNT=6",
                 "2026-10-18 11:00:00", "2040-01-01 00:00:00"},
        RuleCase{"UntilADateTimeThatIsAnOccurrence", "FREQ=DAILY;UNTIL=20260310T090000",
                 "2026-03-01 09:00:00", "2027-01-01 00:00:00"},
        RuleCase{"UntilADate", "FREQ=DAILY;UNTIL=20260310", "2026-03-01 09:00:00",
                 "2027-01-01 00:00:00"},
        RuleCase{"EveryThirdDay", "FREQ=DAILY;INTERVAL=3;COUNT=20", "2026-02-20 07:00:00",
                 "2027-01-01 00:00:00"},
        RuleCase{"DailyAtNightAcrossBothClockChanges", "FREQ=DAILY", "2026-03-20 02:30:00",
                 "2026-11-01 00:00:00"},
        RuleCase{"DailyInTheMorningAcrossBothClockChanges", "FREQ=DAILY", "2026-03-20 10:00:00",
                 "2026-11-01 00:00:00"},
        RuleCase{"HourlyThroughTheMissingHour", "FREQ=HOURLY;COUNT=6", "2026-03-29 00:30:00",
                 "2026-04-01 00:00:00"},
        RuleCase{"HourlyThroughTheRepeatedHour", "FREQ=HOURLY;COUNT=6", "2026-10-25 00:30:00",
                 "2026-11-01 00:00:00"},
        RuleCase{"WithPrefix", "RRULE:FREQ=WEEKLY;UNTIL=20260601T000000;BYDAY=SA",
                 "2026-03-07 20:00:00", "2027-01-01 00:00:00"},
        RuleCase{"EndedByTheWindowBeforeTheCount", "FREQ=DAILY;COUNT=30", "2026-03-01 09:00:00",
                 "2026-03-10 09:00:00"}),
    testing_support::CaseName());

TEST(ExpandRecurrence, ReadsTheRuleWithOrWithoutPrefix) {
  const std::vector<std::string> plain =
      Expanded("FREQ=DAILY;COUNT=3", "2026-05-01 08:00:00", "2027-01-01 00:00:00");
  EXPECT_EQ(plain, (std::vector<std::string>{"2026-05-01 08:00:00", "2026-05-02 08:00:00",
                                             "2026-05-03 08:00:00"}));
  for (const char* rule :
       {"RRULE:FREQ=DAILY;COUNT=3", "rrule:FREQ=DAILY;COUNT=3", "  RRULE:FREQ=DAILY;COUNT=3\r\n"}) {
    EXPECT_EQ(Expanded(rule, "2026-05-01 08:00:00", "2027-01-01 00:00:00"), plain) << rule;
  }
}

TEST(ExpandRecurrence, RaisesForARuleThatCannotBeRead) {
  for (const char* rule :
       {"", "RRULE:", "FREQ=FORTNIGHTLY", "FREQ=DAILY;COUNT=x", "FREQ=DAILY;INTERVAL=0",
        "DTSTART:20260101T000000", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30",
        // Rules that libical would search for minutes or centuries: refused at once.
        "FREQ=MINUTELY", "FREQ=SECONDLY;COUNT=2", "FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=30",
        "FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30,31", "FREQ=DAILY;BYMONTH=4;BYMONTHDAY=31",
        // More than one occurrence an hour counts as finer than hourly.
        "FREQ=HOURLY;BYMINUTE=0,30", "FREQ=HOURLY;BYSECOND=0,1",
        "FREQ=DAILY;BYHOUR=9;BYMINUTE=0;BYSECOND=0,15,30,45",
        "FREQ=HOURLY;BYMINUTE=0,1,2,3,4,5,6,7,8,9;BYSECOND=0,1,2,3,4,5,6,7,8,9"}) {
    EXPECT_THROW(ExpandRecurrence(rule, Parse("2026-01-01 10:00:00"), Parse("2027-01-01 00:00:00"),
                                  kNoLimit),
                 std::invalid_argument)
        << rule;
  }
}

TEST(ExpandRecurrence, StopsAtTheLimitAndBeforeUntil) {
  const std::string first = "2026-05-01 08:00:00";
  // A rule without end: the limit ends it, with the earliest starts.
  EXPECT_EQ(Expanded("FREQ=HOURLY", first, "9999-01-01 00:00:00", 3),
            (std::vector<std::string>{"2026-05-01 08:00:00", "2026-05-01 09:00:00",
                                      "2026-05-01 10:00:00"}));
  EXPECT_TRUE(Expanded("FREQ=HOURLY", first, "9999-01-01 00:00:00", 0).empty());
  // Days that only some months of the rule have are kept: the 30th of March 2027.
  EXPECT_EQ(Expanded("FREQ=MONTHLY;BYMONTH=2,3;BYMONTHDAY=30", first, "2028-01-01 00:00:00"),
            std::vector<std::string>{"2027-03-30 08:00:00"});
  EXPECT_EQ(Expanded("FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1", first, "2029-01-01 00:00:00").size(),
            2u);
  EXPECT_EQ(Expanded("FREQ=DAILY", first, "2026-05-03 08:00:00").size(), 2u)
      << "a start at `until` is not taken";
  EXPECT_TRUE(Expanded("FREQ=DAILY", first, first).empty());
}

// libical examines every hour of an hourly rule for a match, and without an end to its
// search looks until the year 2582: seconds for each list. The search ends at the end
// asked for, and a series' steps end it when its first start lies long before.
// The time is the thread's own CPU time, which other work on a loaded machine leaves alone.
TEST(ExpandRecurrence, RulesThatNeverMatchCostNextToNothing) {
  using Clock = ThreadClock;
  constexpr auto kBound = std::chrono::milliseconds(100);
  const struct {
    const char* Rule;
    const char* First;
  } cases[] = {
      {"FREQ=HOURLY;BYYEARDAY=366;BYMONTH=1", "2026-03-01 10:00:00"},
      {"FREQ=HOURLY;BYMONTH=4;BYYEARDAY=1", "2026-03-01 10:00:00"},
      {"FREQ=HOURLY;BYMONTH=4;BYYEARDAY=1;COUNT=5", "2026-03-01 10:00:00"},
      {"FREQ=HOURLY;BYYEARDAY=366;BYMONTH=1", "1990-01-01 10:00:00"},
      {"FREQ=DAILY;BYDAY=MO;BYMONTHDAY=-1;BYMONTH=2;INTERVAL=7", "1990-01-01 10:00:00"},
  };
  for (const auto& c : cases) {
    const Clock::time_point begin = Clock::now();
    EXPECT_TRUE(Expanded(c.Rule, c.First, "2027-03-22 00:00:00").empty()) << c.Rule;
    EXPECT_LT(Clock::now() - begin, kBound) << c.Rule << " from " << c.First;
  }
}

TEST(ExpandRecurrence, ASeriesEndsAfterItsSteps) {
  constexpr std::size_t kSteps = platform::scheduler::Limits::MaxSeriesSteps;
  const std::vector<std::string> hourly =
      Expanded("FREQ=HOURLY", "2026-01-01 00:00:00", "2099-01-01 00:00:00");
  ASSERT_EQ(hourly.size(), kSteps);
  EXPECT_EQ(hourly.back(), Format(Parse("2026-01-01 00:00:00") + (kSteps - 1) / 24.0));
  // Two hours a day are two steps a day.
  EXPECT_EQ(Expanded("FREQ=DAILY;BYHOUR=9,17", "2026-01-01 09:00:00", "2099-01-01 00:00:00").size(),
            kSteps);
  // A rule that matches rarely is searched no longer than its steps: the next 366th day of
  // a year lies three years ahead.
  EXPECT_TRUE(
      Expanded("FREQ=HOURLY;BYYEARDAY=366", "2026-01-01 00:00:00", "2099-01-01 00:00:00").empty());
}

TEST(ExpandRecurrence, KeepsTheMillisecondsOfTheFirstStart) {
  const TDateTime first = platform::text::EncodeDateTime(2026, 5, 1, 8, 0, 0, 250);
  const std::vector<TDateTime> starts =
      ExpandRecurrence("FREQ=DAILY;COUNT=2", first, Parse("2027-01-01 00:00:00"), kNoLimit);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0], first);
  EXPECT_EQ(starts[1], platform::text::EncodeDateTime(2026, 5, 2, 8, 0, 0, 250));
}

}  // namespace
