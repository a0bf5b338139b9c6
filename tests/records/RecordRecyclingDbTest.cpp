// Record recycling against a real MariaDB server: which rows leave the database, what
// the recycle-bin entry holds (read back through cabextract, an INI reader and the
// result-set stream reader), and that nothing leaves without its entry when a step fails
// or another session writes meanwhile.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/Db.h"
#include "platform/files/Files.h"
#include "service/KestrixServer.h"
#include "support/RecycleBinEntry.h"
#include "support/TestDatabase.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

using platform::db::DbError;
using platform::db::FieldType;
using platform::db::Query;
using platform::db::StoredResult;
using testing_support::CabinetNames;
using testing_support::ExtractResults;
using testing_support::FilesEndingWith;
using testing_support::IniSection;
using testing_support::IniValue;
using testing_support::ReadIni;
using testing_support::TemporaryFolder;
using testing_support::TestConnection;
using testing_support::TestDatabase;

namespace {

constexpr int kUserRecId = 7;

// A customer (1000) with children in some of the ERP's child tables, a neighbour (1001)
// whose rows must stay, and rows that only look related. "Rueckstaende" is missing and
// "Kontaktverlauf" lacks its reference field, so both children fail and are passed over.
const std::vector<std::string> kSchema = {
    "CREATE TABLE Mitarbeiter (RecId INT AUTO_INCREMENT PRIMARY KEY, Anmeldename VARCHAR(50))",
    "INSERT INTO Mitarbeiter VALUES (7, 'jörg')",
    "CREATE TABLE Synchronisation (RecId INT AUTO_INCREMENT PRIMARY KEY, Datensatz VARCHAR(60), "
    "Datentyp VARCHAR(60), Loeschdatum DATETIME)",
    "CREATE TABLE Kunden (RecId INT AUTO_INCREMENT PRIMARY KEY, Kundennummer INT, "
    "Suchbegriff VARCHAR(50), SynchNew DATETIME)",
    "INSERT INTO Kunden (Kundennummer, Suchbegriff, SynchNew) VALUES "
    "(1000, 'ADLER', '2025-04-01 09:30:00'), (1001, 'BECKER', '2025-04-02 00:00:00')",
    "CREATE TABLE Ansprechpartner (RecId INT AUTO_INCREMENT PRIMARY KEY, Empfaenger VARCHAR(30), "
    "Name VARCHAR(50))",
    "INSERT INTO Ansprechpartner (Empfaenger, Name) VALUES ('KD-1000', 'Maier'), "
    "('KD-1000', 'Schulz'), ('KD-1001', 'Roth'), ('VT-1000', 'Vertreterkontakt')",
    "CREATE TABLE Stichwoerter (RecId INT AUTO_INCREMENT PRIMARY KEY, Empfaenger VARCHAR(30), "
    "Stichwort VARCHAR(50))",
    "INSERT INTO Stichwoerter (Empfaenger, Stichwort) VALUES ('KD-1000', 'Stamm'), "
    "('KD-1001', 'Neu')",
    "CREATE TABLE Rabattfaktoren (RecId INT AUTO_INCREMENT PRIMARY KEY, Nummer VARCHAR(30))",
    "CREATE TABLE Dauersonderpreise (RecId INT AUTO_INCREMENT PRIMARY KEY, "
    "Empfaenger VARCHAR(30))",
    "CREATE TABLE Kundenartikel (RecId INT AUTO_INCREMENT PRIMARY KEY, Kunde INT, "
    "Artikel VARCHAR(30))",
    "INSERT INTO Kundenartikel (Kunde, Artikel) VALUES (1000, 'A-1'), (1001, 'A-2')",
    "CREATE TABLE Kontaktverlauf (RecId INT AUTO_INCREMENT PRIMARY KEY, Notiz TEXT)",
    "INSERT INTO Kontaktverlauf (Notiz) VALUES ('bleibt')",
    "CREATE TABLE Projektzuordnungen (RecId INT AUTO_INCREMENT PRIMARY KEY, "
    "Datensatz VARCHAR(60))",
    "INSERT INTO Projektzuordnungen (Datensatz) VALUES ('Kunde: 1000'), ('Kunde: 10001'), "
    "('Artikel: 1000')",
    "CREATE TABLE Lieferanschriften (RecId INT AUTO_INCREMENT PRIMARY KEY, "
    "Empfaenger VARCHAR(30), Ort VARCHAR(50))",
    "INSERT INTO Lieferanschriften (Empfaenger, Ort) VALUES ('KD-1000', 'Köln')",
    // A message with attachments, some of them in external files.
    "CREATE TABLE Nachrichten (RecId INT AUTO_INCREMENT PRIMARY KEY, Betreff VARCHAR(100))",
    "INSERT INTO Nachrichten VALUES (12, 'Angebot'), (13, 'Rechnung')",
    "CREATE TABLE NachrichtenAnhaenge (RecId INT AUTO_INCREMENT PRIMARY KEY, Mail INT, "
    "ExternalFile VARCHAR(255))",
    "INSERT INTO NachrichtenAnhaenge (Mail, ExternalFile) VALUES (12, '/daten/a.pdf'), "
    "(12, ''), (12, NULL), (12, '/daten/b ö.pdf'), (13, '/daten/c.pdf')",
    // A table the relation table does not list: its key is RecId and it has no children.
    "CREATE TABLE Belege (RecId INT AUTO_INCREMENT PRIMARY KEY, Suchbegriff VARCHAR(50), "
    "Text VARCHAR(100), Daten BLOB, Notiz TEXT, Datum DATE, Zeit DATETIME, Betrag DOUBLE, "
    "Anzahl INT, Aktiv BOOLEAN, Leer VARCHAR(10), SynchNew DATETIME)",
    "INSERT INTO Belege VALUES (5, 'BELEG', 'Grüße 😀 ''zitiert''', X'00FF0D0A41', "
    "'Zeile 1\\r\\nZeile 2 ä', '2026-03-01', '2026-03-01 14:30:05', 2.5, -7, true, NULL, NULL)",
    "CREATE TABLE Notizen (RecId INT AUTO_INCREMENT PRIMARY KEY, Titel VARCHAR(50))",
    "INSERT INTO Notizen VALUES (3, 'ohne Suchbegriff')",
};

class RecordRecyclingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // First, while TEMP is still the caller's: run by hand, this starts the test server
    // in the temporary folder.
    database = std::make_unique<TestDatabase>(kSchema);
    scratch = std::make_unique<TemporaryFolder>();
    folder = scratch->Path();
    fs::create_directories(temp());
    setenv("TEMP", temp().c_str(), 1);
    setenv("KESTRIX_EVENTLOG", eventLog().c_str(), 1);
    server = std::make_unique<TKestrixServer>();
    connection = std::make_unique<TestConnection>(database->Name());
    query = std::make_unique<Query>(connection->database);
  }
  void TearDown() override {
    testing_support::ExpectEveryEntryReadable(folder);
    query.reset();
    connection.reset();
    server.reset();
    unsetenv("TEMP");
    unsetenv("KESTRIX_EVENTLOG");
    scratch.reset();
    database.reset();
  }

  fs::path temp() const { return folder / "temp"; }
  fs::path data() const { return folder / "data"; }
  fs::path eventLog() const { return folder / "eventlog.txt"; }
  fs::path bin() const { return data() / "RecycleBin" / std::to_string(kUserRecId); }

  void Recycle(const std::string& table, const std::string& key, const std::string& description) {
    server->RecycleRecord(data().string(), kUserRecId, *query, table, key, description);
  }

  int Count(const std::string& table, const std::string& where = "true") {
    return std::stoi(database->Scalar("SELECT COUNT(*) FROM " + table + " WHERE " + where));
  }

  // The one entry in the employee's folder: its cabinet and its description.
  struct Entry {
    fs::path Cabinet;
    std::vector<IniSection> Ini;
  };
  Entry OnlyEntry() {
    const auto cabinets = FilesEndingWith(bin(), ".bin");
    EXPECT_EQ(cabinets.size(), 1u);
    if (cabinets.empty()) return {};
    fs::path description = cabinets[0];
    description.replace_extension(".inf");
    return {cabinets[0], ReadIni(description)};
  }

  std::unique_ptr<TemporaryFolder> scratch;
  fs::path folder;
  std::unique_ptr<TKestrixServer> server;
  std::unique_ptr<TestDatabase> database;
  std::unique_ptr<TestConnection> connection;
  std::unique_ptr<Query> query;
};

