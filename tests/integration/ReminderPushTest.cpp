// Reminder pushes of the real binary: per-client modules over real MariaDB databases,
// phones in the registry file, and a fake push gateway on loopback that records every
// request byte for byte.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "integration/support/RunningService.h"
#include "platform/db/Db.h"
#include "platform/scheduler/Scheduler.h"
#include "support/FakeHttpServer.h"
#include "support/TestDatabase.h"

using namespace testing_support;
using platform::db::DateTimeToAnsiStr;
using platform::db::QuotedSQLStr;
using platform::text::TDateTime;
namespace fs = std::filesystem;

namespace {

constexpr double kMinute = 1.0 / 24 / 60;
const std::string kPath = "/pushNotification.php?";

const char* const kAppointmentTable =
    "CREATE TABLE Termine (RecId INT AUTO_INCREMENT PRIMARY KEY, `Key` VARCHAR(38), "
    "Betreff VARCHAR(255), Ort VARCHAR(255), Langtext TEXT, Datum DATETIME, EndDatum DATETIME, "
    "ActualStart DATETIME, ActualFinish DATETIME, EventType INT NOT NULL DEFAULT 0, "
    "ParentID VARCHAR(38), RecurrenceIndex INT NOT NULL DEFAULT -1, RecurrenceInfo TEXT, "
    "Optionen INT NOT NULL DEFAULT 2, ReminderDate DATETIME, Pushed BOOLEAN NOT NULL DEFAULT "
    "FALSE, Mitarbeiter INT DEFAULT -1, SynchId VARCHAR(38))";

struct Appointment {
  Appointment(std::string key, int employee, std::string caption, TDateTime start,
              std::optional<TDateTime> reminder, int options = 6, bool pushed = false,
              std::string rule = "")
      : Key(std::move(key)),
        Employee(employee),
        Caption(std::move(caption)),
        Start(start),
        Reminder(reminder),
        Options(options),
        Pushed(pushed),
        Rule(std::move(rule)) {}
  std::string Key;
  int Employee;
  std::string Caption;
  TDateTime Start;
  std::optional<TDateTime> Reminder;  // none: the start
  int Options;                        // 6: enabled, reminder on
  bool Pushed;
  std::string Rule;  // a series pattern when set
};

std::string Insert(const Appointment& a) {
  const std::string start = QuotedSQLStr(DateTimeToAnsiStr(a.Start));
  const std::string finish = QuotedSQLStr(DateTimeToAnsiStr(a.Start + 30 * kMinute));
  return "INSERT INTO Termine (`Key`, Mitarbeiter, Betreff, Datum, EndDatum, ActualStart, "
         "ActualFinish, Optionen, Pushed, ReminderDate, EventType, RecurrenceIndex, "
         "RecurrenceInfo) VALUES (" +
         QuotedSQLStr(a.Key) + ", " + std::to_string(a.Employee) + ", " + QuotedSQLStr(a.Caption) +
         ", " + start + ", " + finish + ", " + start + ", " + finish + ", " +
         std::to_string(a.Options) + ", " + (a.Pushed ? "true" : "false") + ", " +
         (a.Reminder ? QuotedSQLStr(DateTimeToAnsiStr(*a.Reminder)) : "NULL") + ", " +
         (a.Rule.empty() ? "0, -1, NULL" : "1, -1, " + QuotedSQLStr(a.Rule)) + ")";
}

TDateTime Today() {
  return std::floor(platform::text::Now());
}

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

// The time text of a start as the message carries it, encoded.
std::string EncodedTimeText(TDateTime start) {
  const auto when = platform::text::DecodeDateTime(start);
  std::string text = TwoDigits(when.Hour) + ":" + TwoDigits(when.Minute) + "%20Uhr";
  if (std::floor(start) != Today()) {
    text = TwoDigits(when.Day) + "." + TwoDigits(when.Month) + ".,%20" + text;
  }
  return text;
}

std::string PhoneKey(const std::string& code, const std::string& client, int userId,
                     const std::optional<std::string>& pushId,
                     const std::optional<std::string>& kind) {
  char id[16];
  std::snprintf(id, sizeof id, "%08x", static_cast<unsigned>(userId));
  std::string key = "\r\n[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\Smartphones\\" + code +
                    "]\r\n\"Mandant\"=\"" + client + "\"\r\n\"UserId\"=dword:" + id + "\r\n";
  if (pushId) key += "\"PushId\"=\"" + *pushId + "\"\r\n";
  if (kind) key += "\"PushKind\"=\"" + *kind + "\"\r\n";
  return key;
}

std::string ReminderClient(const std::string& client) {
  return "\r\n[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\MORX\\clients\\" + client + "]\r\n";
}

// The targets the gateway received that name this push id.
std::vector<std::string> TargetsFor(const FakeHttpServer& gateway, const std::string& pushId) {
  std::vector<std::string> targets;
  for (const FakeHttpRequest& request : gateway.Requests()) {
    if (request.Target.find("&id=" + pushId + "&") != std::string::npos) {
      targets.push_back(request.Target);
    }
  }
  return targets;
}

std::string Message(const std::string& encodedCaption, TDateTime start) {
  return "&message=Terminerinnerung:%20" + encodedCaption + "%20um%20" + EncodedTimeText(start) +
         "&badge=0";
}

// One service with two reminder clients ("C" and "D"), a client without connection key
// ("E"), the phones below and the appointments of each case; reminders are checked every
// second.
class ReminderPushTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const TDateTime now = platform::text::Now();
    today = Today();
    otherDay = today + 12 + 9 * 60 * kMinute + 5 * kMinute;  // 09:05 in twelve days
    seriesStart = today - 21 + 8 * 60 * kMinute;             // 08:00, weekly
    dueOccurrence =
        now >= today + 8 * 60 * kMinute ? today + 8 * 60 * kMinute : today - 7 + 8 * 60 * kMinute;
    const TDateTime past = now - kMinute;
    const std::vector<Appointment> appointments = {
        {"k-today", 7, "Team & Kunde", today + 14 * 60 * kMinute + 30 * kMinute, past},
        {"k-other-day", 7, "Anderer Tag", otherDay, past},
        {"k-hash", 9, "Raute #1 wichtig", today + 10 * 60 * kMinute, past},
        {"k-pushed", 7, "Schon erledigt", today, past, 6, true},
        {"k-no-flag", 7, "Ohne Erinnerung", today, past, 2},
        {"k-everyone", -1, "Für alle", today, past},
        {"k-bernd", 8, "Bernds Termin", today, past},
        {"it's-1", 8, "Apostroph", today, past},
        {"k-later", 7, "Zukunft", today, now + 60 * kMinute},
        {"k-series", 7, "Wochenserie", seriesStart, std::nullopt, 6, false, "FREQ=WEEKLY"},
    };
    std::vector<std::string> statements{kAppointmentTable};
    for (const Appointment& a : appointments) statements.push_back(Insert(a));
    clientC = std::make_unique<TestDatabase>(statements);
    clientD = std::make_unique<TestDatabase>(
        std::vector<std::string>{kAppointmentTable, Insert({"d-1", 7, "Von D", today, past})});

