// The scheduler storage over an appointment table on a real MariaDB server: the events of a
// window, series with deleted and changed occurrences, custom fields, refreshing, and
// reminders, checked at fixed moments and by the timer on a running loop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/Db.h"
#include "platform/scheduler/Scheduler.h"
#include "support/Latches.h"
#include "support/TestDatabase.h"

using platform::db::DateTimeToAnsiStr;
using platform::db::Query;
using platform::db::QuotedSQLStr;
using platform::scheduler::CustomFieldValue;
using platform::scheduler::Event;
using platform::scheduler::FieldMapping;
using platform::scheduler::SchedulerStorage;
using platform::text::TDateTime;
using testing_support::TestConnection;
using testing_support::TestDatabase;

namespace {

// The columns of the ERP's appointment table that the storage reads, and two custom ones.
const std::vector<std::string> kSchema = {
    "CREATE TABLE Termine (RecId INT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
    "`Key` VARCHAR(38) DEFAULT NULL, Betreff VARCHAR(255) DEFAULT NULL, "
    "Ort VARCHAR(255) DEFAULT NULL, Langtext TEXT DEFAULT NULL, Datum DATETIME DEFAULT NULL, "
    "EndDatum DATETIME DEFAULT NULL, ActualStart DATETIME DEFAULT NULL, "
    "ActualFinish DATETIME DEFAULT NULL, EventType INT NOT NULL DEFAULT 0, "
    "ParentID VARCHAR(38) DEFAULT NULL, RecurrenceIndex INT NOT NULL DEFAULT -1, "
    "RecurrenceInfo TEXT DEFAULT NULL, Optionen INT NOT NULL DEFAULT 2, "
    "ReminderDate DATETIME DEFAULT NULL, Mitarbeiter INT DEFAULT -1, "
    "Gruppe VARCHAR(50) DEFAULT NULL)"};

constexpr int kReminderOptions = 2 | 4;

// One row; empty texts are stored as NULL. Every member has a default, so that a row
// names only what it needs.
struct Row {
  std::string Key = {};
  std::string Start = {};
  std::string Finish = {};
  int EventType = 0;
  std::string RecurrenceInfo = {};
  std::string ParentID = {};
  int RecurrenceIndex = -1;
  int Options = 2;
  std::string ReminderDate = {};
  std::string ActualStart = {};
  std::string ActualFinish = {};
  std::string Caption = {};
};

std::string SqlValue(const std::string& text) {
  return text.empty() ? "NULL" : QuotedSQLStr(text);
}

TDateTime At(const std::string& text) {
  TDateTime value = 0;
  if (!platform::text::TryStrToDateTime(text, value)) throw std::invalid_argument(text);
  return value;
}

FieldMapping TermineMapping() {
  FieldMapping mapping;
  mapping.ActualFinish = "ActualFinish";
  mapping.ActualStart = "ActualStart";
  mapping.Caption = "Betreff";
  mapping.EventType = "EventType";
  mapping.Finish = "EndDatum";
  mapping.ID = "Key";
  mapping.Location = "Ort";
  mapping.Message = "Langtext";
  mapping.Options = "Optionen";
  mapping.ParentID = "ParentID";
  mapping.RecurrenceIndex = "RecurrenceIndex";
  mapping.RecurrenceInfo = "RecurrenceInfo";
  mapping.ReminderDate = "ReminderDate";
  mapping.Start = "Datum";
  return mapping;
}

// "ID#index start..finish", the times as "yyyy-mm-dd hh:nn".
std::string Describe(const Event& event) {
  return event.ID + "#" + std::to_string(event.RecurrenceIndex) + " " +
         DateTimeToAnsiStr(event.Start) + ".." + DateTimeToAnsiStr(event.Finish);
}

std::vector<std::string> Describe(const std::vector<Event>& events) {
  std::vector<std::string> lines;
  for (const Event& event : events) lines.push_back(Describe(event));
  return lines;
}

using Lines = std::vector<std::string>;

class SchedulerStorageTest : public ::testing::Test {
 protected:
  SchedulerStorageTest() : connection(db.Name()) {
    storage.FieldNames = TermineMapping();
    storage.OnAlertReminder = [this](const Event& event, bool& handled) {
      EXPECT_FALSE(handled);
      handled = true;
      alerts.push_back(event);
    };
  }

