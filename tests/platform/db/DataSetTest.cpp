// The database layer against a real MariaDB server: field typing, values, datasets,
// tables, the engine's text functions and the result-set stream.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "platform/db/Db.h"
#include "support/TestDatabase.h"
#include "support/TestFiles.h"

using namespace platform::db;
using platform::text::EncodeDateTime;
using testing_support::ConnectToTestServer;
using testing_support::TestConnection;
using testing_support::TestDatabase;

namespace {

class DataSetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db = std::make_unique<TestDatabase>(std::vector<std::string>{
        "CREATE TABLE Typen (RecId INT AUTO_INCREMENT PRIMARY KEY, i INT, iu INT UNSIGNED, "
        "m MEDIUMINT, si SMALLINT, ti TINYINT, b BOOLEAN, t1 TINYINT(1), bi BIGINT, "
        "f FLOAT, d DOUBLE, dec1 DECIMAL(10,2), dt DATE, dtt DATETIME, ts TIMESTAMP NULL, "
        "tm TIME, bl BLOB, lbl LONGBLOB, tx TEXT, ltx LONGTEXT, c CHAR(10), vc VARCHAR(40), "
        "vb VARBINARY(20))",
        "INSERT INTO Typen (i, iu, m, si, ti, b, t1, bi, f, d, dec1, dt, dtt, ts, tm, bl, lbl, "
        "tx, ltx, c, vc, vb) VALUES (-7, 4000000000, 8, 300, -5, true, 0, 9000000000, 2.5, "
        "-12.75, 1234.50, '2026-03-29', '2026-07-01 14:30:05', '2026-01-02 03:04:05', "
        "'08:15:00', x'00ff', 'lang', 'Text', 'Langtext', 'abc', 'Grüße', x'0102')",
        "INSERT INTO Typen (i) VALUES (NULL)",
        "CREATE TABLE Kunden (RecId INT AUTO_INCREMENT PRIMARY KEY, Nummer INT, "
        "Firma VARCHAR(60), Ort VARCHAR(40) DEFAULT 'Berlin', Bild LONGBLOB)",
        "INSERT INTO Kunden (Nummer, Firma) VALUES (1, 'Alpha'), (2, 'Beta'), (3, 'Gamma')",
        "CREATE TABLE Notizen (Text VARCHAR(20), Nr INT)",
        "INSERT INTO Notizen VALUES ('a', 1), ('a', 1), ('b', 2)"});
  }
  static void TearDownTestSuite() { db.reset(); }

  void SetUp() override { connection = std::make_unique<TestConnection>(db->Name()); }

  Query& Select(const std::string& statement) {
    query = std::make_unique<Query>(connection->database);
    query->SetSQL(statement);
    query->Open();
    return *query;
  }

  static std::unique_ptr<TestDatabase> db;
  std::unique_ptr<TestConnection> connection;
  std::unique_ptr<Query> query;
};

std::unique_ptr<TestDatabase> DataSetTest::db;

TEST_F(DataSetTest, FieldTypesAndSizesFollowTheColumnDefinitions) {
  struct Expected {
    const char* Name;
    FieldType Type;
    std::int64_t Size;
  };
  const Expected expected[] = {
      {"RecId", FieldType::ftAutoInc, 0}, {"i", FieldType::ftInteger, 0},
      {"iu", FieldType::ftLargeint, 0},   {"m", FieldType::ftInteger, 0},
      {"si", FieldType::ftSmallint, 0},   {"ti", FieldType::ftSmallint, 0},
      {"b", FieldType::ftBoolean, 0},     {"t1", FieldType::ftBoolean, 0},
      {"bi", FieldType::ftLargeint, 0},   {"f", FieldType::ftFloat, 0},
      {"d", FieldType::ftFloat, 0},       {"dec1", FieldType::ftBCD, 2},
      {"dt", FieldType::ftDate, 0},       {"dtt", FieldType::ftDateTime, 0},
      {"ts", FieldType::ftDateTime, 0},   {"tm", FieldType::ftTime, 0},
      {"bl", FieldType::ftBlob, 65535},   {"lbl", FieldType::ftBlob, 4294967295},
      {"tx", FieldType::ftMemo, 262140},  {"ltx", FieldType::ftMemo, 4294967295},
      {"c", FieldType::ftString, 10},     {"vc", FieldType::ftString, 40},
      {"vb", FieldType::ftBlob, 20},
  };
  Query& q = Select("SELECT * FROM Typen");
  ASSERT_EQ(q.FieldCount(), static_cast<int>(std::size(expected)));
  for (int i = 0; i < q.FieldCount(); ++i) {
    SCOPED_TRACE(expected[i].Name);
    Field& field = q.Fields(i);
    EXPECT_EQ(field.FieldName(), expected[i].Name);
    EXPECT_EQ(FieldTypeName(field.DataType()), FieldTypeName(expected[i].Type));
    EXPECT_EQ(field.Size(), expected[i].Size);
  }
  EXPECT_TRUE(q.FieldByName("RecId").ReadOnly());
  EXPECT_FALSE(q.FieldByName("vc").ReadOnly());
}