    gateway = std::make_unique<FakeHttpServer>();
    service = std::make_unique<RunningService>();
    const std::string registry =
        clientC->ClientKey("C") + clientD->ClientKey("D") + ReminderClient("C") +
        ReminderClient("D") + ReminderClient("E") + PhoneKey("P1", "C", 7, "p1-anna", "apns") +
        PhoneKey("P2", "C", 7, "p2-anna", "gcm") + PhoneKey("P3", "C", 8, "p3-bernd", "apns") +
        PhoneKey("P4", "c", 7, "p4-case", "apns") + PhoneKey("P5", "C", 7, std::nullopt, "apns") +
        PhoneKey("P6", "D", 7, "p6-client-d", "apns") + PhoneKey("P7", "C", 9, "p7", std::nullopt);
    ASSERT_TRUE(service->Start(registry, {{"KESTRIX_PUSH_HOST", gateway->HostAndPort()},
                                          {"KESTRIX_REMINDER_SECONDS", "1"}}));
    // Every push that will come: two phones for each of employee 7's three due
    // reminders, Bernd's two, the cut one, and client D's.
    ASSERT_TRUE(gateway->WaitForRequests(10, std::chrono::seconds(20)))
        << gateway->Requests().size();
    // Later checks must not push anything again.
    std::this_thread::sleep_for(std::chrono::seconds(3));
  }
  static void TearDownTestSuite() {
    service.reset();
    gateway.reset();
    clientD.reset();
    clientC.reset();
  }

  inline static std::unique_ptr<TestDatabase> clientC, clientD;
  inline static std::unique_ptr<FakeHttpServer> gateway;
  inline static std::unique_ptr<RunningService> service;
  inline static TDateTime today, otherDay, seriesStart, dueOccurrence;
};

