// The recycle and read-mark routes of the real binary against a real MariaDB server:
// "/recyclemessage", "/recyclerecord" and "/changemessage", with the recycle-bin entries
// they leave in the client's data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "integration/support/RunningService.h"
#include "support/RecycleBinEntry.h"
#include "support/TestDatabase.h"

namespace fs = std::filesystem;

using namespace testing_support;

namespace {

const char* const Login = "m=C&u=anna&p=geheim";

const std::vector<std::string> Schema = {
    "CREATE TABLE Synchronisation (RecId INT AUTO_INCREMENT PRIMARY KEY, Datensatz VARCHAR(60), "
    "Datentyp VARCHAR(60), Loeschdatum DATETIME)",
    "CREATE TABLE Kunden (RecId INT AUTO_INCREMENT PRIMARY KEY, Kundennummer INT, "
    "Suchbegriff VARCHAR(50))",
    "CREATE TABLE Ansprechpartner (RecId INT AUTO_INCREMENT PRIMARY KEY, Empfaenger VARCHAR(30), "
    "Name VARCHAR(50))",
    "CREATE TABLE Projektzuordnungen (RecId INT AUTO_INCREMENT PRIMARY KEY, "
    "Datensatz VARCHAR(60))",
    "CREATE TABLE Nachrichten (RecId INT AUTO_INCREMENT PRIMARY KEY, Betreff VARCHAR(100), "
    "Gelesen BOOLEAN NOT NULL DEFAULT FALSE)",
    "CREATE TABLE NachrichtenAnhaenge (RecId INT AUTO_INCREMENT PRIMARY KEY, Mail INT, "
    "ExternalFile VARCHAR(255))",
    "CREATE TABLE Termine (RecId INT AUTO_INCREMENT PRIMARY KEY, `Key` VARCHAR(38), "
    "Betreff VARCHAR(100))",
    // A change of this table takes two seconds.
    "CREATE TABLE Langsam (RecId INT AUTO_INCREMENT PRIMARY KEY, Text VARCHAR(20))",
    "INSERT INTO Langsam (Text) VALUES ('alt')",
    "CREATE TRIGGER LangsamAendern BEFORE UPDATE ON Langsam FOR EACH ROW DO SLEEP(2)",
};

class RecycleRoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    database = std::make_unique<TestDatabase>(WithEmployeeAnna(Schema));
    service = std::make_unique<RunningService>();
    ASSERT_TRUE(service->Start(database->ClientKey("C", DataDir().string())));
  }
  static void TearDownTestSuite() {
    service.reset();
    database.reset();
  }
  // Every test starts from the same rows and an empty recycle bin.
  void SetUp() override {
    for (const char* table : {"Synchronisation", "Kunden", "Ansprechpartner", "Projektzuordnungen",
                              "Nachrichten", "NachrichtenAnhaenge", "Termine"}) {
      database->Execute(std::string("DELETE FROM ") + table);
    }
    database->Execute(
        "INSERT INTO Kunden (Kundennummer, Suchbegriff) VALUES (1000, 'ADLER'), (1001, 'BECKER')");
    database->Execute(
        "INSERT INTO Ansprechpartner (Empfaenger, Name) VALUES ('KD-1000', 'Maier'), "
        "('KD-1001', 'Roth')");
    database->Execute("INSERT INTO Projektzuordnungen (Datensatz) VALUES ('Kunde: 1000')");
    database->Execute(
        "INSERT INTO Nachrichten (RecId, Betreff, Gelesen) VALUES "
        "(12, 'Angebot', false), (13, 'Rechnung', false), (14, 'Alt', true)");
    database->Execute(
        "INSERT INTO NachrichtenAnhaenge (Mail, ExternalFile) VALUES "
        "(12, '/daten/angebot.pdf'), (12, '')");
    database->Execute(
        "INSERT INTO Termine (`Key`, Betreff) VALUES ('{AB-1}', 'eins'), "
        "('{ab-1}', 'klein'), ('{AB-2}', 'zwei')");
    fs::remove_all(DataDir());
  }

  void TearDown() override { ExpectEveryEntryReadable(DataDir()); }

  static fs::path DataDir() { return service->Folder() / "data"; }
  // anna's folder; she is the employee with RecId 1.
  static fs::path Bin() { return DataDir() / "RecycleBin" / "1"; }

  static RawAnswer Get(const std::string& route, const std::string& parameters) {
    return SplitAnswer(
        service->Raw("GET", route + "?" + Login + parameters, "Host: localhost\r\n"));
  }
  static std::string Scalar(const std::string& statement) { return database->Scalar(statement); }
  // Returns once the slow record change's trigger sleeps on the server, that is while its
  // route holds the lock.
  static void WaitForSlowUpdate() { WaitForStatement(*database, "DO SLEEP%"); }

  inline static std::unique_ptr<TestDatabase> database;
  inline static std::unique_ptr<RunningService> service;
};