TEST_F(DataSetTest, ValuesReadInTheRegionalForm) {
  Query& q = Select("SELECT * FROM Typen ORDER BY RecId");
  const std::pair<const char*, const char*> texts[] = {
      {"i", "-7"},          {"iu", "4000000000"},
      {"b", "True"},        {"t1", "False"},
      {"bi", "9000000000"}, {"f", "2,5"},
      {"d", "-12,75"},      {"dec1", "1234,5"},
      {"dt", "29.03.2026"}, {"dtt", "01.07.2026 14:30:05"},
      {"tm", "08:15:00"},   {"tx", "Text"},
      {"c", "abc"},         {"vc", "Grüße"},
  };
  for (const auto& [name, text] : texts) EXPECT_EQ(q.FieldByName(name).AsString(), text) << name;
  EXPECT_EQ(q.FieldByName("i").AsInteger(), -7);
  EXPECT_EQ(q.FieldByName("bi").AsLargeInt(), 9000000000);
  EXPECT_DOUBLE_EQ(q.FieldByName("dec1").AsFloat(), 1234.5);
  EXPECT_TRUE(q.FieldByName("b").AsBoolean());
  EXPECT_DOUBLE_EQ(q.FieldByName("dtt").AsDateTime(), EncodeDateTime(2026, 7, 1, 14, 30, 5, 0));
  EXPECT_EQ(q.FieldByName("bl").AsString(), std::string("\0\xff", 2));

  q.Next();
  Field& empty = q.FieldByName("dtt");
  EXPECT_TRUE(empty.IsNull());
  EXPECT_EQ(empty.AsString(), "");
  EXPECT_EQ(empty.AsDateTime(), 0);
  EXPECT_EQ(q.FieldByName("i").AsInteger(), 0);
  EXPECT_FALSE(q.FieldByName("b").AsBoolean());
}

TEST_F(DataSetTest, ConversionsThatDoNotReadRaiseErrors) {
  Query& q = Select("SELECT vc, iu FROM Typen ORDER BY RecId");
  EXPECT_THROW(q.FieldByName("vc").AsInteger(), DbError);
  EXPECT_THROW(q.FieldByName("vc").AsFloat(), DbError);
  EXPECT_THROW(q.FieldByName("iu").AsInteger(), DbError);  // beyond 32 bits
  try {
    q.FieldByName("Fehlt");
    FAIL() << "no error for a missing field";
  } catch (const DbError& error) {
    EXPECT_STREQ(error.what(), "Das Feld 'Fehlt' wurde nicht gefunden");
  }
  EXPECT_EQ(q.FindField("VC"), &q.Fields(0));
  EXPECT_EQ(q.FindField("fehlt"), nullptr);
}

TEST_F(DataSetTest, BooleansReadFromTheirNamesAndFromNumbers) {
  const std::pair<const char*, bool> cases[] = {
      {"'True'", true}, {"'fALSE'", false}, {"' 1 '", true}, {"'0'", false}, {"'1'", true},
      {"'-2,5'", true}, {"'0.0'", false},   {"1", true},     {"0", false},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(Select(std::string("SELECT ") + value + " AS v").Fields(0).AsBoolean(), expected)
        << value;
  }
  for (const char* value : {"'ja'", "' true '"}) {
    EXPECT_THROW(Select(std::string("SELECT ") + value + " AS v").Fields(0).AsBoolean(), DbError)
        << value;
  }
}