TEST_F(ReminderPushTest, EachPhoneOfTheEmployeeGetsTheReminderOnce) {
  const std::string today14 = Message("Team%20%2526%20Kunde", today + 870 * kMinute);
  const std::string other = Message("Anderer%20Tag", otherDay);
  const std::string series = Message("Wochenserie", dueOccurrence);
  std::vector<std::string> p1 = TargetsFor(*gateway, "p1-anna");
  std::vector<std::string> p2 = TargetsFor(*gateway, "p2-anna");
  std::sort(p1.begin(), p1.end());
  std::sort(p2.begin(), p2.end());
  std::vector<std::string> expected1 = {kPath + "k=apns&id=p1-anna" + today14,
                                        kPath + "k=apns&id=p1-anna" + other,
                                        kPath + "k=apns&id=p1-anna" + series};
  std::vector<std::string> expected2 = {kPath + "k=gcm&id=p2-anna" + today14,
                                        kPath + "k=gcm&id=p2-anna" + other,
                                        kPath + "k=gcm&id=p2-anna" + series};
  std::sort(expected1.begin(), expected1.end());
  std::sort(expected2.begin(), expected2.end());
  EXPECT_EQ(p1, expected1);
  EXPECT_EQ(p2, expected2);
}

TEST_F(ReminderPushTest, RequestCarriesTheClientsHeaders) {
  const auto requests = gateway->Requests();
  ASSERT_FALSE(requests.empty());
  const auto& headers = requests.front().Headers;
  EXPECT_NE(std::find(headers.begin(), headers.end(),
                      "User-Agent: Mozilla/3.0 (compatible; Indy Library)"),
            headers.end());
  EXPECT_EQ(requests.front().Method, "GET");
}

TEST_F(ReminderPushTest, HashCutsTheQueryAndAMissingKindStaysEmpty) {
  EXPECT_EQ(TargetsFor(*gateway, "p7"),
            std::vector<std::string>{kPath + "k=&id=p7&message=Terminerinnerung:%20Raute%20"});
}

TEST_F(ReminderPushTest, OtherEmployeesClientsAndSpellingsGetNothing) {
  // Bernd gets his own two reminders, the one with an apostrophe in its key included.
  EXPECT_EQ(TargetsFor(*gateway, "p3-bernd").size(), 2u);
  EXPECT_TRUE(TargetsFor(*gateway, "p4-case").empty());
  // Client D's phone gets client D's reminder only.
  EXPECT_EQ(TargetsFor(*gateway, "p6-client-d"),
            std::vector<std::string>{kPath + "k=apns&id=p6-client-d" + Message("Von%20D", today)});
  EXPECT_EQ(gateway->Requests().size(), 10u);
}

TEST_F(ReminderPushTest, PushedAppointmentsAreMarked) {
  const std::pair<const char*, const char*> cases[] = {
      {"k-today", "1"},  {"k-other-day", "1"}, {"k-hash", "1"},     {"it's-1", "1"},
      {"k-series", "1"}, {"k-no-flag", "0"},   {"k-everyone", "0"}, {"k-later", "0"},
  };
  for (const auto& [key, pushed] : cases) {
    EXPECT_EQ(clientC->Scalar("SELECT Pushed + 0 FROM Termine WHERE `Key` = " + QuotedSQLStr(key)),
              pushed)
        << key;
  }
  EXPECT_EQ(clientD->Scalar("SELECT Pushed + 0 FROM Termine"), "1");
}

// ---- the lifecycle of the reminder modules ----