std::vector<std::string> SectionNames(const std::vector<IniSection>& ini) {
  std::vector<std::string> names;
  for (const IniSection& section : ini) names.push_back(section.Name);
  return names;
}

std::vector<std::string> KeyNames(const std::vector<IniSection>& ini, const std::string& section) {
  std::vector<std::string> names;
  for (const IniSection& candidate : ini) {
    if (candidate.Name != section) continue;
    for (const auto& key : candidate.Keys) names.push_back(key.first);
  }
  return names;
}

// The GUID of a work file name "<guid>_<n>.dat" without "_<n>.dat", and the number.
std::pair<std::string, std::string> SplitWorkFileName(const std::string& name) {
  const std::size_t underscore = name.rfind('_');
  return {name.substr(0, underscore), name.substr(underscore + 1)};
}

TEST_F(RecordRecyclingTest, CustomerLeavesWithItsChildrenIntoOneEntry) {
  Recycle("Kunden", "1000", "Suchbegriff");

  EXPECT_EQ(Count("Kunden"), 1);
  EXPECT_EQ(Count("Kunden", "Kundennummer = 1000"), 0);
  EXPECT_EQ(Count("Ansprechpartner"), 2);  // the neighbour's and the representative's stay
  EXPECT_EQ(Count("Ansprechpartner", "Empfaenger LIKE 'KD-1000'"), 0);
  EXPECT_EQ(Count("Stichwoerter"), 1);
  EXPECT_EQ(Count("Kundenartikel"), 1);
  EXPECT_EQ(Count("Kundenartikel", "Kunde = 1001"), 1);
  EXPECT_EQ(Count("Projektzuordnungen"), 2);
  EXPECT_EQ(Count("Projektzuordnungen", "Datensatz = 'Kunde: 1000'"), 0);
  EXPECT_EQ(Count("Lieferanschriften"), 0);
  EXPECT_EQ(Count("Kontaktverlauf"), 1);  // its child field is missing: passed over
  EXPECT_EQ(Count("Synchronisation"), 1);
  EXPECT_EQ(Count("Synchronisation",
                  "Datensatz = '1000' AND Datentyp = 'Kunden' AND "
                  "Loeschdatum > NOW() - INTERVAL 1 MINUTE"),
            1);

  const Entry entry = OnlyEntry();
  EXPECT_EQ(SectionNames(entry.Ini), (std::vector<std::string>{"Dataset", "User", "Relations"}));
  EXPECT_EQ(
      KeyNames(entry.Ini, "Dataset"),
      (std::vector<std::string>{"Table", "DeleteTime", "Number", "Description", "CreatedDate"}));
  EXPECT_EQ(IniValue(entry.Ini, "Dataset", "Table"), "Kunden");
  EXPECT_EQ(IniValue(entry.Ini, "Dataset", "Number"), "1000");
  EXPECT_EQ(IniValue(entry.Ini, "Dataset", "Description"), "ADLER");
  EXPECT_EQ(IniValue(entry.Ini, "Dataset", "CreatedDate"), "01.04.2025 09:30:00");
  platform::text::TDateTime deleted = 0;
  EXPECT_TRUE(
      platform::text::TryStrToDateTime(IniValue(entry.Ini, "Dataset", "DeleteTime"), deleted));
  EXPECT_LT(std::abs(deleted - platform::text::Now()), 1.0 / 24 / 60);
  EXPECT_EQ(IniValue(entry.Ini, "User", "Username"), "jörg");

  // The saved tables in child-list order; a child's number is its place in that list, so
  // the children without rows leave gaps.
  EXPECT_EQ(KeyNames(entry.Ini, "Relations"),
            (std::vector<std::string>{"Kunden", "Ansprechpartner", "Stichwoerter", "Kundenartikel",
                                      "Projektzuordnungen", "Lieferanschriften"}));
  const std::vector<std::string> names = CabinetNames(entry.Cabinet);
  ASSERT_EQ(names.size(), 6u);
  const char* const numbers[] = {"0.dat", "1.dat", "2.dat", "6.dat", "8.dat", "9.dat"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(SplitWorkFileName(names[i]).second, numbers[i]) << names[i];
    EXPECT_EQ(SplitWorkFileName(names[i]).first.size(), 36u) << names[i];
    EXPECT_EQ(entry.Ini[2].Keys[i].second, names[i]);
  }

  const auto files = ExtractResults(entry.Cabinet, folder / "extracted");
  ASSERT_EQ(files.size(), 6u);
  EXPECT_EQ(files[0].Result.Rows.size(), 1u);
  EXPECT_EQ(files[1].Result.Rows.size(), 2u);  // the two contact persons
  EXPECT_EQ(files[1].Result.Rows[0][2], "Maier");
  EXPECT_EQ(files[3].Result.Rows[0][2], "A-1");
  EXPECT_EQ(files[4].Result.Rows[0][1], "Kunde: 1000");

  // Once placed, nothing is left in TEMP.
  EXPECT_TRUE(fs::is_empty(temp()));
}