TEST_F(DataSetTest, RecordsAreWalkedFromFirstToEof) {
  Query& q = Select("SELECT Firma FROM Kunden ORDER BY Nummer");
  EXPECT_EQ(q.RecordCount(), 3);
  std::string seen;
  for (; !q.Eof(); q.Next()) seen += q.Fields(0).AsString() + ";";
  EXPECT_EQ(seen, "Alpha;Beta;Gamma;");
  q.First();
  EXPECT_FALSE(q.Eof());
  EXPECT_EQ(q.Fields(0).AsString(), "Alpha");

  Query& none = Select("SELECT Firma FROM Kunden WHERE Nummer < 0");
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_TRUE(none.Eof());
}

TEST_F(DataSetTest, StatementsRunWithTheirTypeAndCount) {
  Query q(connection->database);
  q.SetSQL("UPDATE Notizen SET Nr = Nr WHERE Text = 'a'");
  q.Prepare();
  EXPECT_EQ(q.GetStatementType(), StatementType::Other);
  q.ExecSQL();
  EXPECT_EQ(q.RowsAffected(), 2);  // the rows matched, also where nothing changed
  q.SetSQL("UPDATE Notizen SET Nr = Nr + 10 WHERE Text = 'a'");
  q.ExecSQL();
  EXPECT_EQ(q.RowsAffected(), 2);
  q.SetSQL("UPDATE Notizen SET Nr = Nr - 10 WHERE Text = 'a'");
  q.ExecSQL();

  q.SetSQL("SELECT * FROM Kunden ORDER BY Nummer TOP 2");
  EXPECT_EQ(q.GetStatementType(), StatementType::Select);
  q.Open();
  EXPECT_EQ(q.RecordCount(), 2);
  q.SetSQL("SELECT CAST(Firma AS MEMO) AS M FROM Kunden");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsString(), "Alpha");
}

TEST_F(DataSetTest, ServerErrorsArriveWithTheServersText) {
  Query q(connection->database);
  q.SetSQL("SELECT * FROM GibtEsNicht");
  try {
    q.Open();
    FAIL() << "no error";
  } catch (const DbError& error) {
    EXPECT_NE(std::string(error.what()).find("gibtesnicht' doesn't exist"), std::string::npos)
        << error.what();
  }
  EXPECT_FALSE(q.Active());

  Session unreachable;
  unreachable.RemoteHost = "/nonexistent/mysqld.sock";
  try {
    unreachable.SetActive(true);
    FAIL() << "no error";
  } catch (const DbError& error) {
    EXPECT_NE(std::string(error.what()).find("Can't connect"), std::string::npos) << error.what();
  }
}

TEST_F(DataSetTest, SessionsGetDistinctNamesAndListTables) {
  Session a, b;
  for (Session* session : {&a, &b}) {
    session->AutoSessionName = true;
    ConnectToTestServer(*session);
  }
  EXPECT_FALSE(a.SessionName.empty());
  EXPECT_NE(a.SessionName, b.SessionName);
  const std::vector<std::string> names = a.GetTableNames(db->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"kunden", "notizen", "typen"}));
}

TEST_F(DataSetTest, QuotedTextsComeBackUnchanged) {
  const std::string texts[] = {"O'Brien",
                               "back\\slash",
                               std::string("nul\0byte", 8),
                               "zeile\r\nzwei",
                               "ctrl\x1az",
                               "Grüße 😀",
                               "''",
                               ""};
  for (const std::string& text : texts) {
    Query& q = Select("SELECT " + QuotedSQLStr(text) + " AS v");
    EXPECT_EQ(q.Fields(0).AsString(), text);
  }
}