void ExpectSucceeded(const RawAnswer& answer) {
  EXPECT_EQ(answer.Head.substr(0, 17), "HTTP/1.1 200 OK\r\n") << answer.Head << answer.Body;
  EXPECT_TRUE(answer.HasLine("Content-Type: application/json")) << answer.Head;
  EXPECT_EQ(answer.Body, "callback({\"succeed\": true})");
}

TEST_F(RecycleRoutesTest, ChangeMessageReadsEachRecordLineAsANumber) {
  // 0012, +12 and " 12" name message 12; 12a, "12 " and an empty value name none. Only
  // lines named exactly "records[]" count.
  const std::string records =
      "&records%5B%5D=0012&records[]=%2B12&records[]=%2012&records[]=12a&records[]=12%20"
      "&records[]=&Records[]=13&records=13&records%5B%5D%20=13&records[]=14";
  ExpectSucceeded(Get("/changemessage", records));
  EXPECT_EQ(Scalar("SELECT GROUP_CONCAT(RecId ORDER BY RecId) FROM Nachrichten WHERE Gelesen"),
            "12,14");
}

TEST_F(RecycleRoutesTest, ChangeMessageTakesRecordsFromAFormBody) {
  const HttpAnswer answer = CurlRequest(
      "POST", service->Url("/changemessage?" + std::string(Login)),
      {"Content-Type: application/x-www-form-urlencoded"}, "records%5B%5D=13&callback=cb");
  EXPECT_EQ(answer.Body, "cb({\"succeed\": true})");
  EXPECT_EQ(Scalar("SELECT GROUP_CONCAT(RecId ORDER BY RecId) FROM Nachrichten WHERE Gelesen"),
            "13,14");
}

TEST_F(RecycleRoutesTest, RequestWithoutRecordsChangesNothing) {
  for (const char* route : {"/changemessage", "/recyclemessage", "/recyclerecord"}) {
    ExpectSucceeded(Get(route, ""));
  }
  ExpectSucceeded(Get("/recyclerecord", "&table=Kunden"));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Synchronisation"), "0");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Kunden"), "2");
  EXPECT_FALSE(fs::exists(DataDir()));
}

TEST_F(RecycleRoutesTest, RecycleRecordMovesTheCustomerIntoTheEmployeesBin) {
  // The second line names the same customer, which is gone by then: it only gets its
  // deletion row.
  ExpectSucceeded(Get("/recyclerecord", "&table=Kunden&records[]=1000&records[]=1000"));

  EXPECT_EQ(Scalar("SELECT GROUP_CONCAT(Kundennummer) FROM Kunden"), "1001");
  EXPECT_EQ(Scalar("SELECT GROUP_CONCAT(Empfaenger) FROM Ansprechpartner"), "KD-1001");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Projektzuordnungen"), "0");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Synchronisation WHERE Datensatz = '1000' AND "
                   "Datentyp = 'Kunden'"),
            "2");

  const auto cabinets = FilesEndingWith(Bin(), ".bin");
  ASSERT_EQ(cabinets.size(), 1u);
  fs::path description = cabinets[0];
  description.replace_extension(".inf");
  const auto ini = ReadIni(description);
  EXPECT_EQ(IniValue(ini, "Dataset", "Description"), "ADLER");
  EXPECT_EQ(IniValue(ini, "User", "Username"), "anna");
  const auto files = ExtractResults(cabinets[0], service->Folder() / "extracted");
  ASSERT_EQ(files.size(), 3u);  // the customer, the contact person, the project assignment
  EXPECT_EQ(IniValue(ini, "Relations", "Ansprechpartner"), files[1].Name);
  EXPECT_EQ(files[1].Result.Rows.at(0).at(2), "Maier");
  // Nothing is left behind in the service's work folder.
  EXPECT_TRUE(FilesEndingWith(service->Folder() / "temp", "").empty());
  // The ERP's group may read the entry; other local users may not.
  for (const fs::path& placed : {cabinets[0], description, Bin(), Bin().parent_path()}) {
    EXPECT_EQ(PermissionsOf(placed) & 0027, 0u) << placed;
  }
}