TEST_F(RecordRecyclingTest, EveryColumnTypeReadsBackByteForByte) {
  Recycle("Belege", "5", "Suchbegriff");
  EXPECT_EQ(Count("Belege"), 0);

  const Entry entry = OnlyEntry();
  EXPECT_EQ(KeyNames(entry.Ini, "Relations"), std::vector<std::string>{"Belege"});
  // An empty SynchNew is the date-time origin.
  EXPECT_EQ(IniValue(entry.Ini, "Dataset", "CreatedDate"), "30.12.1899");

  const auto files = ExtractResults(entry.Cabinet, folder / "extracted");
  ASSERT_EQ(files.size(), 1u);
  const StoredResult& stored = files[0].Result;
  const std::vector<std::pair<std::string, FieldType>> columns = {
      {"RecId", FieldType::ftAutoInc},  {"Suchbegriff", FieldType::ftString},
      {"Text", FieldType::ftString},    {"Daten", FieldType::ftBlob},
      {"Notiz", FieldType::ftMemo},     {"Datum", FieldType::ftDate},
      {"Zeit", FieldType::ftDateTime},  {"Betrag", FieldType::ftFloat},
      {"Anzahl", FieldType::ftInteger}, {"Aktiv", FieldType::ftBoolean},
      {"Leer", FieldType::ftString},    {"SynchNew", FieldType::ftDateTime},
  };
  ASSERT_EQ(stored.Columns.size(), columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    EXPECT_EQ(stored.Columns[i].Name, columns[i].first);
    EXPECT_EQ(stored.Columns[i].Type, columns[i].second) << columns[i].first;
  }
  ASSERT_EQ(stored.Rows.size(), 1u);
  const std::vector<std::optional<std::string>> expected = {
      "5",
      "BELEG",
      "Grüße 😀 'zitiert'",
      std::string("\x00\xff\r\nA", 5),
      "Zeile 1\r\nZeile 2 ä",
      "2026-03-01",
      "2026-03-01 14:30:05",
      "2.5",
      "-7",
      "1",
      std::nullopt,
      std::nullopt,
  };
  EXPECT_EQ(stored.Rows[0], expected);
}

