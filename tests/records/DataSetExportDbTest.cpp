// The JSON export of datasets against a real MariaDB server: typing of every field
// type, the text rules, blob cuts, UTC dates, the field filter and sub-tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/db/Db.h"
#include "service/KestrixServer.h"
#include "support/TestDatabase.h"
#include "support/TimeZone.h"

using platform::db::DbError;
using platform::db::FieldType;
using platform::db::Query;
using platform::text::Base64Encode;
using testing_support::TestConnection;
using testing_support::TestDatabase;
using testing_support::TimeZoneScope;

namespace {

// Each row is chosen for one test: in Ansprechpartner only 'KD-1001' belongs to customer 1001,
// while '1001' and 'VT-1001' must be left out. Artikel exists but has no relation from Kunden. The
// attachment with Mail 2000 points at no message. Einstellungen is the settings table that
// sub-table exports and TableExists read.
const std::vector<std::string> kSchema = {
    "CREATE TABLE Einstellungen (Optionsname VARCHAR(40))",
    "INSERT INTO Einstellungen VALUES ('Version')",
    // One column of every kind the database layer maps.
    "CREATE TABLE Typen (RecId INT AUTO_INCREMENT PRIMARY KEY, i INT, bi BIGINT, si SMALLINT, "
    "b BOOLEAN, f DOUBLE, dec1 DECIMAL(10,2), d DATE, dt DATETIME, tm TIME, s VARCHAR(100), "
    "bl BLOB, tx TEXT)",
    "INSERT INTO Typen (i, bi, si, b, f, dec1, d, dt, tm, s, bl, tx) VALUES (-7, 9000000000, "
    "300, true, 2.5, 1234.50, '2024-03-02', '2024-07-15 12:00:00', '08:15:00', "
    "'C:\\\\Daten \"neu\"', x'00ff10', 'Text')",
    "INSERT INTO Typen (i) VALUES (NULL)",
    "CREATE TABLE Zahlen (Nr INT PRIMARY KEY, f DOUBLE)",
    "INSERT INTO Zahlen VALUES (1, 2.5), (2, 3), (3, 0.1), (4, -12.75), (5, 1e20), (6, 1.5e-7)",
    "CREATE TABLE Texte (Nr INT PRIMARY KEY, s VARCHAR(100), tx TEXT)",
    "INSERT INTO Texte VALUES (1, CONCAT('zwei', CHAR(13), CHAR(10), 'Zeilen', CHAR(9), 'Ende'), "
    "CONCAT('a', CHAR(13), CHAR(10), 'b')), (2, CONCAT('Glocke', CHAR(7), '/Grüße'), '')",
    "CREATE TABLE Blobs (Nr INT PRIMARY KEY, lang LONGBLOB, kurz BLOB, klein TINYBLOB)",
    "INSERT INTO Blobs VALUES (1, CONCAT(REPEAT('a', 30000), REPEAT('b', 20000)), "
    "CONCAT(REPEAT('c', 30000), REPEAT('d', 20000)), REPEAT('e', 200)), "
    "(2, REPEAT('f', 20000), REPEAT('g', 30000), '')",
    // Customers with contact persons, keywords and an unrelated table.
    "CREATE TABLE Kunden (Kundennummer VARCHAR(20) PRIMARY KEY, Firma VARCHAR(60))",
    "INSERT INTO Kunden VALUES ('1001', 'Alpha'), ('1002', 'Beta')",
    "CREATE TABLE Ansprechpartner (RecId INT AUTO_INCREMENT PRIMARY KEY, "
    "Empfaenger VARCHAR(20), Name VARCHAR(40), Vorname VARCHAR(40))",
    "INSERT INTO Ansprechpartner (Empfaenger, Name, Vorname) VALUES ('KD-1001', 'Muster', "
    "'Max'), ('KD-1001', 'Back\\\\slash', 'Eva'), ('1001', 'Ohne', 'Prefix'), "
    "('VT-1001', 'Andere', 'Tabelle')",
    "CREATE TABLE Stichwoerter (Empfaenger VARCHAR(20), Wort VARCHAR(40))",
    "INSERT INTO Stichwoerter VALUES ('KD-1002', 'Stamm')",
    "CREATE TABLE Artikel (Artikelnummer VARCHAR(20))",
    "INSERT INTO Artikel VALUES ('1001')",
    // Messages relate through their RecId.
    "CREATE TABLE Nachrichten (RecId INT AUTO_INCREMENT PRIMARY KEY, Betreff VARCHAR(40))",
    "INSERT INTO Nachrichten (Betreff) VALUES ('Hallo'), ('Leer')",
    "CREATE TABLE NachrichtenAnhaenge (Mail INT, Dateiname VARCHAR(40))",
    "INSERT INTO NachrichtenAnhaenge VALUES (1, 'a.pdf'), (1, 'b.pdf'), (2000, 'fremd.pdf')",
};

// The database is built once for the whole suite. Each test gets its own connection and server,
// and runs under Berlin time so that the UTC dates in the expected texts are fixed: UTC+1 in
// winter and UTC+2 in summer.
class DataSetExportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { db = std::make_unique<TestDatabase>(kSchema); }
  static void TearDownTestSuite() { db.reset(); }