// An entry that cannot be placed fails the request, and the rows stay where they were;
// nothing waits in the work folder.
TEST_F(RecycleRoutesTest, EntryThatCannotBePlacedLeavesTheRecordInTheDatabase) {
  WriteBytes(DataDir() / "RecycleBin", "im Weg");
  const RawAnswer answer = Get("/recyclerecord", "&table=Kunden&records[]=1000");
  EXPECT_EQ(answer.Head.substr(0, 13), "HTTP/1.1 500 ") << answer.Head;
  EXPECT_NE(answer.Body.find("RecycleBin"), std::string::npos) << answer.Body;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Kunden WHERE Kundennummer = 1000"), "1");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Ansprechpartner WHERE Empfaenger = 'KD-1000'"), "1");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Synchronisation"), "0");
  EXPECT_TRUE(fs::is_empty(service->Folder() / "temp"));
  fs::remove(DataDir() / "RecycleBin");
}

// A contact person added by another session while the recycling waits for a row that a
// third session holds is saved in the entry or stays in the database. Meanwhile the work
// files, which hold an employee's rows (passwords among them), are the service's alone.
TEST_F(RecycleRoutesTest, RowAddedDuringTheRecyclingIsSavedOrStays) {
  database->Execute("INSERT INTO Ansprechpartner (Empfaenger, Name) VALUES ('KD-1000', 'Schulz')");
  const std::string held =
      Scalar("SELECT MAX(RecId) FROM Ansprechpartner WHERE Empfaenger = 'KD-1000'");
  TestConnection blocker(database->Name());
  platform::db::Query blockerQuery(blocker.database);
  auto lock = std::make_unique<platform::db::Transaction>(blocker.database);
  platform::db::OpenSQL(blockerQuery,
                        "SELECT * FROM Ansprechpartner WHERE RecId = " + held + " FOR UPDATE");

  auto recycling = std::async(std::launch::async,
                              [] { return Get("/recyclerecord", "&table=Kunden&records[]=1000"); });
  WaitForLockWait(*database, "Ansprechpartner");
  std::vector<fs::path> working;
  for (const auto& entry : fs::recursive_directory_iterator(service->Folder() / "temp")) {
    working.push_back(entry.path());
    EXPECT_EQ(PermissionsOf(entry.path()), entry.is_directory() ? 0700u : 0600u) << entry.path();
  }
  EXPECT_FALSE(working.empty());
  database->Execute(
      "INSERT INTO Ansprechpartner (RecId, Empfaenger, Name) VALUES (99, 'KD-1000', 'Neu')");
  lock->Commit();
  ExpectSucceeded(recycling.get());

  const bool stayed = Scalar("SELECT COUNT(*) FROM Ansprechpartner WHERE RecId = 99") == "1";
  const auto cabinets = FilesEndingWith(Bin(), ".bin");
  ASSERT_EQ(cabinets.size(), 1u);
  const auto files = ExtractResults(cabinets[0], service->Folder() / "extracted");
  ASSERT_GE(files.size(), 2u);
  bool saved = false;
  for (const auto& row : files[1].Result.Rows) saved |= row[0] == "99";
  EXPECT_TRUE(stayed != saved) << "stayed " << stayed << ", saved " << saved;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Ansprechpartner WHERE Empfaenger = 'KD-1000'"),
            stayed ? "1" : "0");
}