TEST_F(RecordRecyclingTest, MessageListsItsExternalAttachmentFiles) {
  Recycle("Nachrichten", "12", "Betreff");
  EXPECT_EQ(Count("Nachrichten"), 1);
  EXPECT_EQ(Count("NachrichtenAnhaenge"), 1);  // only the other message's

  const Entry entry = OnlyEntry();
  EXPECT_EQ(SectionNames(entry.Ini),
            (std::vector<std::string>{"Dataset", "User", "Relations", "AdditionalFiles"}));
  EXPECT_EQ(IniValue(entry.Ini, "Dataset", "Description"), "Angebot");
  // The message table has no SynchNew here, so there is no creation date.
  EXPECT_EQ(IniValue(entry.Ini, "Dataset", "CreatedDate"), "<missing>");
  EXPECT_EQ(KeyNames(entry.Ini, "Relations"),
            (std::vector<std::string>{"Nachrichten", "NachrichtenAnhaenge"}));
  EXPECT_EQ(KeyNames(entry.Ini, "AdditionalFiles"), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(IniValue(entry.Ini, "AdditionalFiles", "0"), "/daten/a.pdf");
  EXPECT_EQ(IniValue(entry.Ini, "AdditionalFiles", "1"), "/daten/b ö.pdf");

  const auto files = ExtractResults(entry.Cabinet, folder / "extracted");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].Result.Rows.size(), 4u);
}