TEST_F(DataSetTest, AnsiDateTextsReadBackOnTheServer) {
  const std::pair<platform::text::TDateTime, const char*> cases[] = {
      {EncodeDateTime(2026, 3, 5, 14, 7, 0, 0), "2026-03-05 14:07"},
      {EncodeDateTime(2026, 3, 5, 14, 7, 9, 0), "2026-03-05 14:07:09"},
      {EncodeDateTime(2026, 3, 5, 0, 0, 9, 5), "2026-03-05 00:00:09.005"},
      {EncodeDateTime(2026, 3, 5, 23, 59, 0, 120), "2026-03-05 23:59:00.120"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(DateTimeToAnsiStr(value), text);
    Query& q =
        Select("SELECT CAST(" + QuotedSQLStr(DateTimeToAnsiStr(value)) + " AS DATETIME(3)) AS v");
    EXPECT_NEAR(q.Fields(0).AsDateTime(), value, 1e-9) << text;
  }
  EXPECT_EQ(DateToAnsiStr(EncodeDateTime(2026, 12, 1, 10, 0, 0, 0)), "2026-12-01");
}

TEST_F(DataSetTest, FloatTextsReadBackAsTheSameDouble) {
  Query write(connection->database);
  write.SetSQL("CREATE TABLE Gleitkomma (Nr INT, f DOUBLE)");
  write.ExecSQL();
  const double values[] = {1.5, 0.1, -12.75, 1e20, 1.5e-7, 123456789.12345679, 5e-324, 0};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    write.SetSQL("INSERT INTO Gleitkomma VALUES (" + std::to_string(i) + ", " +
                 FloatToSQLStr(values[i]) + ")");
    write.ExecSQL();
    Query& q = Select("SELECT f FROM Gleitkomma WHERE Nr = " + std::to_string(i));
    EXPECT_EQ(q.Fields(0).AsFloat(), values[i]) << FloatToSQLStr(values[i]);
  }
  EXPECT_EQ(FloatToSQLStr(1.5), "1.5");
}

TEST_F(DataSetTest, TableAppendsEditsAndDeletesThroughThePrimaryKey) {
  Table table(connection->database);
  table.TableName = "Kunden";
  table.Open();
  table.Append();
  table.FieldByName("Nummer").SetAsInteger(4);
  table.FieldByName("Firma").SetAsString("Delta");
  const std::string picture("\x89PNG\0\x01\xff", 7);
  table.FieldByName("Bild").SetAsString(picture);
  table.Post();
  const int newId = table.FieldByName("RecId").AsInteger();
  EXPECT_GT(newId, 3);
  EXPECT_EQ(table.FieldByName("Ort").AsString(), "Berlin");  // the server's default
  EXPECT_EQ(db->Scalar("SELECT HEX(Bild) FROM Kunden WHERE RecId = " + std::to_string(newId)),
            "89504E470001FF");

  table.Filter = "RecId = " + std::to_string(newId);
  table.Filtered = true;
  table.Open();
  ASSERT_EQ(table.RecordCount(), 1);
  table.Edit();
  table.FieldByName("Firma").SetAsString("Delta GmbH");
  table.FieldByName("Ort").Clear();
  table.Post();
  EXPECT_EQ(db->Scalar("SELECT CONCAT(Firma, '/', IFNULL(Ort, 'null')) FROM Kunden WHERE RecId = " +
                       std::to_string(newId)),
            "Delta GmbH/null");

  table.Delete();
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM Kunden"), "3");
  EXPECT_THROW(table.FieldByName("Firma").SetAsString("x"), DbError);  // not in edit state
}

TEST_F(DataSetTest, TableOfFieldsOnlyAppendsWithoutReadingItsRecords) {
  Table table(connection->database);
  table.TableName = "Kunden";
  table.FieldsOnly = true;
  table.Filter = "kein Ausdruck";  // not sent: no record is read whatever the filter
  table.Filtered = true;
  table.Open();
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(table.FieldCount(), 5);
  EXPECT_EQ(table.FieldByName("RecId").DataType(), FieldType::ftAutoInc);

  table.Append();
  table.FieldByName("Firma").SetAsString("Zeta");
  table.Post();
  const int newId = table.FieldByName("RecId").AsInteger();
  EXPECT_GT(newId, 3);
  EXPECT_EQ(table.FieldByName("Ort").AsString(), "Berlin");  // the server's default
  EXPECT_EQ(table.RecordCount(), 1);
  EXPECT_EQ(db->Scalar("SELECT Firma FROM Kunden WHERE RecId = " + std::to_string(newId)), "Zeta");
  table.Delete();
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM Kunden"), "3");
}