  // database is bound to connection.database by its default member initializer, which works
  // because connection is declared before it.
  DataSetExportTest() : connection(db->Name()), zone("Europe/Berlin") {}

  // Each call replaces the previous query and destroys it, so a returned reference stays valid
  // only until the next Open.
  Query& Open(const std::string& statement) {
    query = std::make_unique<Query>(database);
    query->SetSQL(statement);
    query->Open();
    return *query;
  }

  // An empty tableName names no table to relate from. An empty subTables adds nothing, and an
  // empty fieldFilter writes every field.
  std::string Export(const std::string& statement, const std::string& tableName = "",
                     const std::string& subTables = "", const std::string& fieldFilter = "") {
    return server.DataSetToJSON(tableName, Open(statement), subTables, fieldFilter);
  }

  static std::unique_ptr<TestDatabase> db;
  TestConnection connection;
  platform::db::Database& database = connection.database;
  std::unique_ptr<Query> query;
  TKestrixServer server;
  TimeZoneScope zone;
};

std::unique_ptr<TestDatabase> DataSetExportTest::db;

// Worked dates: d '2024-03-02' is midnight at UTC+1, giving 2024-03-01T23:00 UTC. dt 12:00 in July
// is at UTC+2, giving 10:00. The NULL date 0 is midnight of 30.12.1899 local, giving 29.12 23:00
// UTC. dec1 1234.50 becomes the text "1234,5", and blob bytes 00 ff 10 become "AP8Q".
TEST_F(DataSetExportTest, TypesEveryFieldByItsType) {
  EXPECT_EQ(Export("SELECT * FROM Typen ORDER BY RecId"),
            R"({"succeed":true,"RecordCount":2,"Records":[)"
            // Only 32-bit integers and floats are numbers; dates travel as UTC.
            R"({"RecId":1,"i":-7,"bi":"9000000000","si":"300","b":true,"f":2.5,)"
            R"("dec1":"1234,5","d":"2024-03-01T23:00:00+00:00",)"
            R"("dt":"2024-07-15T10:00:00+00:00","tm":"08:15:00",)"
            R"("s":"C:\\Daten \"neu\"","bl":"AP8Q","tx":"VGV4dA=="},)"
            // Null reads as the zero value of each accessor; date 0 is 30.12.1899 local.
            R"({"RecId":2,"i":0,"bi":"","si":"","b":false,"f":0,"dec1":"",)"
            R"("d":"1899-12-29T23:00:00+00:00","dt":"1899-12-29T23:00:00+00:00","tm":"",)"
            R"("s":"","bl":"","tx":""}]})");
}

TEST_F(DataSetExportTest, DateTimesFollowTheZonesRulesOfTheirDate) {
  EXPECT_EQ(Export("SELECT CAST('2024-01-15 12:00:00' AS DATETIME) AS w, "
                   "CAST('2024-07-15 12:00:00.999' AS DATETIME(3)) AS s, "
                   "CAST('2024-07-15' AS DATE) AS d"),
            R"({"succeed":true,"RecordCount":1,"Records":[{"w":"2024-01-15T11:00:00+00:00",)"
            R"("s":"2024-07-15T10:00:00+00:00","d":"2024-07-14T22:00:00+00:00"}]})");
}