TEST_F(RecordRecyclingTest, TableNameKeepsItsCaseInTheEntry) {
  // Only "Nachrichten" spelt exactly so collects attachment paths; the children are
  // found whatever the case, and the record's own key keeps the name as passed.
  Recycle("nachrichten", "12", "Betreff");
  const Entry entry = OnlyEntry();
  EXPECT_EQ(SectionNames(entry.Ini), (std::vector<std::string>{"Dataset", "User", "Relations"}));
  EXPECT_EQ(KeyNames(entry.Ini, "Relations"),
            (std::vector<std::string>{"nachrichten", "NachrichtenAnhaenge"}));
  EXPECT_EQ(Count("NachrichtenAnhaenge"), 1);
}

TEST_F(RecordRecyclingTest, KeyThatNamesNoRecordWritesOnlyTheDeletionRow) {
  const std::pair<const char*, const char*> cases[] = {
      {"Kunden", "999"},
      {"Belege", "5a"},  // a RecId key that is no integer reads as -1
      {"Belege", " 5 "},
  };
  for (const auto& [table, key] : cases) {
    Recycle(table, key, "Suchbegriff");
    EXPECT_EQ(Count("Synchronisation", "Datensatz = " + platform::db::QuotedSQLStr(key) +
                                           " AND Datentyp = '" + table + "'"),
              1)
        << key;
  }
  EXPECT_EQ(Count("Kunden"), 2);
  EXPECT_EQ(Count("Belege"), 1);
  EXPECT_FALSE(fs::exists(data()));
  EXPECT_TRUE(fs::is_empty(temp()));
}

TEST_F(RecordRecyclingTest, DescriptionIsEmptyWithoutItsField) {
  for (const char* description : {"Suchbegriff", "", " "}) {
    database->Execute("REPLACE INTO Notizen VALUES (3, 'ohne Suchbegriff')");
    Recycle("Notizen", "3", description);
  }
  const auto cabinets = FilesEndingWith(bin(), ".inf");
  ASSERT_EQ(cabinets.size(), 3u);
  for (const fs::path& path : cabinets) {
    EXPECT_EQ(IniValue(ReadIni(path), "Dataset", "Description"), "");
  }
}