TEST_F(DataSetTest, TableWithoutKeyChangesOneRecordOfEqualOnes) {
  Table table(connection->database);
  table.TableName = "Notizen";
  table.Filter = "Text = 'a'";
  table.Filtered = true;
  table.Open();
  ASSERT_EQ(table.RecordCount(), 2);
  table.Edit();
  table.FieldByName("Nr").SetAsInteger(5);
  table.Post();
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(Nr ORDER BY Nr) FROM Notizen WHERE Text = 'a'"), "1,5");
  table.Edit();
  table.FieldByName("Nr").SetAsInteger(1);
  table.Post();
}

TEST_F(DataSetTest, BlobsSaveToFilesAsTheirBytes) {
  Query& q = Select("SELECT bl FROM Typen ORDER BY RecId");
  const testing_support::TemporaryFolder folder;
  const std::filesystem::path path = folder.Path() / "blob";
  q.Fields(0).SaveToFile(path.string());
  EXPECT_EQ(testing_support::ReadBytes(path), std::string("\0\xff", 2));
  EXPECT_THROW(q.Fields(0).SaveToFile("/nonexistent/folder/file"), DbError);
}

TEST_F(DataSetTest, ResultStreamReadsBackNamesTypesAndValues) {
  Query& q = Select("SELECT RecId, vc, bl, dtt FROM Typen ORDER BY RecId");
  std::stringstream stream;
  q.SaveToStream(stream);
  const StoredResult stored = LoadResultStream(stream);
  ASSERT_EQ(stored.Columns.size(), 4u);
  EXPECT_EQ(stored.Columns[1].Name, "vc");
  EXPECT_EQ(stored.Columns[1].Type, FieldType::ftString);
  EXPECT_EQ(stored.Columns[1].Size, 40);
  EXPECT_EQ(stored.Columns[2].Type, FieldType::ftBlob);
  ASSERT_EQ(stored.Rows.size(), 2u);
  EXPECT_EQ(stored.Rows[0][1], "Grüße");
  EXPECT_EQ(stored.Rows[0][2], std::string("\0\xff", 2));
  EXPECT_EQ(stored.Rows[0][3], "2026-07-01 14:30:05");
  EXPECT_EQ(stored.Rows[1][1], std::nullopt);

  std::stringstream broken("KestrixResultSet 1\nfields 1\nftString 5 10:abc\n");
  EXPECT_THROW(LoadResultStream(broken), DbError);
}

TEST_F(DataSetTest, WritingARecordThatIsGoneRaisesAndKeepsNothing) {
  db->Execute("CREATE TABLE Weg (RecId INT AUTO_INCREMENT PRIMARY KEY, Wert INT)");
  db->Execute("INSERT INTO Weg (Wert) VALUES (1), (2)");
  Table table(connection->database);
  table.TableName = "Weg";
  table.Open();
  db->Execute("DELETE FROM Weg WHERE Wert = 1");  // somebody else deletes the first record
  table.Edit();
  table.FieldByName("Wert").SetAsInteger(10);
  EXPECT_THROW(table.Post(), DbError);
  table.Cancel();
  EXPECT_THROW(table.Delete(), DbError);
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(Wert) FROM Weg"), "2");
  db->Execute("DROP TABLE Weg");
}

TEST_F(DataSetTest, MovingOnPostsThePendingChangeToItsOwnRecord) {
  db->Execute("CREATE TABLE Folge (RecId INT PRIMARY KEY, Wert INT)");
  db->Execute("INSERT INTO Folge VALUES (1, 1), (2, 2), (3, 3)");
  Table table(connection->database);
  table.TableName = "Folge";
  table.Open();
  table.Edit();
  table.FieldByName("Wert").SetAsInteger(100);
  table.Next();
  EXPECT_EQ(table.FieldByName("RecId").AsInteger(), 2);
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(Wert ORDER BY RecId) FROM Folge"), "100,2,3");
  db->Execute("DROP TABLE Folge");
}