// Whole doubles lose the fraction (3 gives "3"), and very large or small ones use an upper-case E,
// as in 1e20 giving "1E20".
TEST_F(DataSetExportTest, WritesNumbersWithPointAndExponentForm) {
  EXPECT_EQ(Export("SELECT f FROM Zahlen ORDER BY Nr"),
            R"({"succeed":true,"RecordCount":6,"Records":[{"f":2.5},{"f":3},{"f":0.1},)"
            R"({"f":-12.75},{"f":1E20},{"f":1.5E-7}]})");
}

TEST_F(DataSetExportTest, TextsLoseLineBreaksAndKeepOtherControlCharactersEscaped) {
  // A memo keeps its bytes: it travels as Base64.
  EXPECT_EQ(Export("SELECT s, tx FROM Texte ORDER BY Nr"),
            R"({"succeed":true,"RecordCount":2,"Records":[)"
            R"({"s":"zweiZeilen Ende","tx":")" +
                Base64Encode("a\r\nb") + R"("},{"s":"Glocke\u0007/Grüße","tx":""}]})");
}

// The declared sizes are pinned first, because the cut depends on them. LONGBLOB and BLOB values
// are cut to their first 30000 bytes, so 30000 'a' remain of 50000 and the 'b' bytes are lost. The
// 200-byte TINYBLOB and the 20000- and 30000-byte values pass whole.
TEST_F(DataSetExportTest, CutsBlobsOfLargeDeclaredSizeTo30000Bytes) {
  Query& blobs = Open("SELECT lang, kurz, klein FROM Blobs ORDER BY Nr");
  ASSERT_EQ(blobs.Fields(0).Size(), 4294967295);
  ASSERT_EQ(blobs.Fields(1).Size(), 65535);
  ASSERT_EQ(blobs.Fields(2).Size(), 255);
  EXPECT_EQ(server.DataSetToJSON("", blobs, "", ""),
            R"({"succeed":true,"RecordCount":2,"Records":[{"lang":")" +
                Base64Encode(std::string(30000, 'a')) + R"(","kurz":")" +
                Base64Encode(std::string(30000, 'c')) + R"(","klein":")" +
                Base64Encode(std::string(200, 'e')) + R"("},{"lang":")" +
                Base64Encode(std::string(20000, 'f')) + R"(","kurz":")" +
                Base64Encode(std::string(30000, 'g')) + R"(","klein":""}]})");
}

// A dataset that was never opened gives succeed false with no RecordCount. An open one without
// rows gives succeed true with count 0.
TEST_F(DataSetExportTest, ClosedAndEmptyDatasets) {
  Query closed(database);
  closed.SetSQL("SELECT * FROM Typen");
  EXPECT_EQ(server.DataSetToJSON("", closed, "", ""), R"({"succeed":false,"Records":[]})");
  EXPECT_EQ(Export("SELECT * FROM Typen WHERE RecId < 0"),
            R"({"succeed":true,"RecordCount":0,"Records":[]})");
}

struct FilterCase {
  std::string Filter;
  std::string Records;
};

// The filter is a comma-separated list of whole field names compared without regard to case. Blank
// or space-only means all fields. In "'i,s'" the entries "'i" and "s'" match nothing, so no record
// is written, yet RecordCount still counts the dataset's two rows.
TEST_F(DataSetExportTest, FieldFilterMatchesWholeNamesWithoutRegardToCase) {
  const std::vector<FilterCase> cases = {
      {"", R"([{"RecId":1,"i":-7,"s":"x"},{"RecId":2,"i":0,"s":""}])"},
      {"  ", R"([{"RecId":1,"i":-7,"s":"x"},{"RecId":2,"i":0,"s":""}])"},
      {"s,I", R"([{"i":-7,"s":"x"},{"i":0,"s":""}])"},
      {"RECID", R"([{"RecId":1},{"RecId":2}])"},
      // Entries are not trimmed: " s" names no field.
      {"i, s", R"([{"i":-7},{"i":0}])"},
      {"'i,s'", "[]"},
      {"nichts", "[]"},
  };
  for (const FilterCase& c : cases) {
    // s is NULL in the second row and so is written as "".
    EXPECT_EQ(Export("SELECT RecId, i, IF(RecId = 1, 'x', NULL) AS s FROM Typen ORDER BY RecId", "",
                     "", c.Filter),
              R"({"succeed":true,"RecordCount":2,"Records":)" + c.Records + "}")
        << "'" << c.Filter << "'";
  }
}