TEST_F(RecycleRoutesTest, RecycleMessageListsTheAttachmentFiles) {
  // 0012 names message 12, and its deletion row says so.
  ExpectSucceeded(Get("/recyclemessage", "&records[]=0012&records[]=99"));
  EXPECT_EQ(Scalar("SELECT GROUP_CONCAT(RecId) FROM Nachrichten"), "13,14");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM NachrichtenAnhaenge"), "0");
  EXPECT_EQ(Scalar("SELECT GROUP_CONCAT(Datensatz ORDER BY Datensatz) FROM Synchronisation "
                   "WHERE Datentyp = 'Nachrichten'"),
            "12,99");

  const auto descriptions = FilesEndingWith(Bin(), ".inf");
  ASSERT_EQ(descriptions.size(), 1u);
  const auto ini = ReadIni(descriptions[0]);
  EXPECT_EQ(IniValue(ini, "Dataset", "Description"), "Angebot");
  EXPECT_EQ(IniValue(ini, "AdditionalFiles", "0"), "/daten/angebot.pdf");
  EXPECT_EQ(IniValue(ini, "AdditionalFiles", "1"), "<missing>");
}

TEST_F(RecycleRoutesTest, AppointmentsAreDeletedOutrightByTheirExactKey) {
  ExpectSucceeded(Get("/recyclerecord", "&table=Termine&records[]=%7BAB-1%7D&records[]=0"));
  EXPECT_EQ(Scalar("SELECT GROUP_CONCAT(Betreff ORDER BY Betreff) FROM Termine"), "klein,zwei");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Synchronisation"), "0");
  EXPECT_FALSE(fs::exists(DataDir()));
}

TEST_F(RecycleRoutesTest, OtherSpellingOfTheAppointmentTableIsRecycled) {
  // Not "Termine" exactly: recycled like any record, by the appointment's key, which the
  // route reads as a record number first.
  database->Execute("INSERT INTO Termine (`Key`, Betreff) VALUES ('7', 'sieben')");
  ExpectSucceeded(Get("/recyclerecord", "&table=termine&records[]=007"));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Synchronisation WHERE Datentyp = 'termine' AND "
                   "Datensatz = '7'"),
            "1");
  EXPECT_EQ(Scalar("SELECT GROUP_CONCAT(Betreff ORDER BY Betreff) FROM Termine"),
            "eins,klein,zwei");
  const auto descriptions = FilesEndingWith(Bin(), ".inf");
  ASSERT_EQ(descriptions.size(), 1u);
  const auto ini = ReadIni(descriptions[0]);
  EXPECT_EQ(IniValue(ini, "Dataset", "Table"), "termine");
  EXPECT_TRUE(IniValue(ini, "Relations", "termine").ends_with("_0.dat"));
}

TEST_F(RecycleRoutesTest, FailingRecordEndsTheRequestWithTheServersMessage) {
  // Without "table" the record's SELECT has no table to read.
  RawAnswer answer = Get("/recyclerecord", "&records[]=1000");
  EXPECT_EQ(answer.Head.substr(0, 13), "HTTP/1.1 500 ") << answer.Head;
  EXPECT_NE(answer.Body.find("SQL syntax"), std::string::npos) << answer.Body;
  // A failed recycling writes no deletion row either.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Synchronisation WHERE Datentyp = ''"), "0");

  answer = Get("/recyclerecord", "&table=Fehlt&records[]=1");
  EXPECT_NE(answer.Body.find("fehlt' doesn't exist"), std::string::npos) << answer.Body;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Kunden"), "2");
}

}  // namespace

namespace {

TEST_F(RecycleRoutesTest, RecordChangingRoutesRunOneAtATime) {
  using Clock = std::chrono::steady_clock;
  // A record change that takes two seconds, and a read mark sent while it runs: the read
  // mark waits for it.
  auto slowChange = std::async(std::launch::async, [] {
    Get("/changerecord", "&tableName=Langsam&RecId=1&Text=neu");
    return Clock::now();
  });
  WaitForSlowUpdate();
  ExpectSucceeded(Get("/changemessage", "&records[]=13"));
  // Had the read mark not waited, the change's statement would still be sleeping. When the
  // two answers arrive says nothing: the change's may reach its client thread after the
  // read mark's, as both clients run at once.
  EXPECT_EQ(Scalar("SELECT Text FROM Langsam"), "neu");
  slowChange.get();

  // Routes that change nothing are not held up.
  slowChange = std::async(std::launch::async, [] {
    Get("/changerecord", "&tableName=Langsam&RecId=1&Text=wieder");
    return Clock::now();
  });
  WaitForSlowUpdate();
  Get("/jsonsql", "&sql=SELECT+1");
  const Clock::time_point queryDone = Clock::now();
  EXPECT_LT(queryDone, slowChange.get());
}

}  // namespace