TEST_F(DataSetTest, TableWithoutKeyFindsRecordsWithFloatingPointValues) {
  db->Execute("CREATE TABLE Messung (Wert FLOAT, Nr INT)");
  db->Execute("INSERT INTO Messung VALUES (1.1, 1), (2.2, 2)");
  Table table(connection->database);
  table.TableName = "Messung";
  table.Open();
  table.Edit();
  table.FieldByName("Nr").SetAsInteger(99);
  table.Post();
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(Nr ORDER BY Nr) FROM Messung"), "2,99");
  db->Execute("DROP TABLE Messung");
}

TEST_F(DataSetTest, AGeneratedKeyIsReadBackAlsoWhenTheKeyWasGivenAsZero) {
  Table table(connection->database);
  table.TableName = "Kunden";
  table.Open();
  table.Append();
  table.FieldByName("RecId").SetAsInteger(0);
  table.FieldByName("Firma").SetAsString("Epsilon");
  table.Post();
  const int id = table.FieldByName("RecId").AsInteger();
  EXPECT_GT(id, 0);
  EXPECT_EQ(db->Scalar("SELECT Firma FROM Kunden WHERE RecId = " + std::to_string(id)), "Epsilon");
  table.Delete();
}

TEST_F(DataSetTest, ProcedureCallsLeaveTheConnectionUsable) {
  db->Execute("CREATE PROCEDURE Zwei() BEGIN SELECT 1; SELECT 2; END");
  Query q(connection->database);
  q.SetSQL("CALL Zwei()");
  q.ExecSQL();
  Query& next = Select("SELECT 3 AS v");
  EXPECT_EQ(next.Fields(0).AsString(), "3");
}

TEST_F(DataSetTest, TimesBeyondADayReadAsDays) {
  Query& q = Select("SELECT TIME'36:00:00' AS lang, TIME'-01:30:00' AS negativ");
  EXPECT_DOUBLE_EQ(q.FieldByName("lang").AsDateTime(), 1.5);
  EXPECT_DOUBLE_EQ(q.FieldByName("negativ").AsDateTime(), -0.0625);
}

TEST_F(DataSetTest, ConnectingSendsNoStatementOfItsOwn) {
  // The one statement counted is the question itself.
  Query& q = Select("SHOW SESSION STATUS LIKE 'Questions'");
  EXPECT_EQ(q.Fields(1).AsString(), "1");
}

// ---- unidirectional datasets ----

TEST_F(DataSetTest, UnidirectionalDatasetsCountTheRecordsTheyHaveRead) {
  Query q(connection->database);
  q.Unidirectional = true;
  q.SetSQL("SELECT Firma, Nummer FROM Kunden ORDER BY Nummer");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 1);
  q.First();  // still on the first record
  std::string seen;
  for (; !q.Eof(); q.Next()) {
    seen += q.Fields(0).AsString();
    seen += q.Fields(1).ServerText();
    seen += ";";
  }
  EXPECT_EQ(seen, "Alpha1;Beta2;Gamma3;");
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_TRUE(q.Fields(0).IsNull());  // past the last record nothing is left to read
  try {
    q.First();
    FAIL() << "no error";
  } catch (const DbError& error) {
    EXPECT_STREQ(error.what(), "Operation für eine unidirektionale Datenmenge nicht zulässig");
  }

  q.SetSQL("SELECT Firma FROM Kunden WHERE Nummer < 0");
  q.Open();
  EXPECT_TRUE(q.Eof());
  EXPECT_TRUE(q.IsEmpty());
  q.First();
  EXPECT_TRUE(q.Eof());
}

