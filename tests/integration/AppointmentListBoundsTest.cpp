// What an appointment list may cost the real binary: series whose rules never match or
// repeat many times an hour, a calendar beyond the list's bound, and the memory a large
// list leaves behind. The service runs in UTC.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "integration/support/AppointmentTable.h"
#include "integration/support/ProcessMemory.h"
#include "integration/support/RunningService.h"
#include "platform/db/Db.h"
#include "support/TestDatabase.h"
#include "support/TimeZone.h"

using namespace testing_support;
using platform::db::QuotedSQLStr;
using platform::text::TDateTime;

namespace {

constexpr double kHour = 1.0 / 24;
constexpr std::size_t kMiB = 1024 * 1024;

const char* const kEmployee =
    "INSERT INTO Mitarbeiter (RecId, Nummer, Anmeldename, Passwort, Anmeldung) VALUES "
    "(7, 1, 'anna', 'geheim', true)";

// A series of anna's from `start`, an hour long, without end.
std::string Series(const std::string& key, TDateTime start, const std::string& rule) {
  return "INSERT INTO Termine (`Key`, Mitarbeiter, Betreff, Datum, EndDatum, ActualStart, "
         "ActualFinish, EventType, RecurrenceInfo) VALUES (" +
         QuotedSQLStr(key) + ", 7, 'Serie', " + DateTimeLiteral(start) + ", " +
         DateTimeLiteral(start + kHour) + ", " + DateTimeLiteral(start) + ", '2099-12-31', 1, " +
         QuotedSQLStr(rule) + ")";
}

// `count` plain appointments of anna's, an hour long each, one a minute from `start`.
std::string PlainRows(std::size_t count, TDateTime start) {
  const std::string from = "DATE_ADD(" + DateTimeLiteral(start) + ", INTERVAL seq MINUTE)";
  return "INSERT INTO Termine (`Key`, Mitarbeiter, Betreff, Datum, EndDatum, ActualStart, "
         "ActualFinish) SELECT CONCAT('k', seq), 7, 'Termin', " +
         from + ", DATE_ADD(" + from + ", INTERVAL 1 HOUR), " + from + ", DATE_ADD(" + from +
         ", INTERVAL 1 HOUR) FROM seq_1_to_" + std::to_string(count);
}

class AppointmentListBoundsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const TimeZoneScope utc("UTC");
    const TDateTime today = std::floor(platform::text::Now());
    plainStart = today + 10 * kHour;
    std::vector<std::string> rules = {
        EmployeeTable,
        kEmployee,
        AppointmentTable,
        Series("never-1", today - 14, "FREQ=HOURLY;BYYEARDAY=366;BYMONTH=1"),
        Series("never-2", today - 14, "FREQ=HOURLY;BYMONTH=4;BYYEARDAY=1"),
        Series("never-old", today - 20 * 365, "FREQ=HOURLY;BYYEARDAY=366;BYMONTH=1")};
    std::string everySecond = "FREQ=HOURLY;BYMINUTE=0";
    for (int minute = 1; minute < 60; ++minute) everySecond += "," + std::to_string(minute);
    everySecond += ";BYSECOND=0";
    for (int second = 1; second < 60; ++second) everySecond += "," + std::to_string(second);
    for (int i = 0; i < 20; ++i)
      rules.push_back(Series("dense-" + std::to_string(i), today - 14, everySecond));
    rules.push_back(PlainRows(1, plainStart - 1.0 / 1440));
    ruleCalendar = std::make_unique<TestDatabase>(rules);
    bigCalendar = std::make_unique<TestDatabase>(std::vector<std::string>{
        EmployeeTable, kEmployee, AppointmentTable, PlainRows(kBigRows, plainStart)});
    largeCalendar = std::make_unique<TestDatabase>(std::vector<std::string>{
        EmployeeTable, kEmployee, AppointmentTable, PlainRows(kLargeRows, plainStart)});
    service = std::make_unique<RunningService>();
    ASSERT_TRUE(service->Start(
        ruleCalendar->ClientKey("R") + bigCalendar->ClientKey("B") + largeCalendar->ClientKey("L"),
        {{"TZ", "UTC"}}));
  }
  static void TearDownTestSuite() {
    service.reset();
    largeCalendar.reset();
    bigCalendar.reset();
    ruleCalendar.reset();
  }

  static HttpAnswer List(const std::string& client) {
    return service->Get("/appointments?m=" + client + "&u=anna&p=geheim&callback=cb");
  }
  static pid_t Pid() { return service->Server().Pid(); }

  // Far beyond the list's bound, as the ERP's calendars are not.
  static constexpr std::size_t kBigRows = 500000;
  // Below it, with an answer of some 20 MB.
  static constexpr std::size_t kLargeRows = 90000;
  inline static std::unique_ptr<TestDatabase> ruleCalendar, bigCalendar, largeCalendar;
  inline static std::unique_ptr<RunningService> service;
  inline static TDateTime plainStart;
};

// A rule that never matches kept libical searching until the year 2582 (9 s a list);
// 60 x 60 occurrences an hour made 20 series two million items.
TEST_F(AppointmentListBoundsTest, RulesThatNeverMatchOrRepeatEverySecondCostLittle) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point begin = Clock::now();
  const HttpAnswer answer = List("R");
  EXPECT_LT(Clock::now() - begin, std::chrono::seconds(2));
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body.substr(0, 24), "cb({records: [{RecId: 'k");
  EXPECT_EQ(answer.Body.find("RecId", 24), std::string::npos) << answer.Body.size() << " bytes";
}

// The whole calendar once became events and a 211 MB answer (2.5 GB, 9 s); it is refused
// after the list's bound and one row more have come from the server.
TEST_F(AppointmentListBoundsTest, ACalendarBeyondTheBoundIsRefusedWithBoundedMemory) {
  if (UnderSanitizer) GTEST_SKIP() << "the memory would be the sanitizer's";
  ResetPeakMemory(Pid());
  const std::size_t before = ResidentMemory(Pid());
  const HttpAnswer answer = List("B");
  EXPECT_EQ(answer.Status, 500);
  EXPECT_EQ(answer.Body, "Zu viele Termine in der Terminliste: mehr als 100000");
  const std::size_t peak = PeakMemory(Pid());
  EXPECT_LT(peak - before, 100 * kMiB) << "peak " << peak / kMiB << " MB";
}

// The work behind a large answer (rows, events, items) is many small blocks, which the
// process kept after the answer.
TEST_F(AppointmentListBoundsTest, ALargeListGivesItsMemoryBack) {
  if (UnderSanitizer) GTEST_SKIP() << "the memory would be the sanitizer's";
  ASSERT_EQ(List("R").Status, 200);
  const std::size_t before = ResidentMemory(Pid());
  ResetPeakMemory(Pid());
  const HttpAnswer answer = List("L");
  ASSERT_EQ(answer.Status, 200);
  EXPECT_GT(answer.Body.size(), 8 * kMiB);
  const std::size_t peak = PeakMemory(Pid());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::size_t after = ResidentMemory(Pid());
  // The peak lies some 300 MB above; what stays is what the heap's fragments keep.
  EXPECT_LT(after, before + 64 * kMiB) << "before " << before / kMiB << " MB, peak " << peak / kMiB
                                       << " MB, after " << after / kMiB << " MB";
}

}  // namespace