  void Insert(const Row& row) {
    db.Execute(
        "INSERT INTO Termine (`Key`, Datum, EndDatum, EventType, RecurrenceInfo, ParentID, "
        "RecurrenceIndex, Optionen, ReminderDate, ActualStart, ActualFinish, Betreff) VALUES (" +
        SqlValue(row.Key) + ", " + SqlValue(row.Start) + ", " + SqlValue(row.Finish) + ", " +
        std::to_string(row.EventType) + ", " + SqlValue(row.RecurrenceInfo) + ", " +
        SqlValue(row.ParentID) + ", " + std::to_string(row.RecurrenceIndex) + ", " +
        std::to_string(row.Options) + ", " + SqlValue(row.ReminderDate) + ", " +
        SqlValue(row.ActualStart) + ", " + SqlValue(row.ActualFinish) + ", " +
        SqlValue(row.Caption) + ")");
  }

  // Binds the storage to the table's rows as they are now.
  void Load(const std::string& statement = "SELECT * FROM Termine ORDER BY RecId") {
    query.SetSQL(statement);
    query.Open();
    storage.SetDataSource(&query);
  }

  Lines Events(const std::string& start, const std::string& finish) const {
    return Describe(storage.GetEvents(At(start), At(finish)));
  }

  Lines AlertsAt(const std::string& now) {
    alerts.clear();
    storage.CheckReminders(At(now));
    return Describe(alerts);
  }