// A MariaDB server of the test's own, which the test may stop and start again.
class PrivateServer {
 public:
  PrivateServer() { Run("mariadb-start"); }
  ~PrivateServer() { Run("mariadb-stop"); }
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  void Restart() {
    Run("mariadb-stop");
    Run("mariadb-start");
  }
  std::string Socket() const { return (folder_.Path() / "mysqld.sock").string(); }
  // Whether another connection has the database open (the service's module, say).
  bool InUse(const std::string& database) {
    platform::db::Session session;
    session.RemoteHost = Socket();
    session.RemoteUser = "kestrix";
    session.RemotePassword = "kestrix";
    platform::db::Database db(session);
    platform::db::Query query(db);
    platform::db::OpenSQL(query, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = " +
                                     QuotedSQLStr(database) + " AND ID <> CONNECTION_ID()");
    return query.Fields(0).AsInteger() > 0;
  }
  // A database that the service's user may use, as the server's administrator makes it.
  void CreateDatabase(const std::string& database) {
    Execute("", "CREATE DATABASE " + database + " CHARACTER SET utf8mb4 COLLATE utf8mb4_bin");
    for (const char* host : {"%", "localhost"}) {
      Execute("", "GRANT ALL PRIVILEGES ON " + database + ".* TO 'kestrix'@'" + host + "'");
    }
  }
  // A statement run by the server's administrator.
  void Execute(const std::string& database, const std::string& statement) {
    platform::db::Session session;
    session.RemoteHost = Socket();
    session.RemoteUser = AdminUser();
    session.RemoteDatabase = database;
    platform::db::Database db(session);
    db.RemoteDatabase = database;
    platform::db::Query query(db);
    query.SetSQL(statement);
    query.ExecSQL();
  }
  std::string ClientKey(const std::string& client, const std::string& database) const {
    return "\r\n[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\MORXMailer\\clients\\" + client +
           "]\r\n\"remoteHost\"=\"" + Socket() +
           "\"\r\n\"remoteUser\"=\"kestrix\"\r\n\"remotePassword\"=\"kestrix\"\r\n"
           "\"remoteDatabase\"=\"" +
           database + "\"\r\n";
  }

 private:
  void Run(const std::string& script) {
    const std::string command = std::string(KESTRIX_SOURCE_DIR) + "/scripts/" + script + " " +
                                folder_.Path().string() + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
  }
  TemporaryFolder folder_;
};