TEST_F(DataSetTest, UnidirectionalDatasetsHoldTheConnectionUntilTheirLastRecord) {
  db->Execute("CREATE PROCEDURE Drei() BEGIN SELECT Nummer FROM Kunden; SELECT 2; END");
  Query walk(connection->database);
  walk.Unidirectional = true;
  walk.SetSQL("SELECT Nummer FROM Kunden ORDER BY Nummer");
  walk.Open();
  // Another statement is refused while rows are still coming, and the walk goes on.
  try {
    Select("SELECT 1");
    FAIL() << "no error";
  } catch (const DbError& error) {
    EXPECT_STREQ(error.what(), "Commands out of sync; you can't run this command now");
  }
  while (!walk.Eof()) walk.Next();
  EXPECT_EQ(Select("SELECT 4 AS v").Fields(0).AsString(), "4");

  // Rows given up half-way, and the further results of a procedure, are read away.
  for (const char* statement : {"SELECT Nummer FROM Kunden", "CALL Drei()"}) {
    SCOPED_TRACE(statement);
    walk.SetSQL(statement);
    walk.Open();
    EXPECT_EQ(walk.Fields(0).AsString(), "1");
    walk.Close();
    EXPECT_EQ(Select("SELECT 5 AS v").Fields(0).AsString(), "5");
    walk.Open();
    while (!walk.Eof()) walk.Next();
    EXPECT_EQ(walk.RecordCount(), 3);
    EXPECT_EQ(Select("SELECT 6 AS v").Fields(0).AsString(), "6");
  }
}

TEST_F(DataSetTest, ServerErrorsBetweenRowsRaiseFromNextAndCloseTheDataset) {
  // From the second customer on, the subquery finds two rows; the server has sent the
  // first row by then.
  const std::string statement =
      "SELECT Nummer, (SELECT Nr FROM Notizen WHERE Nr < Kunden.Nummer) AS x FROM Kunden";
  Query q(connection->database);
  q.Unidirectional = true;
  q.SetSQL(statement);
  q.Open();
  EXPECT_EQ(q.Fields(0).AsString(), "1");
  try {
    while (!q.Eof()) q.Next();
    FAIL() << "no error";
  } catch (const DbError& error) {
    EXPECT_STREQ(error.what(), "Subquery returns more than 1 row");
  }
  EXPECT_FALSE(q.Active());
  EXPECT_EQ(Select("SELECT 7 AS v").Fields(0).AsString(), "7");

  // Stored rows fail at the opening, with the same message.
  q.Unidirectional = false;
  try {
    q.Open();
    FAIL() << "no error";
  } catch (const DbError& error) {
    EXPECT_STREQ(error.what(), "Subquery returns more than 1 row");
  }
  EXPECT_FALSE(q.Active());
}

TEST_F(DataSetTest, UnidirectionalRowsCannotBeChangedOrStreamed) {
  Table table(connection->database);
  table.TableName = "Kunden";
  table.Unidirectional = true;
  table.Open();
  EXPECT_THROW(table.Edit(), DbError);
  EXPECT_THROW(table.Append(), DbError);
  EXPECT_THROW(table.Delete(), DbError);
  Query q(connection->database);
  q.Unidirectional = true;
  q.SetSQL("SELECT Text FROM Notizen");
  table.Close();
  q.Open();
  std::stringstream stream;
  EXPECT_THROW(q.SaveToStream(stream), DbError);
}

TEST_F(DataSetTest, ClosingTheSessionEndsAUnidirectionalWalk) {
  auto q = std::make_unique<Query>(connection->database);
  q->Unidirectional = true;
  q->SetSQL("SELECT Firma FROM Kunden ORDER BY Nummer");
  q->Open();
  connection->session.SetActive(false);
  EXPECT_THROW(q->Fields(0).AsString(), DbError);
  EXPECT_THROW(q->Next(), DbError);
  // The rows went with the connection, so a dataset that outlives its session is freed
  // without reading from it.
  connection.reset();
  q.reset();
}

TEST_F(DataSetTest, ADamagedResultStreamIsRefusedWithoutHugeAllocations) {
  for (const char* text : {"KestrixResultSet 1\nfields 1\nftString 5 1:a\nrows 1\n99999999999:x\n",
                           // Rows without fields would take no bytes at all.
                           "KestrixResultSet 1\nfields 0\nrows 999999999999\n",
                           "KestrixResultSet 1\nfields 0\nrows 1\n"}) {
    std::stringstream stream(text);
    EXPECT_THROW(LoadResultStream(stream), DbError) << text;
  }
  std::stringstream empty("KestrixResultSet 1\nfields 0\nrows 0\n");
  EXPECT_TRUE(LoadResultStream(empty).Rows.empty());
}

}  // namespace