// Rows leave the database only once their entry is on the disk: when it cannot be placed,
// or a step after the placing fails, the recycling fails and leaves every row where it was
// (and no entry, no deletion row, nothing in TEMP).
TEST_F(RecordRecyclingTest, FailureBeforeTheCommitDeletesNothing) {
  const auto expectNothingChanged = [this](const char* failure) {
    EXPECT_EQ(Count("Kunden", "Kundennummer = 1000"), 1) << failure;
    EXPECT_EQ(Count("Ansprechpartner"), 4) << failure;
    EXPECT_EQ(Count("Stichwoerter"), 2) << failure;
    EXPECT_EQ(Count("Kundenartikel"), 2) << failure;
    EXPECT_EQ(Count("Projektzuordnungen"), 3) << failure;
    EXPECT_EQ(Count("Lieferanschriften"), 1) << failure;
    EXPECT_EQ(Count("Synchronisation"), 0) << failure;
    EXPECT_TRUE(FilesEndingWith(bin(), "").empty()) << failure;
    EXPECT_TRUE(fs::is_empty(temp())) << failure;
  };

  // A file where the recycle-bin folder belongs: the folder cannot be made.
  fs::create_directories(data());
  std::ofstream(data() / "RecycleBin") << "kein Ordner";
  EXPECT_THROW(Recycle("Kunden", "1000", "Suchbegriff"), platform::files::FileError);
  expectNothingChanged("unplaceable");
  fs::remove(data() / "RecycleBin");

  // The entry is placed, then the record's own deletion is refused: the entry goes again.
  database->Execute(
      "CREATE TRIGGER KundenBleiben BEFORE DELETE ON Kunden FOR EACH ROW "
      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Kunden bleiben'");
  EXPECT_THROW(Recycle("Kunden", "1000", "Suchbegriff"), DbError);
  expectNothingChanged("record deletion refused");
}

// The children's rows leave by their RecId, in statements of a bounded number of keys; a
// child without RecId leaves by the condition that selected it, which the locking read
// keeps to the rows saved.
TEST_F(RecordRecyclingTest, ManyChildRowsAndChildWithoutRecIdLeaveExactlyAsSaved) {
  database->Execute(
      "INSERT INTO Ansprechpartner (Empfaenger, Name) SELECT 'KD-1000', CONCAT('P', seq) "
      "FROM seq_1_to_2500");
  database->Execute("ALTER TABLE Lieferanschriften DROP COLUMN RecId");
  database->Execute("INSERT INTO Lieferanschriften VALUES ('KD-1001', 'Bonn')");
  Recycle("Kunden", "1000", "Suchbegriff");

  EXPECT_EQ(Count("Ansprechpartner", "Empfaenger = 'KD-1000'"), 0);
  EXPECT_EQ(Count("Ansprechpartner"), 2);
  EXPECT_EQ(Count("Lieferanschriften"), 1);
  const Entry entry = OnlyEntry();
  const auto files = ExtractResults(entry.Cabinet, folder / "extracted");
  ASSERT_EQ(files.size(), 6u);
  EXPECT_EQ(files[1].Result.Rows.size(), 2502u);
  EXPECT_EQ(files[5].Result.Rows.size(), 1u);
  EXPECT_EQ(files[5].Result.Rows[0][1], "Köln");
}

// A creation date at the very end of its range, or of its day, is written as it is, not
// as the next day, and does not fail the recycling.
TEST_F(RecordRecyclingTest, CreationDatesAtTheEndOfTheirRangeStayInIt) {
  database->Execute("ALTER TABLE Belege MODIFY SynchNew DATETIME(6)");
  const std::pair<const char*, const char*> cases[] = {
      {"9999-12-31 23:59:59.999999", "31.12.9999 23:59:59"},
      {"2026-03-09 23:59:59.999600", "09.03.2026 23:59:59"},
  };
  for (const auto& [stored, written] : cases) {
    database->Execute("DELETE FROM Belege");
    database->Execute(std::string("INSERT INTO Belege (RecId, Suchbegriff, SynchNew) VALUES (5, "
                                  "'BELEG', '") +
                      stored + "')");
    EXPECT_NO_THROW(Recycle("Belege", "5", "Suchbegriff")) << stored;
    EXPECT_EQ(Count("Belege"), 0) << stored;
    const auto descriptions = FilesEndingWith(bin(), ".inf");
    ASSERT_EQ(descriptions.size(), 1u) << stored;
    EXPECT_EQ(IniValue(ReadIni(descriptions[0]), "Dataset", "CreatedDate"), written);
    fs::remove_all(bin());
  }
}

// Another session adds a contact person of the customer while the recycling runs (held up
// by a third session's lock on one of the rows): the new row is either saved in the entry
// or still in the database, never deleted unsaved.
TEST_F(RecordRecyclingTest, RowAddedDuringTheRecyclingIsSavedOrStays) {
  TestConnection blocker(database->Name());
  Query blockerQuery(blocker.database);
  auto lock = std::make_unique<platform::db::Transaction>(blocker.database);
  platform::db::OpenSQL(blockerQuery, "SELECT * FROM Ansprechpartner WHERE RecId = 2 FOR UPDATE");

  auto recycling =
      std::async(std::launch::async, [this] { Recycle("Kunden", "1000", "Suchbegriff"); });
  testing_support::WaitForLockWait(*database, "Ansprechpartner");
  database->Execute(
      "INSERT INTO Ansprechpartner (RecId, Empfaenger, Name) VALUES (99, 'KD-1000', "
      "'Neu')");
  lock->Commit();
  recycling.get();

  const bool stayed = Count("Ansprechpartner", "RecId = 99") == 1;
  const auto files = ExtractResults(OnlyEntry().Cabinet, folder / "extracted");
  ASSERT_GE(files.size(), 2u);
  bool saved = false;
  for (const auto& row : files[1].Result.Rows) saved |= row[0] == "99";
  EXPECT_TRUE(stayed != saved) << "stayed " << stayed << ", saved " << saved;
}

TEST_F(RecordRecyclingTest, MissingFolderLevelsAreCreated) {
  // The data folder does not exist yet either.
  Recycle("Belege", "5", "Suchbegriff");
  EXPECT_EQ(FilesEndingWith(bin(), ".bin").size(), 1u);
  EXPECT_EQ(FilesEndingWith(bin(), ".inf").size(), 1u);
}

TEST_F(RecordRecyclingTest, ChildWhoseDeleteFailsStaysAndIsSavedToo) {
  database->Execute(
      "CREATE TRIGGER StichwoerterBleiben BEFORE DELETE ON Stichwoerter FOR EACH ROW "
      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Stichwoerter bleiben'");
  Recycle("Kunden", "1000", "Suchbegriff");
  EXPECT_EQ(Count("Stichwoerter", "Empfaenger = 'KD-1000'"), 1);
  EXPECT_EQ(Count("Ansprechpartner", "Empfaenger = 'KD-1000'"), 0);  // the others go on
  const Entry entry = OnlyEntry();
  EXPECT_NE(IniValue(entry.Ini, "Relations", "Stichwoerter"), "<missing>");
}

TEST_F(RecordRecyclingTest, IntegerChildFieldTakesTheKeyNumberWithoutPrefix) {
  // A child field that holds the key number alone matches without the "KD-" prefix.
  database->Execute("DELETE FROM Stichwoerter");
  database->Execute("ALTER TABLE Stichwoerter MODIFY Empfaenger INT");
  database->Execute(
      "INSERT INTO Stichwoerter (Empfaenger, Stichwort) VALUES (1000, 'Zahl'), "
      "(1001, 'Nachbar')");
  Recycle("Kunden", "1000", "Suchbegriff");
  EXPECT_EQ(Count("Stichwoerter"), 1);
  EXPECT_EQ(Count("Stichwoerter", "Empfaenger = 1001"), 1);
}

TEST_F(RecordRecyclingTest, FailuresEndTheOperationAndKeepEverything) {
  // An empty table name fails on the record's SELECT; its deletion row goes back with it.
  EXPECT_THROW(Recycle("", "1000", "Suchbegriff"), DbError);
  EXPECT_THROW(Recycle("Fehlt", "1", "Suchbegriff"), DbError);
  EXPECT_EQ(Count("Synchronisation"), 0);

  database->Execute("DROP TABLE Mitarbeiter");
  EXPECT_THROW(Recycle("Kunden", "1000", "Suchbegriff"), DbError);
  EXPECT_EQ(Count("Kunden"), 2);
  EXPECT_EQ(Count("Synchronisation", "Datentyp = 'Kunden'"), 0);
}

}  // namespace