  TestDatabase db{kSchema};
  TestConnection connection;
  Query query{connection.database};
  SchedulerStorage storage;
  std::vector<Event> alerts;
};

// ---- the events of a window -----------------------------------------------------------

TEST_F(SchedulerStorageTest, PlainEventsTouchTheWindowByTheirEdges) {
  // The window is 10:00..12:00.
  Insert({.Key = "endsAtStart", .Start = "2026-03-02 09:00", .Finish = "2026-03-02 10:00"});
  Insert({.Key = "overlapsStart", .Start = "2026-03-02 09:30", .Finish = "2026-03-02 10:30"});
  Insert({.Key = "inside", .Start = "2026-03-02 11:00", .Finish = "2026-03-02 11:30"});
  Insert({.Key = "pointAtStart", .Start = "2026-03-02 10:00", .Finish = "2026-03-02 10:00"});
  Insert({.Key = "pointBefore", .Start = "2026-03-02 09:59", .Finish = "2026-03-02 09:59"});
  Insert({.Key = "pointAtFinish", .Start = "2026-03-02 12:00", .Finish = "2026-03-02 12:00"});
  Insert({.Key = "startsAtFinish", .Start = "2026-03-02 12:00", .Finish = "2026-03-02 13:00"});
  Insert({.Key = "spans", .Start = "2026-03-01 08:00", .Finish = "2026-03-03 14:00"});
  Load();
  EXPECT_EQ(Events("2026-03-02 10:00", "2026-03-02 12:00"),
            (Lines{"overlapsStart#-1 2026-03-02 09:30..2026-03-02 10:30",
                   "inside#-1 2026-03-02 11:00..2026-03-02 11:30",
                   "pointAtStart#-1 2026-03-02 10:00..2026-03-02 10:00",
                   "spans#-1 2026-03-01 08:00..2026-03-03 14:00"}));
}

TEST_F(SchedulerStorageTest, PlainEventsCarryTheirValues) {
  db.Execute(
      "INSERT INTO Termine (`Key`, Betreff, Ort, Langtext, Datum, EndDatum, Optionen, "
      "ReminderDate) VALUES ('{A}', 'Besuch', 'Köln', 'zwei\nZeilen', '2026-03-02 10:00', "
      "'2026-03-02 11:00', 7, '2026-03-02 09:30')");
  Load();
  const std::vector<Event> events =
      storage.GetEvents(At("2026-03-02 00:00"), At("2026-03-03 00:00"));
  ASSERT_EQ(events.size(), 1u);
  const Event& event = events[0];
  EXPECT_EQ(event.ID, "{A}");
  EXPECT_EQ(event.Caption, "Besuch");
  EXPECT_EQ(event.Location, "Köln");
  EXPECT_EQ(event.Message, "zwei\nZeilen");
  EXPECT_EQ(event.EventType, 0);
  EXPECT_EQ(event.RecurrenceIndex, -1);
  EXPECT_EQ(event.Options, 7);
  ASSERT_TRUE(event.ReminderDate);
  EXPECT_EQ(*event.ReminderDate, At("2026-03-02 09:30"));
}

TEST_F(SchedulerStorageTest, SeriesListsItsOccurrencesWithoutTheDeletedAndWithTheChangedOne) {
  Insert({.Key = "S",
          .Start = "2026-03-02 10:00",
          .Finish = "2026-03-02 11:30",
          .EventType = 1,
          .RecurrenceInfo = "FREQ=WEEKLY;BYDAY=MO",
          .Caption = "Runde"});
  Insert({.Key = "P", .Start = "2026-03-04 08:00", .Finish = "2026-03-04 09:00"});
  Insert({.Key = "D", .EventType = 3, .ParentID = "S", .RecurrenceIndex = 1});
  Insert({.Key = "C",
          .Start = "2026-03-17 15:00",
          .Finish = "2026-03-17 16:00",
          .EventType = 4,
          .ParentID = "S",
          .RecurrenceIndex = 2,
          .Caption = "verschoben"});
  // Rows of another series take nothing out of this one.
  Insert({.Key = "X", .EventType = 3, .ParentID = "other", .RecurrenceIndex = 0});
  Load();

  EXPECT_EQ(
      Events("2026-03-01 00:00", "2026-04-01 00:00"),
      (Lines{"S#0 2026-03-02 10:00..2026-03-02 11:30", "S#3 2026-03-23 10:00..2026-03-23 11:30",
             "S#4 2026-03-30 10:00..2026-03-30 11:30", "P#-1 2026-03-04 08:00..2026-03-04 09:00",
             "C#2 2026-03-17 15:00..2026-03-17 16:00"}));
  // Indexes count from the series' first occurrence, whatever the window.
  EXPECT_EQ(
      Events("2026-03-23 11:00", "2026-03-31 00:00"),
      (Lines{"S#3 2026-03-23 10:00..2026-03-23 11:30", "S#4 2026-03-30 10:00..2026-03-30 11:30"}));

  const std::vector<Event> events =
      storage.GetEvents(At("2026-03-16 00:00"), At("2026-03-24 00:00"));
  ASSERT_EQ(Describe(events), (Lines{"S#3 2026-03-23 10:00..2026-03-23 11:30",
                                     "C#2 2026-03-17 15:00..2026-03-17 16:00"}));
  EXPECT_EQ(events[0].EventType, 2);
  EXPECT_EQ(events[0].Caption, "Runde");
  EXPECT_EQ(events[1].EventType, 4);
  EXPECT_EQ(events[1].Caption, "verschoben");
}

TEST_F(SchedulerStorageTest, SeriesRulesReadWithPrefixAndUnreadableOnesYieldNothing) {
  Insert({.Key = "prefixed",
          .Start = "2026-03-02 10:00",
          .Finish = "2026-03-02 11:00",
          .EventType = 1,
          .RecurrenceInfo = "RRULE:FREQ=DAILY;COUNT=2"});
  for (const char* rule : {"FREQ=SOMETIMES", "", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30"}) {
    Insert({.Key = "broken",
            .Start = "2026-03-02 10:00",
            .Finish = "2026-03-02 11:00",
            .EventType = 1,
            .RecurrenceInfo = rule});
  }
  Insert({.Key = "P", .Start = "2026-03-02 12:00", .Finish = "2026-03-02 13:00"});
  Load();
  EXPECT_EQ(Events("2026-03-01 00:00", "2026-04-01 00:00"),
            (Lines{"prefixed#0 2026-03-02 10:00..2026-03-02 11:00",
                   "prefixed#1 2026-03-03 10:00..2026-03-03 11:00",
                   "P#-1 2026-03-02 12:00..2026-03-02 13:00"}));
}

TEST_F(SchedulerStorageTest, ASeriesThatEndedIsNotSearchedAgain) {
  Insert({.Key = "three",
          .Start = "2026-03-02 10:00",
          .Finish = "2026-03-02 11:00",
          .EventType = 1,
          .RecurrenceInfo = "FREQ=DAILY;COUNT=3"});
  // libical searches to the end of its calendar before it finds no 30 February.
  Insert({.Key = "never",
          .Start = "2026-01-30 10:00",
          .Finish = "2026-01-30 11:00",
          .EventType = 1,
          .RecurrenceInfo = "FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30"});
  Load();
  const Lines all = {"three#0 2026-03-02 10:00..2026-03-02 11:00",
                     "three#1 2026-03-03 10:00..2026-03-03 11:00",
                     "three#2 2026-03-04 10:00..2026-03-04 11:00"};
  using Clock = std::chrono::steady_clock;
  const Clock::time_point firstBegin = Clock::now();
  EXPECT_EQ(Events("2026-01-01 00:00", "2027-01-01 00:00"), all);
  const Clock::duration first = Clock::now() - firstBegin;

  constexpr int kAgain = 10;
  const Clock::time_point againBegin = Clock::now();
  for (int i = 0; i < kAgain; ++i) {
    EXPECT_EQ(Events("2026-01-01 00:00", "2027-01-01 00:00"), all);
  }
  EXPECT_LT(Clock::now() - againBegin, 3 * first)
      << kAgain << " more windows should cost less than a few first ones";
  EXPECT_EQ(Events("2026-03-04 00:00", "2028-01-01 00:00"), Lines{all[2]});
}

TEST_F(SchedulerStorageTest, AWindowBeyondTheLimitsRaises) {
  using platform::scheduler::LimitExceeded;
  using platform::scheduler::Limits;
  constexpr int kSeries = 1 + Limits::MaxPassSteps / (2 * Limits::MaxSeriesSteps);
  static_assert(kSeries * Limits::MaxSeriesSteps > Limits::MaxWindowEvents);
  for (int i = 0; i < kSeries; ++i) {
    Insert({.Key = "hourly" + std::to_string(i),
            .Start = "2026-03-02 00:00",
            .Finish = "2026-03-02 00:30",
            .EventType = 1,
            .RecurrenceInfo = "FREQ=HOURLY"});
  }
  Load();
  const struct {
    const char* Start;
    const char* Finish;
    const char* Message;
  } cases[] = {
      // Every occurrence is an event of the window.
      {"2026-03-01 00:00", "2027-06-01 00:00", "Zu viele Termine im Zeitraum: mehr als 100000"},
      // No occurrence is, yet every series is searched up to the window.
      {"2027-06-01 00:00", "2027-06-02 00:00",
       "Terminserien zu umfangreich: mehr als 1000000 Schritte"},
  };
  for (const auto& c : cases) {
    try {
      storage.GetEvents(At(c.Start), At(c.Finish));
      ADD_FAILURE() << c.Start << " should raise";
    } catch (const LimitExceeded& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
  // A window that holds less lists it.
  EXPECT_EQ(Events("2026-03-02 00:00", "2026-03-02 01:00").size(), kSeries);
}

TEST_F(SchedulerStorageTest, ActualTimeRangeSkipsSeriesOutsideTheWindow) {
  // The stored range ends before the rule does, so only a skip explains a missing occurrence.
  Insert({.Key = "ranged",
          .Start = "2026-03-02 10:00",
          .Finish = "2026-03-02 11:00",
          .EventType = 1,
          .RecurrenceInfo = "FREQ=DAILY",
          .ActualStart = "2026-03-02 10:00",
          .ActualFinish = "2026-03-05 11:00"});
  Insert({.Key = "unranged",
          .Start = "2026-03-02 10:00",
          .Finish = "2026-03-02 11:00",
          .EventType = 1,
          .RecurrenceInfo = "FREQ=DAILY",
          .ActualStart = "2026-03-02 10:00"});
  Load();
  const Lines both = {"ranged#8 2026-03-10 10:00..2026-03-10 11:00",
                      "unranged#8 2026-03-10 10:00..2026-03-10 11:00"};
  EXPECT_EQ(Events("2026-03-10 00:00", "2026-03-11 00:00"), both);

  storage.UseActualTimeRange = true;
  EXPECT_EQ(Events("2026-03-10 00:00", "2026-03-11 00:00"),
            (Lines{"unranged#8 2026-03-10 10:00..2026-03-10 11:00"}));
  EXPECT_EQ(Events("2026-03-01 00:00", "2026-03-02 10:00"), Lines{})
      << "a window that ends where the range starts misses it";
  EXPECT_EQ(Events("2026-03-05 00:00", "2026-03-05 12:00"),
            (Lines{"ranged#3 2026-03-05 10:00..2026-03-05 11:00",
                   "unranged#3 2026-03-05 10:00..2026-03-05 11:00"}));
}

TEST_F(SchedulerStorageTest, CustomFieldsFollowTheStoragesNamesAndMissingColumnsReadAsNull) {
  db.Execute(
      "INSERT INTO Termine (`Key`, Datum, EndDatum, Mitarbeiter, Gruppe) VALUES "
      "('A', '2026-03-02 10:00', '2026-03-02 11:00', 7, NULL)");
  db.Execute(
      "INSERT INTO Termine (`Key`, Datum, EndDatum, EventType, RecurrenceInfo, Mitarbeiter, "
      "Gruppe) VALUES ('S', '2026-03-02 12:00', '2026-03-02 13:00', 1, 'FREQ=DAILY;COUNT=1', "
      "3, 'Vertrieb')");
  storage.CustomFields = {"Mitarbeiter", "gruppe", "Fehlt"};
  Load();
  const std::vector<Event> events =
      storage.GetEvents(At("2026-03-02 00:00"), At("2026-03-03 00:00"));
  ASSERT_EQ(events.size(), 2u);

  const Event& plain = events[0];
  ASSERT_EQ(plain.CustomFields.size(), 3u);
  EXPECT_EQ(plain.CustomFields[0].first, "Mitarbeiter");
  EXPECT_FALSE(plain.CustomFields[0].second.IsNull);
  EXPECT_EQ(plain.CustomFields[0].second.Text, "7");
  EXPECT_EQ(plain.CustomFields[1].first, "gruppe");
  EXPECT_TRUE(plain.CustomFields[1].second.IsNull);
  EXPECT_EQ(plain.CustomFields[2].first, "Fehlt");
  EXPECT_TRUE(plain.CustomFields[2].second.IsNull);

  EXPECT_EQ(plain.GetCustomFieldValueByName("MITARBEITER").Text, "7");
  EXPECT_TRUE(plain.GetCustomFieldValueByName("Unbekannt").IsNull);
  // An occurrence carries its pattern's values.
  const CustomFieldValue group = events[1].GetCustomFieldValueByName("Gruppe");
  EXPECT_FALSE(group.IsNull);
  EXPECT_EQ(group.Text, "Vertrieb");
  EXPECT_EQ(events[1].GetCustomFieldValueByName("mitarbeiter").Text, "3");
}

TEST_F(SchedulerStorageTest, MappedColumnsTheDatasetLacksReadAsEmpty) {
  db.Execute(
      "INSERT INTO Termine (`Key`, Betreff, Datum, EndDatum, EventType, RecurrenceIndex, "
      "Optionen) VALUES ('A', 'Besuch', '2026-03-02 10:00', '2026-03-02 11:00', 0, 5, 6)");
  storage.FieldNames.Location = "GibtEsNicht";
  storage.FieldNames.Message.clear();
  Load("SELECT `Key`, Betreff, Datum, EndDatum, Langtext FROM Termine");
  const std::vector<Event> events =
      storage.GetEvents(At("2026-03-02 00:00"), At("2026-03-03 00:00"));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Caption, "Besuch");
  EXPECT_EQ(events[0].Location, "");
  EXPECT_EQ(events[0].Message, "");
  EXPECT_EQ(events[0].EventType, 0);
  EXPECT_EQ(events[0].RecurrenceIndex, -1);
  EXPECT_EQ(events[0].Options, 0);
  EXPECT_FALSE(events[0].ReminderDate);
}

TEST_F(SchedulerStorageTest, RefreshReadsNewRowsAndUnbindingEmpties) {
  Insert({.Key = "A", .Start = "2026-03-02 10:00", .Finish = "2026-03-02 11:00"});
  Load();
  const std::string day = "2026-03-02 00:00", nextDay = "2026-03-03 00:00";
  EXPECT_EQ(Events(day, nextDay).size(), 1u);

  Insert({.Key = "B", .Start = "2026-03-02 12:00", .Finish = "2026-03-02 13:00"});
  EXPECT_EQ(Events(day, nextDay).size(), 1u) << "the storage holds what it read";
  query.Close();
  query.Open();
  storage.FullRefresh();
  EXPECT_EQ(Events(day, nextDay), (Lines{"A#-1 2026-03-02 10:00..2026-03-02 11:00",
                                         "B#-1 2026-03-02 12:00..2026-03-02 13:00"}));

  storage.SetDataSource(nullptr);
  EXPECT_EQ(Events(day, nextDay), Lines{});
  storage.FullRefresh();
  EXPECT_EQ(Events(day, nextDay), Lines{});
}

// ---- reminders at fixed moments ---------------------------------------------------------

TEST_F(SchedulerStorageTest, PlainRemindersFallDueAtTheirReminderDateOrStart) {
  Insert({.Key = "dueAtStart",
          .Start = "2026-03-02 10:00",
          .Finish = "2026-03-02 11:00",
          .Options = kReminderOptions});
  Insert({.Key = "notYet",
          .Start = "2026-03-02 10:01",
          .Finish = "2026-03-02 11:00",
          .Options = kReminderOptions});
  Insert({.Key = "noFlag",
          .Start = "2026-03-02 09:00",
          .Finish = "2026-03-02 11:00",
          .Options = 2 | 1});
  Insert({.Key = "early",
          .Start = "2026-03-02 11:00",
          .Finish = "2026-03-02 12:00",
          .Options = kReminderOptions,
          .ReminderDate = "2026-03-02 09:45"});
  Insert({.Key = "remindsLater",
          .Start = "2026-03-02 09:00",
          .Finish = "2026-03-02 09:30",
          .Options = kReminderOptions,
          .ReminderDate = "2026-03-02 10:30"});
  Load();
  EXPECT_EQ(AlertsAt("2026-03-02 10:00"), Lines{}) << "no alerts while reminders are inactive";

  storage.SetRemindersActive(true);
  EXPECT_TRUE(storage.RemindersActive());
  EXPECT_EQ(AlertsAt("2026-03-02 10:00"), (Lines{"dueAtStart#-1 2026-03-02 10:00..2026-03-02 11:00",
                                                 "early#-1 2026-03-02 11:00..2026-03-02 12:00"}));
  EXPECT_EQ(AlertsAt("2026-03-02 10:00"), AlertsAt("2026-03-02 10:00"))
      << "a due reminder alerts at every check";
  EXPECT_EQ(AlertsAt("2026-03-02 09:44"), Lines{});

  storage.SetRemindersActive(false);
  EXPECT_FALSE(storage.RemindersActive());
  EXPECT_EQ(AlertsAt("2026-03-02 10:00"), Lines{});
}

TEST_F(SchedulerStorageTest, SeriesAlertsItsLatestDueOccurrence) {
  // Each occurrence reminds 15 minutes before its start, as the pattern does.
  Insert({.Key = "S",
          .Start = "2026-03-02 09:00",
          .Finish = "2026-03-02 09:30",
          .EventType = 1,
          .RecurrenceInfo = "FREQ=DAILY",
          .Options = kReminderOptions,
          .ReminderDate = "2026-03-02 08:45"});
  Load();
  storage.SetRemindersActive(true);
  const struct {
    const char* Now;
    Lines Expected;
  } cases[] = {
      {"2026-03-02 08:44", {}},
      {"2026-03-02 08:45", {"S#0 2026-03-02 09:00..2026-03-02 09:30"}},
      {"2026-03-05 08:44", {"S#2 2026-03-04 09:00..2026-03-04 09:30"}},
      {"2026-03-05 08:45", {"S#3 2026-03-05 09:00..2026-03-05 09:30"}},
      {"2026-03-05 23:00", {"S#3 2026-03-05 09:00..2026-03-05 09:30"}},
  };
  for (const auto& c : cases) EXPECT_EQ(AlertsAt(c.Now), c.Expected) << c.Now;

  AlertsAt("2026-03-05 08:45");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].EventType, 2);
  ASSERT_TRUE(alerts[0].ReminderDate);
  EXPECT_EQ(DateTimeToAnsiStr(*alerts[0].ReminderDate), "2026-03-05 08:45");
}

TEST_F(SchedulerStorageTest, SeriesRemindersPassOverReplacedOccurrences) {
  Insert({.Key = "S",
          .Start = "2026-03-02 09:00",
          .Finish = "2026-03-02 10:00",
          .EventType = 1,
          .RecurrenceInfo = "FREQ=DAILY",
          .Options = kReminderOptions});
  Insert({.Key = "D", .EventType = 3, .ParentID = "S", .RecurrenceIndex = 3});
  Insert({.Key = "C",
          .Start = "2026-03-04 14:00",
          .Finish = "2026-03-04 15:00",
          .EventType = 4,
          .ParentID = "S",
          .RecurrenceIndex = 2,
          .Options = kReminderOptions});
  Insert({.Key = "N",
          .Start = "2026-03-02 09:00",
          .Finish = "2026-03-02 10:00",
          .EventType = 1,
          .RecurrenceInfo = "FREQ=DAILY",
          .Options = 2});
  Load();
  storage.SetRemindersActive(true);
  // Occurrence 3 is deleted and 2 changed, so 1 is the series' latest; the changed one
  // alerts as itself.
  EXPECT_EQ(AlertsAt("2026-03-05 10:00"), (Lines{"S#1 2026-03-03 09:00..2026-03-03 10:00",
                                                 "C#2 2026-03-04 14:00..2026-03-04 15:00"}));
  EXPECT_EQ(alerts[1].EventType, 4);
  EXPECT_EQ(AlertsAt("2026-03-04 12:00"), (Lines{"S#1 2026-03-03 09:00..2026-03-03 10:00"}))
      << "the changed occurrence is not due before its own start";
  EXPECT_EQ(AlertsAt("2026-03-06 09:00"), (Lines{"S#4 2026-03-06 09:00..2026-03-06 10:00",
                                                 "C#2 2026-03-04 14:00..2026-03-04 15:00"}));
}

// Series beyond the check's steps are passed over and reported after the alerts of what
// was found; plain reminders after them still alert.
TEST_F(SchedulerStorageTest, ACheckBeyondItsStepsStillAlertsAndThenRaises) {
  using platform::scheduler::Limits;
  constexpr int kSeries = 1 + Limits::MaxPassSteps / (2 * Limits::MaxSeriesSteps);
  Insert({.Key = "first",
          .Start = "2027-06-01 07:00",
          .Finish = "2027-06-01 08:00",
          .Options = kReminderOptions});
  for (int i = 0; i < kSeries; ++i) {
    Insert({.Key = "hourly" + std::to_string(i),
            .Start = "2026-03-02 00:00",
            .Finish = "2026-03-02 00:30",
            .EventType = 1,
            .RecurrenceInfo = "FREQ=HOURLY",
            .Options = kReminderOptions});
  }
  Insert({.Key = "last",
          .Start = "2027-06-01 09:00",
          .Finish = "2027-06-01 10:00",
          .Options = kReminderOptions});
  Load();
  storage.SetRemindersActive(true);
  alerts.clear();
  EXPECT_THROW(storage.CheckReminders(At("2027-06-01 10:00")), platform::scheduler::LimitExceeded);
  const Lines described = Describe(alerts);
  ASSERT_GE(described.size(), 2u);
  EXPECT_LT(described.size(), static_cast<std::size_t>(kSeries) + 2)
      << "a series was not passed over";
  EXPECT_EQ(described.front(), "first#-1 2027-06-01 07:00..2027-06-01 08:00");
  EXPECT_EQ(described.back(), "last#-1 2027-06-01 09:00..2027-06-01 10:00");
}

TEST_F(SchedulerStorageTest, AFailingAlertIsReportedAfterTheOthers) {
  for (const char* key : {"first", "second"}) {
    Insert({.Key = key,
            .Start = "2026-03-02 10:00",
            .Finish = "2026-03-02 11:00",
            .Options = kReminderOptions});
  }
  Load();
  storage.SetRemindersActive(true);
  std::vector<std::string> alerted;
  storage.OnAlertReminder = [&](const Event& event, bool&) {
    alerted.push_back(event.ID);
    throw std::runtime_error("push failed");
  };
  EXPECT_THROW(storage.CheckReminders(At("2026-03-02 12:00")), std::runtime_error);
  EXPECT_EQ(alerted, (std::vector<std::string>{"first", "second"}));
}

// ---- the reminder timer ---------------------------------------------------------------

// A loop run by a thread of the test's own.
class RunningLoop {
 public:
  RunningLoop() : thread_([this] { loop.Run(); }) {}
  ~RunningLoop() {
    loop.Stop();
    thread_.join();
  }
  platform::threads::EventLoop loop;