// Items are separated by '+', and a name may be followed by ':' and a field list. Fehlt is not a
// table and Artikel has no relation from Kunden, so both are left out. Customer 1001's contacts
// are matched through 'KD-' plus the key, so 'Ohne' and 'Andere' do not appear. A related table
// without matches still gives an object with count 0.
TEST_F(DataSetExportTest, AddsRelatedSubTablesOneLevelDeep) {
  EXPECT_EQ(Export("SELECT * FROM Kunden ORDER BY Kundennummer", "Kunden",
                   "Ansprechpartner:Name,Vorname+Fehlt+Artikel+Stichwoerter"),
            R"({"succeed":true,"RecordCount":2,"Records":[{"Kundennummer":"1001","Firma":"Alpha",)"
            R"("Ansprechpartner":{"succeed":true,"RecordCount":2,"Records":[)"
            R"({"Name":"Muster","Vorname":"Max"},{"Name":"Back\\slash","Vorname":"Eva"}]},)"
            R"("Stichwoerter":{"succeed":true,"RecordCount":0,"Records":[]}},)"
            R"({"Kundennummer":"1002","Firma":"Beta",)"
            R"("Ansprechpartner":{"succeed":true,"RecordCount":0,"Records":[]},)"
            R"("Stichwoerter":{"succeed":true,"RecordCount":1,"Records":[)"
            R"({"Empfaenger":"KD-1002","Wort":"Stamm"}]}}]})");
}

// The field filter applies only to the outer records, so RecId is not written there while the
// attachments keep every field. The attachment with Mail 2000 is excluded because it relates to no
// message.
TEST_F(DataSetExportTest, SubTableItemsSelectEveryFieldWithoutAFieldList) {
  const std::string expected =
      R"({"succeed":true,"RecordCount":1,"Records":[{"Betreff":"Hallo",)"
      R"("NachrichtenAnhaenge":{"succeed":true,"RecordCount":2,"Records":[)"
      R"({"Mail":1,"Dateiname":"a.pdf"},{"Mail":1,"Dateiname":"b.pdf"}]}}]})";
  // All three spellings select every field. The output key follows the item's own spelling, hence
  // the lower-case name in the third case's expected text.
  for (const std::string item :
       {"NachrichtenAnhaenge", "NachrichtenAnhaenge:", "nachrichtenanhaenge:*;\r\n"}) {
    const std::string answer = Export("SELECT RecId, Betreff FROM Nachrichten WHERE RecId = 1",
                                      "Nachrichten", item, "Betreff");
    EXPECT_EQ(answer, item == "nachrichtenanhaenge:*;\r\n"
                          ? platform::text::ReplaceAll(expected, "\"NachrichtenAnhaenge\"",
                                                       "\"nachrichtenanhaenge\"")
                          : expected)
        << item;
  }
}

// Without a table name, or with one (Artikel) that has no relation to Ansprechpartner, the
// sub-table is silently left out rather than causing an error.
TEST_F(DataSetExportTest, SubTablesNeedARelationFromTheNamedTable) {
  const std::string bare = R"({"succeed":true,"RecordCount":1,"Records":[{"Firma":"Alpha"}]})";
  EXPECT_EQ(
      Export("SELECT * FROM Kunden WHERE Kundennummer = '1001'", "", "Ansprechpartner", "Firma"),
      bare);
  EXPECT_EQ(Export("SELECT * FROM Kunden WHERE Kundennummer = '1001'", "Artikel", "Ansprechpartner",
                   "Firma"),
            bare);
}

// With no field written, each record and its sub-tables are dropped, while RecordCount stays 2.
TEST_F(DataSetExportTest, RecordsWithoutWrittenFieldsAreLeftOutWithTheirSubTables) {
  EXPECT_EQ(Export("SELECT * FROM Kunden", "Kunden", "Ansprechpartner", "nichts"),
            R"({"succeed":true,"RecordCount":2,"Records":[]})");
}

// The relation is keyed on Kundennummer. Leaving it out of the SELECT throws DbError, and its
// message is checked word for word.
TEST_F(DataSetExportTest, SubTablesNeedTheKeyFieldInTheDataset) {
  try {
    Export("SELECT Firma FROM Kunden", "Kunden", "Ansprechpartner");
    FAIL() << "no error";
  } catch (const DbError& error) {
    EXPECT_STREQ(error.what(), "Das Feld 'Kundennummer' wurde nicht gefunden");
  }
}