TEST(ReminderModules, DatabaseRestartUnderTheRunningServiceIsSurvived) {
  PrivateServer server;
  server.CreateDatabase("kalender");
  server.Execute("kalender", kAppointmentTable);
  const TDateTime now = platform::text::Now();
  // Due a few seconds from now, when the server has been restarted.
  server.Execute("kalender", Insert({"k-1", 7, "Nach Neustart", Today(), now + 4.0 / 86400}));

  FakeHttpServer gateway;
  RunningService service;
  ASSERT_TRUE(service.Start(
      server.ClientKey("C", "kalender") + ReminderClient("C") +
          PhoneKey("P1", "C", 7, "p1", "apns"),
      {{"KESTRIX_PUSH_HOST", gateway.HostAndPort()}, {"KESTRIX_REMINDER_SECONDS", "1"}}));
  // The service listens before its modules connect: restart once the module is connected.
  for (int attempt = 0; attempt < 500 && !server.InUse("kalender"); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(server.InUse("kalender"));
  server.Restart();
  EXPECT_TRUE(gateway.WaitForRequests(1, std::chrono::seconds(30)));
  // The lost connection was reported on the way.
  const std::string log = ReadBytes(service.Server().EventLogPath());
  EXPECT_TRUE(log.find("gone away") != std::string::npos ||
              log.find("Lost connection") != std::string::npos ||
              log.find("Can't connect") != std::string::npos)
      << log;
}

TEST(ReminderModules, FailingGatewayKeepsEveryReminderDueWithoutStarvingOthers) {
  const TDateTime past = platform::text::Now() - kMinute;
  TestDatabase database({kAppointmentTable, Insert({"k-1", 7, "Eins", Today(), past}),
                         Insert({"k-2", 7, "Zwei", Today(), past})});
  FakeHttpServer gateway;
  gateway.SetAnswer("HTTP/1.1 500 Internal Server Error", "");
  RunningService service;
  ASSERT_TRUE(service.Start(
      database.ClientKey("C") + ReminderClient("C") + PhoneKey("P1", "C", 7, "p1", "apns"),
      {{"KESTRIX_PUSH_HOST", gateway.HostAndPort()}, {"KESTRIX_REMINDER_SECONDS", "1"}}));
  // Both reminders are tried at every check, although the first one fails each time.
  ASSERT_TRUE(gateway.WaitForRequests(4, std::chrono::seconds(20)));
  int zwei = 0;
  for (const FakeHttpRequest& request : gateway.Requests()) {
    if (request.Target.find("Zwei") != std::string::npos) ++zwei;
  }
  EXPECT_GE(zwei, 2);
  EXPECT_EQ(database.Scalar("SELECT SUM(Pushed) FROM Termine"), "0");
  EXPECT_NE(ReadBytes(service.Server().EventLogPath()).find("HTTP/1.1 500 Internal Server Error"),
            std::string::npos);

  // Once the gateway takes them, they are marked and not sent again.
  gateway.SetAnswer("HTTP/1.1 200 OK", "OK");
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (database.Scalar("SELECT SUM(Pushed) FROM Termine") == "2") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(database.Scalar("SELECT SUM(Pushed) FROM Termine"), "2");
  const std::size_t sent = gateway.Requests().size();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(gateway.Requests().size(), sent);
}

// A client whose series take more than a check's steps: the failure goes to the event log
// at every check, its plain reminders and the other clients' still go out. A rule that
// never matches once held the service thread for seconds at every check.
TEST(ReminderModules, AClientBeyondTheChecksStepsIsLoggedAndTheOthersGoOn) {
  const TDateTime now = platform::text::Now();
  const TDateTime past = now - kMinute;
  std::vector<std::string> statements{
      kAppointmentTable, Insert({"c-never", 7, "Nie", now - 20 * 365, std::nullopt, 6, false,
                                 "FREQ=HOURLY;BYYEARDAY=366;BYMONTH=1"})};
  const std::size_t series = 1 + platform::scheduler::Limits::MaxPassSteps /
                                     (2 * platform::scheduler::Limits::MaxSeriesSteps);
  for (std::size_t i = 0; i < series; ++i) {
    statements.push_back(Insert({"c-hourly-" + std::to_string(i), 7, "Stündlich", now - 420,
                                 std::nullopt, 6, false, "FREQ=HOURLY"}));
  }
  statements.push_back(Insert({"c-plain", 7, "Einzeln", Today(), past}));
  TestDatabase clientC(statements);
  TestDatabase clientD({kAppointmentTable, Insert({"d-1", 7, "Von D", Today(), past})});
  FakeHttpServer gateway;
  RunningService service;
  ASSERT_TRUE(service.Start(
      clientC.ClientKey("C") + clientD.ClientKey("D") + ReminderClient("C") + ReminderClient("D") +
          PhoneKey("P1", "C", 7, "p1", "apns") + PhoneKey("P6", "D", 7, "p6", "apns"),
      {{"KESTRIX_PUSH_HOST", gateway.HostAndPort()}, {"KESTRIX_REMINDER_SECONDS", "1"}}));

  const auto pushed = [&](const std::string& pushId, const std::string& caption) {
    for (const std::string& target : TargetsFor(gateway, pushId)) {
      if (target.find(caption) != std::string::npos) return true;
    }
    return false;
  };
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (pushed("p1", "Einzeln") && pushed("p6", "Von%20D")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(pushed("p1", "Einzeln"));
  EXPECT_TRUE(pushed("p6", "Von%20D"));
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (ReadBytes(service.Server().EventLogPath()).find("Schritte") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(ReadBytes(service.Server().EventLogPath())
                .find("Terminserien zu umfangreich: mehr als 1000000 Schritte"),
            std::string::npos)
      << ReadBytes(service.Server().EventLogPath());
}

TEST(ReminderModules, UnreachableDatabaseFailsTheStart) {
  TemporaryFolder folder;
  const std::string registry =
      RegistryText(FreePort(), {}) +
      "\r\n[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\MORXMailer\\clients\\X]\r\n"
      "\"remoteHost\"=\"" +
      (folder.Path() / "no-such.sock").string() + "\"\r\n" + ReminderClient("X");
  ServerProcess server(folder.Path(), registry);
  EXPECT_EQ(server.WaitForExit(), 1);
  const std::string log = ReadBytes(server.EventLogPath());
  EXPECT_NE(log.find("Error KestrixServer: Service fehlgeschlagen bei start:"), std::string::npos)
      << log;
}

TEST(ReminderModules, PausedServicePushesNothingUntilItContinues) {
  const TDateTime now = platform::text::Now();
  TestDatabase database(
      {kAppointmentTable, Insert({"k-1", 7, "Pause", Today(), now + 3.0 / 86400})});
  FakeHttpServer gateway;
  RunningService service;
  ASSERT_TRUE(service.Start(
      database.ClientKey("C") + ReminderClient("C") + PhoneKey("P1", "C", 7, "p1", "apns"),
      {{"KESTRIX_PUSH_HOST", gateway.HostAndPort()}, {"KESTRIX_REMINDER_SECONDS", "1"}}));
  ::kill(service.Server().Pid(), SIGUSR1);
  EXPECT_FALSE(gateway.WaitForRequests(1, std::chrono::seconds(6)));
  ::kill(service.Server().Pid(), SIGUSR2);
  EXPECT_TRUE(gateway.WaitForRequests(1, std::chrono::seconds(20)))
      << ReadBytes(service.Server().EventLogPath());
}

}  // namespace