 private:
  std::thread thread_;
};

class ReminderSeconds {
 public:
  explicit ReminderSeconds(const char* seconds) {
    ::setenv("KESTRIX_REMINDER_SECONDS", seconds, 1);
  }
  ~ReminderSeconds() { ::unsetenv("KESTRIX_REMINDER_SECONDS"); }
  ReminderSeconds(const ReminderSeconds&) = delete;
  ReminderSeconds& operator=(const ReminderSeconds&) = delete;
};

class ReminderTimerTest : public SchedulerStorageTest {
 protected:
  // A storage on the running loop, bound to one event whose reminder is long due.
  std::unique_ptr<SchedulerStorage> DueStorage() {
    Insert({.Key = "due",
            .Start = "2000-01-01 10:00",
            .Finish = "2000-01-01 11:00",
            .Options = kReminderOptions});
    query.SetSQL("SELECT * FROM Termine");
    query.Open();
    auto timed = std::make_unique<SchedulerStorage>(&running.loop);
    timed->FieldNames = TermineMapping();
    timed->SetDataSource(&query);
    timed->OnAlertReminder = [this](const Event& event, bool&) {
      {
        const std::lock_guard lock(mutex);
        alertedIDs.push_back(event.ID);
      }
      ticks.Add();
    };
    return timed;
  }