// Each statement is first exported from an ordinary dataset. The same query is then reopened as
// unidirectional, and reopened again before each of the next two exports so that each starts from
// the first record. Both exports must match the first text exactly, and the one with room must
// have at least 5 bytes before its start.
TEST_F(DataSetExportTest, UnidirectionalDatasetsExportTheSameTextWithTheirCountInFront) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT * FROM Typen ORDER BY RecId", ""},
      {"SELECT f FROM Zahlen ORDER BY Nr", ""},
      {"SELECT s, tx FROM Texte ORDER BY Nr", ""},
      {"SELECT lang, kurz, klein FROM Blobs ORDER BY Nr", ""},
      {"SELECT * FROM Typen WHERE RecId < 0", ""},
      {"SELECT RecId, i FROM Typen ORDER BY RecId", "i"},
      {"SELECT RecId FROM Typen", "nichts"},
      // Beyond the first records, whose size foretells the rest; counts of several digits.
      {"SELECT seq, CONCAT('Zeile ', seq) AS s FROM seq_1_to_100000", ""},
  };
  for (const auto& [statement, fieldFilter] : cases) {
    SCOPED_TRACE(statement);
    const std::string stored = Export(statement, "", "", fieldFilter);
    query->Unidirectional = true;
    query->Open();
    EXPECT_EQ(server.DataSetToJSON("", *query, "", fieldFilter), stored);
    query->Open();
    const platform::text::TextWithRoom text =
        server.DataSetToJSONText("", *query, "", fieldFilter, 5);
    EXPECT_EQ(text.Text(), stored);
    EXPECT_GE(text.Start, 5u);
  }
}

// Start is where the JSON begins in the buffer, and at least as many bytes as asked for come
// before it.
TEST_F(DataSetExportTest, TheTextKeepsRoomForTheCallerInFront) {
  Query& typen = Open("SELECT i FROM Typen ORDER BY RecId");
  const platform::text::TextWithRoom text = server.DataSetToJSONText("", typen, "", "", 9);
  EXPECT_EQ(text.Text(), R"({"succeed":true,"RecordCount":2,"Records":[{"i":-7},{"i":0}]})");
  EXPECT_GE(text.Start, 9u);
}

// Names match whole and without regard to case, with no trimming and no prefix match, so " Kunden"
// and "Kund" are false. Afterwards the probe query is left open on the settings table, whose first
// field is Optionsname.
TEST_F(DataSetExportTest, TableExistsComparesWholeNamesWithoutRegardToCase) {
  Query probe(database);
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Kunden", true},   {"KUNDEN", true},   {"nachrichtenanhaenge", true},
      {" Kunden", false}, {"Kunden ", false}, {"Kund", false},
      {"Fehlt", false},   {"", false},
  };
  for (const auto& [name, exists] : cases) {
    EXPECT_EQ(TKestrixServer::TableExists(probe, name), exists) << "'" << name << "'";
  }
  EXPECT_TRUE(probe.Active());
  EXPECT_EQ(probe.Fields(0).FieldName(), "Optionsname");
}

// This database has no Einstellungen table: a plain export still works, but a sub-table export and
// TableExists both throw DbError.
TEST(DataSetExportWithoutSettings, OnlySubTablesNeedTheSettingsTable) {
  TestDatabase bare({"CREATE TABLE Kunden (Kundennummer VARCHAR(20))",
                     "INSERT INTO Kunden VALUES ('1')",
                     "CREATE TABLE Ansprechpartner (Empfaenger VARCHAR(20))"});
  TestConnection connection(bare.Name());
  Query kunden(connection.database);
  kunden.SetSQL("SELECT * FROM Kunden");
  kunden.Open();
  TKestrixServer server;
  EXPECT_EQ(server.DataSetToJSON("Kunden", kunden, "", ""),
            R"({"succeed":true,"RecordCount":1,"Records":[{"Kundennummer":"1"}]})");
  // Reopened so that the second export again starts from the first record.
  kunden.Open();
  EXPECT_THROW(server.DataSetToJSON("Kunden", kunden, "Ansprechpartner", ""), DbError);
  EXPECT_THROW(TKestrixServer::TableExists(kunden, "Kunden"), DbError);
}

}  // namespace
