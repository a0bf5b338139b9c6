// The appointment list "/appointments" of the real binary against a real MariaDB server:
// whose appointments are listed, series with deleted and changed occurrences, the
// window's edges and the script object's exact form. The service runs in UTC, so that
// the list's UTC texts read like the local times written here.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "integration/support/AppointmentTable.h"
#include "integration/support/RunningService.h"
#include "platform/db/Db.h"
#include "support/TestDatabase.h"
#include "support/TimeZone.h"

using namespace testing_support;
using platform::db::QuotedSQLStr;
using platform::text::TDateTime;

namespace {

constexpr double kHour = 1.0 / 24;

struct Row {
  Row(std::string key, std::optional<int> employee, std::string subject, TDateTime start,
      TDateTime finish, int eventType = 0, std::string rule = "", std::string parent = "",
      int index = -1, TDateTime actualFinish = 0)
      : Key(std::move(key)),
        Employee(employee),
        Subject(std::move(subject)),
        Start(start),
        Finish(finish),
        EventType(eventType),
        Rule(std::move(rule)),
        Parent(std::move(parent)),
        Index(index),
        ActualFinish(actualFinish) {}
  std::string Key;
  std::optional<int> Employee;  // none: NULL
  std::string Subject;
  TDateTime Start;
  TDateTime Finish;
  int EventType;
  std::string Rule;
  std::string Parent;
  int Index;
  TDateTime ActualFinish;  // 0: the finish
};

std::string Insert(const Row& row) {
  return "INSERT INTO Termine (`Key`, Mitarbeiter, Betreff, Datum, EndDatum, ActualStart, "
         "ActualFinish, EventType, RecurrenceInfo, ParentID, RecurrenceIndex) VALUES (" +
         QuotedSQLStr(row.Key) + ", " +
         (row.Employee ? std::to_string(*row.Employee) : std::string("NULL")) + ", " +
         QuotedSQLStr(row.Subject) + ", " + DateTimeLiteral(row.Start) + ", " +
         DateTimeLiteral(row.Finish) + ", " + DateTimeLiteral(row.Start) + ", " +
         DateTimeLiteral(row.ActualFinish != 0 ? row.ActualFinish : row.Finish) + ", " +
         std::to_string(row.EventType) + ", " +
         (row.Rule.empty() ? "NULL" : QuotedSQLStr(row.Rule)) + ", " +
         (row.Parent.empty() ? "NULL" : QuotedSQLStr(row.Parent)) + ", " +
         std::to_string(row.Index) + ")";
}

TDateTime Today() {
  return std::floor(platform::text::Now());
}

std::string Utc(TDateTime value) {
  const auto parts = platform::text::DecodeDateTime(value);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d+00:00", parts.Year, parts.Month,
                parts.Day, parts.Hour, parts.Minute, parts.Second);
  return text;
}

// One item as the list writes it.
std::string Item(const std::string& recId, const std::string& description,
                 const std::string& subject, const std::string& calendar, TDateTime start,
                 TDateTime end, bool occurrence) {
  const std::string movable = occurrence ? "false" : "true";
  return "{RecId: '" + recId + "', description: '" + description + "', location: '', subject: '" +
         subject + "', calendar: '" + calendar + "', start: '" + Utc(start) + "', end: '" +
         Utc(end) + "', resizeable: " + movable + ", draggable: " + movable +
         ", readOnly: " + (occurrence ? "true" : "false") + "}";
}

class AppointmentListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const TimeZoneScope utc("UTC");
    today = Today();
    seriesStart = today - 14 + 9 * kHour;
    const std::vector<Row> rows = {
        {"own", 7, "Eigener", today + 10 * kHour, today + 11 * kHour},
        {"everyone", -1, "Für alle", today + 12 * kHour, today + 13 * kHour},
        {"other", 8, "Fremder", today + 14 * kHour, today + 15 * kHour},
        {"nobody", std::nullopt, "Niemandes", today + 15 * kHour, today + 16 * kHour},
        {"ended-21", 7, "Vorbei", today - 21 + 10 * kHour, today - 21 + 11 * kHour},
        {"long", 7, "Lang", today - 21 + 10 * kHour, today + 1 * kHour},
        {"far", 7, "Fern", today + 366 + 10 * kHour, today + 366 + 11 * kHour},
        // Weekly for four weeks from two weeks back: -14, -7, 0, +7; the one a week back
        // is deleted, today's is changed to the afternoon.
        {"series", 7, "Serie", seriesStart, seriesStart + kHour, 1, "FREQ=WEEKLY;COUNT=4", "", -1,
         seriesStart + 21 + kHour},
        {"series-deleted", 7, "Serie", seriesStart + 7, seriesStart + 7 + kHour, 3, "", "series",
         1},
        {"series-changed", 7, "Serie verschoben", today + 16 * kHour, today + 17 * kHour, 4, "",
         "series", 2},
    };
    std::vector<std::string> statements{
        EmployeeTable,
        "INSERT INTO Mitarbeiter (RecId, Nummer, Anmeldename, "
        "Passwort, Anmeldung) VALUES (7, 1, 'anna', 'geheim', true)",
        AppointmentTable};
    for (const Row& row : rows) statements.push_back(Insert(row));
    statements.push_back(
        "UPDATE Termine SET Langtext = CONCAT('a''b\\\\c', CHAR(13), CHAR(10), 'Ende') "
        "WHERE `Key` = 'own'");
    database = std::make_unique<TestDatabase>(statements);
    empty = std::make_unique<TestDatabase>(std::vector<std::string>{
        statements[0], statements[1], AppointmentTable,
        Insert({"other-only", 8, "Fremder", today + 10 * kHour, today + 11 * kHour})});
    service = std::make_unique<RunningService>();
    ASSERT_TRUE(service->Start(database->ClientKey("C") + empty->ClientKey("E"), {{"TZ", "UTC"}}));
  }
  static void TearDownTestSuite() {
    service.reset();
    empty.reset();
    database.reset();
  }

  static std::string List(const std::string& client = "C") {
    return service->Get("/appointments?m=" + client + "&u=anna&p=geheim&callback=cb").Body;
  }

  inline static std::unique_ptr<TestDatabase> database, empty;
  inline static std::unique_ptr<RunningService> service;
  inline static TDateTime today, seriesStart;
};

TEST_F(AppointmentListTest, ListsOwnAndEveryonesWithSeriesExpanded) {
  const std::string expected =
      "cb({records: [" +
      Item("own", "a\\'b\\\\c Ende", "Eigener", "persönlich", today + 10 * kHour,
           today + 11 * kHour, false) +
      "," +
      Item("everyone", "", "Für alle", "global", today + 12 * kHour, today + 13 * kHour, false) +
      "," + Item("long", "", "Lang", "persönlich", today - 21 + 10 * kHour, today + kHour, false) +
      "," + Item("series", "", "Serie", "persönlich", seriesStart, seriesStart + kHour, true) +
      "," +
      Item("series", "", "Serie", "persönlich", seriesStart + 21, seriesStart + 21 + kHour, true) +
      "," +
      Item("series-changed", "", "Serie verschoben", "persönlich", today + 16 * kHour,
           today + 17 * kHour, true) +
      "], succeed: true})";
  EXPECT_EQ(List(), expected);
}

TEST_F(AppointmentListTest, AnswerIsAScriptObjectInUtf8) {
  const RawAnswer answer =
      SplitAnswer(service->Raw("GET", "/appointments?m=E&u=anna&p=geheim", "Host: localhost\r\n"));
  EXPECT_TRUE(answer.HasLine("Content-Type: application/json; charset=UTF-8")) << answer.Head;
  // Another employee's appointment only: an empty list.
  EXPECT_EQ(answer.Body, "callback({records: [], succeed: true})");
}

TEST_F(AppointmentListTest, RequestsAtTheSameTimeEachGetTheWholeList) {
  const std::string alone = List();
  std::vector<std::future<std::string>> lists;
  for (int i = 0; i < 6; ++i)
    lists.push_back(std::async(std::launch::async, [] { return List(); }));
  for (auto& list : lists) EXPECT_EQ(list.get(), alone);
}

}  // namespace