  // Long enough for two ticks of one second.
  static void WaitPastTwoTicks() { std::this_thread::sleep_for(std::chrono::milliseconds(2500)); }

  ReminderSeconds seconds{"1"};
  RunningLoop running;
  testing_support::Count ticks;
  std::mutex mutex;
  std::vector<std::string> alertedIDs;
};

TEST_F(ReminderTimerTest, AlertsEverySecondUntilDeactivated) {
  const std::unique_ptr<SchedulerStorage> timed = DueStorage();
  timed->SetRemindersActive(true);
  ASSERT_TRUE(ticks.WaitFor(2)) << "due reminders alert at every tick";
  {
    const std::lock_guard lock(mutex);
    EXPECT_EQ(alertedIDs[0], "due");
  }

  timed->SetRemindersActive(false);
  running.loop.PostAndWait([] {});
  const int stoppedAt = ticks.Value();
  WaitPastTwoTicks();
  EXPECT_EQ(ticks.Value(), stoppedAt);

  timed->SetRemindersActive(true);
  EXPECT_TRUE(ticks.WaitFor(stoppedAt + 1)) << "reminders can be activated again";
}

TEST_F(ReminderTimerTest, DestroyingTheStorageStopsTheTimer) {
  std::unique_ptr<SchedulerStorage> timed = DueStorage();
  timed->SetRemindersActive(true);
  ASSERT_TRUE(ticks.WaitFor(1));
  timed.reset();
  const int stoppedAt = ticks.Value();
  WaitPastTwoTicks();
  EXPECT_EQ(ticks.Value(), stoppedAt);
}

}  // namespace
