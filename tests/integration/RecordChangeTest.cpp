// The record change route "/changerecord" of the real binary against a real MariaDB
// server: when a record is created, how each pair becomes a SET item, the calendar's
// appointment names, how form and query values are decoded, and what a failing
// statement leaves behind.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "integration/support/RunningService.h"
#include "support/TestDatabase.h"

using namespace testing_support;

namespace {

// Every request logs in to client C with the test employee's user name and password in the query,
// so "u" also reaches the record as a pair (see RequestParametersAreFieldPairsToo).
const std::string Login = "m=C&u=anna&p=geheim";
// The answer when no callback name is sent.
const std::string Succeeded = "callback({\"succeed\": true})";
// anna's RecId; not 1, so that an owner written by chance cannot pass for hers.
const std::string AnnaRecId = "7";

using Pairs = std::vector<std::pair<std::string, std::string>>;

// MariaDB tables built once for the whole suite, each for one behaviour: Kunden for column types,
// Termine for the calendar, Belege for a second auto-increment column, Lager for RecId parsing,
// Archiv for a failing UPDATE, Protokoll for parameter names, Einstellungen for a table without
// SynchId.
const std::vector<std::string> Schema = {
    EmployeeTable,
    "INSERT INTO Mitarbeiter (RecId, Nummer, Anmeldename, Passwort, Anmeldung) VALUES "
    "(7, 1, 'anna', 'geheim', true)",
    // Every column but RecId is NULL until written, so that any write shows.
    "CREATE TABLE Kunden (RecId INT AUTO_INCREMENT PRIMARY KEY, SynchId VARCHAR(38), "
    "Name VARCHAR(80), Ort VARCHAR(40), Notiz TEXT, Gesperrt BOOLEAN, Zahlungsziel INT, "
    "Rabatt DOUBLE, Geburtstag DATE, Besuch DATETIME, Wiedervorlage DATETIME(3), Daten BLOB, "
    "LetzterKontakt DATETIME, Betrag DECIMAL(10,2), Menge SMALLINT, Stueck BIGINT, "
    "Uhrzeit TIME) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin",
    // Defaults other than the calendar's, so that the create's own values show.
    "CREATE TABLE Termine (RecId INT AUTO_INCREMENT PRIMARY KEY, `Key` VARCHAR(38), "
    "Betreff VARCHAR(255), Ort VARCHAR(255), Langtext TEXT, Datum DATETIME, EndDatum DATETIME, "
    "ActualStart DATETIME, ActualFinish DATETIME, RecurrenceIndex INT NOT NULL DEFAULT 0, "
    "Optionen INT NOT NULL DEFAULT 0, ColorBasis INT NOT NULL DEFAULT 0, "
    "Status INT NOT NULL DEFAULT 0, Mitarbeiter INT NOT NULL DEFAULT 0, SynchId VARCHAR(38)) "
    "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin",
    // Any UPDATE of a row whose subject is (or becomes) "verboten" fails.
    "CREATE TRIGGER TermineVerboten BEFORE UPDATE ON Termine FOR EACH ROW "
    "IF NEW.Betreff = 'verboten' THEN "
    "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Betreff verboten'; END IF",
    "CREATE TABLE Belege (RecId INT PRIMARY KEY, Laufnummer INT AUTO_INCREMENT UNIQUE, "
    "Text VARCHAR(40)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin",
    "INSERT INTO Belege (RecId, Text) VALUES (1, 'alt')",
    "CREATE TABLE Lager (RecId INT AUTO_INCREMENT PRIMARY KEY, SynchId VARCHAR(38), "
    "Bestand INT) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin",
    "INSERT INTO Lager (RecId, Bestand) VALUES (5, 0), (10, 0)",
    // Every UPDATE fails: a request that runs one cannot pass unnoticed.
    "CREATE TABLE Archiv (RecId INT AUTO_INCREMENT PRIMARY KEY, SynchId VARCHAR(38), "
    "Text VARCHAR(40)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin",
    "CREATE TRIGGER ArchivGeschuetzt BEFORE UPDATE ON Archiv FOR EACH ROW "
    "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Archiv ist schreibgeschuetzt'",
    "INSERT INTO Archiv (Text) VALUES ('erster Eintrag')",
    // Columns named like the request's own parameters.
    "CREATE TABLE Protokoll (RecId INT AUTO_INCREMENT PRIMARY KEY, SynchId VARCHAR(38), "
    "tableName VARCHAR(40), createnew VARCHAR(10), callback VARCHAR(40), u VARCHAR(40)) "
    "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin",
    "CREATE TABLE Einstellungen (RecId INT AUTO_INCREMENT PRIMARY KEY, Optionsname VARCHAR(40))",
};

// A new record's SynchId: a GUID in braces, upper-case hexadecimal digits.
const std::regex GuidText("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");

// One database and one running service with the single client C, shared by every test; each test
// makes its own rows, so tests can run after one another on the same tables.
class RecordChangeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The service is started only after the database holds the whole schema.
    database = std::make_unique<TestDatabase>(Schema);
    service = std::make_unique<RunningService>();
    ASSERT_TRUE(service->Start(database->ClientKey("C")));
  }
  // The service is stopped before its database is dropped.
  static void TearDownTestSuite() {
    service.reset();
    database.reset();
  }

  // Pairs as a form body or query text, names and values percent-encoded.
  static std::string Encoded(const Pairs& pairs) {
    // Pairs joined with "&" in their order; no pairs give an empty text, which ChangeRaw reads as
    // "no body".
    std::string text;
    for (const auto& [name, value] : pairs) {
      if (!text.empty()) text += "&";
      text += UrlEncode(name) + "=" + UrlEncode(value);
    }
    return text;
  }

  // "/changerecord" with the login and more query text; a form body is POSTed, without
  // one the request is a GET. Both texts go out as given.
  static HttpAnswer ChangeRaw(const std::string& body, const std::string& query = "") {
    // The login comes first, and the extra query text is appended after it.
    std::string target = "/changerecord?" + Login;
    if (!query.empty()) target += "&" + query;
    // An empty body is sent as a GET, so a form with no pairs never becomes a POST.
    if (body.empty()) return service->Get(target);
    return CurlRequest("POST", service->Url(target),
                       {"Content-Type: application/x-www-form-urlencoded"}, body);
  }
  // Form pairs go into the body and query pairs into the query, both encoded once; ChangeRaw is
  // for texts that must reach the server as written.
  static HttpAnswer Change(const Pairs& form, const Pairs& query = {}) {
    return ChangeRaw(Encoded(form), Encoded(query));
  }

  static void ExpectSucceeded(const HttpAnswer& answer) {
    // The body goes to the output when the status differs, as it then holds the server's message.
    EXPECT_EQ(answer.Status, 200) << answer.Body;
    // Exactly "application/json", with no charset appended.
    EXPECT_EQ(answer.Header("content-type"), "application/json");
    EXPECT_EQ(answer.Body, Succeeded);
  }
  static void ExpectFailed(const HttpAnswer& answer, const std::string& message) {
    EXPECT_EQ(answer.Status, 500);
    EXPECT_EQ(answer.Header("content-type"), "text/plain; charset=ISO-8859-1");
    // The body must equal the database server's message exactly.
    EXPECT_EQ(answer.Body, message);
  }

  // A cell as the server writes it ("NULL" for none; "" when no row matches).
  static std::string Cell(const std::string& table, const std::string& column,
                          const std::string& where) {
    // CAST makes every type comparable as text, and COALESCE turns NULL into "NULL". Column and
    // condition are spliced in as they stand, so a caller may pass an expression such as
    // HEX(Daten).
    return database->Scalar("SELECT COALESCE(CAST(" + column + " AS CHAR), 'NULL') FROM " + table +
                            " WHERE " + where);
  }
  static std::string Cell(const std::string& table, const std::string& column, int recId) {
    return Cell(table, column, "RecId = " + std::to_string(recId));
  }
  static int Count(const std::string& table, const std::string& where = "true") {
    // "where" defaults to "true", counting every row.
    return std::stoi(database->Scalar("SELECT COUNT(*) FROM " + table + " WHERE " + where));
  }
  static int Newest(const std::string& table) {
    // The highest RecId, which is the row made last, as RecId is AUTO_INCREMENT in each table it
    // is used with.
    return std::stoi(database->Scalar("SELECT MAX(RecId) FROM " + table));
  }

  // A customer of the test's own, named "neu" and empty otherwise.
  static int NewCustomer() {
    // Each case gets a fresh row, so values written by one case cannot pass for another's.
    database->Execute("INSERT INTO Kunden (Name) VALUES ('neu')");
    return Newest("Kunden");
  }
  // An appointment with the given key; its RecId.
  static int NewAppointment(const std::string& key, int recurrenceIndex = -1,
                            const std::string& subject = "alt") {
    // Key and subject are placed inside apostrophes as they stand and must not contain one. The
    // default RecurrenceIndex of -1 is the value for which start and end are copied to the actual
    // times.
    database->Execute("INSERT INTO Termine (`Key`, Betreff, RecurrenceIndex) VALUES ('" + key +
                      "', '" + subject + "', " + std::to_string(recurrenceIndex) + ")");
    return Newest("Termine");
  }
  static std::string AppointmentCell(const std::string& key, const std::string& column) {
    return Cell("Termine", column, "`Key` = '" + key + "'");
  }
  static Pairs CustomerPairs(int recId, const Pairs& more) {
    // Table and RecId come first, so a later pair of the same name wins over them.
    Pairs pairs{{"tableName", "Kunden"}, {"RecId", std::to_string(recId)}};
    pairs.insert(pairs.end(), more.begin(), more.end());
    return pairs;
  }
  // The pairs that address an existing appointment by its key ("RecId" 0 asks for no
  // new one).
  static Pairs AppointmentPairs(const std::string& key, const Pairs& more) {
    // An "id" pair is always sent, as the calendar's records are addressed by it.
    Pairs pairs{{"tableName", "Termine"}, {"RecId", "0"}, {"id", key}};
    pairs.insert(pairs.end(), more.begin(), more.end());
    return pairs;
  }

  // Shared by every test of the suite and released in TearDownTestSuite.
  inline static std::unique_ptr<TestDatabase> database;
  inline static std::unique_ptr<RunningService> service;
};

// ---- the answer ----

TEST_F(RecordChangeTest, AnswersTheSucceededCallbackAsJsonWithoutCharset) {
  const int recId = NewCustomer();
  // A raw request, so that the exact header lines can be checked, not just parsed values.
  RawAnswer answer = SplitAnswer(service->Raw(
      "GET",
      "/changerecord?" + Login + "&tableName=Kunden&RecId=" + std::to_string(recId) + "&Ort=Bonn",
      "Host: localhost\r\n"));
  EXPECT_EQ(answer.Head.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_TRUE(answer.HasLine("Content-Type: application/json")) << answer.Head;
  // Content-Length matches the callback text's length.
  EXPECT_TRUE(answer.HasLine("Content-Length: " + std::to_string(Succeeded.size()))) << answer.Head;
  EXPECT_EQ(answer.Body, Succeeded);
  EXPECT_EQ(Cell("Kunden", "Ort", recId), "Bonn");

  // The client's callback name; a create does not tell the new RecId either.
  HttpAnswer named = Change({{"tableName", "Kunden"}, {"callback", "cb"}});
  // No RecId and no id, so the request creates a customer and answers with the callback named in
  // the request.
  EXPECT_EQ(named.Status, 200);
  EXPECT_EQ(named.Header("content-type"), "application/json");
  EXPECT_EQ(named.Body, "cb({\"succeed\": true})");
}

// ---- the table name ----

TEST_F(RecordChangeTest, WithoutATableNameNothingIsWritten) {
  const int customers = Count("Kunden");
  // The table name is missing, empty, or made only of semicolons, blanks and line feeds, which are
  // all stripped and leave nothing.
  for (const std::optional<std::string>& table :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>(";"), std::optional<std::string>(" "),
        std::optional<std::string>("\n"), std::optional<std::string>("; \n;  \n")}) {
    SCOPED_TRACE(table ? "\"" + *table + "\"" : "missing");
    // Without the table name these would create a record and write its name.
    Pairs form{{"createnew", "yes"}, {"Name", "ohne Tabelle"}};
    if (table) form.push_back({"tableName", *table});
    // Each still answers with success, although nothing is written.
    ExpectSucceeded(Change(form));
  }
  EXPECT_EQ(Count("Kunden"), customers);
  EXPECT_EQ(Count("Kunden", "Name = 'ohne Tabelle'"), 0);
}

TEST_F(RecordChangeTest, TableNameLosesOnlySemicolonsLineFeedsAndBlanks) {
  const int recId = NewCustomer();
  // Removing the semicolon, the blanks and the line feed leaves "Kunden".
  ExpectSucceeded(Change({{"tableName", " Kun;de n\n"},
                          {"RecId", std::to_string(recId)},
                          {"Ort", "zusammengesetzt"}}));
  EXPECT_EQ(Cell("Kunden", "Ort", recId), "zusammengesetzt");

  // A comment sign stays in the name and cuts the UPDATE short.
  HttpAnswer answer = Change(
      {{"tableName", "Kunden#"}, {"RecId", std::to_string(recId)}, {"Ort", "auskommentiert"}});
  // The comment sign stays in the statement, so the server reports a syntax error and the row
  // keeps its earlier value.
  EXPECT_EQ(answer.Status, 500);
  EXPECT_NE(answer.Body.find("SQL syntax"), std::string::npos) << answer.Body;
  EXPECT_EQ(Cell("Kunden", "Ort", recId), "zusammengesetzt");

  // Carriage return and TAB stay too: the name is no name.
  for (const char* table : {"\r", "\t"}) {
    // These characters are not stripped, so the name stays a single carriage return or TAB and the
    // statement fails.
    answer = Change({{"tableName", table}});
    EXPECT_EQ(answer.Status, 500);
    EXPECT_NE(answer.Body.find("SQL syntax"), std::string::npos) << answer.Body;
  }
}

// ---- creating records ----

TEST_F(RecordChangeTest, WhenARecordIsCreated) {
  // A key that exists, for the cases that address an appointment by its id.
  NewAppointment("{VORHANDEN}");
  struct Case {
    const char* Table;
    std::optional<std::string> RecId;
    std::optional<std::string> Id;
    std::optional<std::string> CreateNew;
    bool Creates;
  };
  const std::optional<std::string> none;
  const Case cases[] = {
      // "RecId" is compared with "0" as text: whatever sorts before it asks for a record.
      {"Kunden", none, none, none, true},
      {"Kunden", "", none, none, true},
      {"Kunden", "-1", none, none, true},
      {"Kunden", "+5", none, none, true},
      {"Kunden", " 5", none, none, true},
      {"Kunden", ".5", none, none, true},
      {"Kunden", "$A", none, none, true},
      {"Kunden", "0", none, none, false},
      {"Kunden", "00", none, none, false},
      {"Kunden", "12", none, none, false},
      {"Kunden", "abc", none, none, false},
      {"Kunden", "12", none, "yes", true},
      {"Kunden", "12", none, "YES", false},
      {"Kunden", "12", none, "true", false},
      {"Kunden", "12", none, "", false},
      {"Kunden", "0", "", none, false},
      // An appointment is addressed by its key: none asks for a new one.
      {"Termine", "0", "", none, true},
      {"Termine", "0", none, none, true},
      {"Termine", "0", "{VORHANDEN}", none, false},
      {"Termine", "0", "{GIBT-ES-NICHT}", none, false},
      {"Termine", none, "{VORHANDEN}", none, true},
      {"Termine", "12", "{VORHANDEN}", "yes", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Table) + " RecId=" + c.RecId.value_or("(missing)") + " id=" +
                 c.Id.value_or("(missing)") + " createnew=" + c.CreateNew.value_or("(missing)"));
    Pairs form{{"tableName", c.Table}};
    if (c.RecId) form.push_back({"RecId", *c.RecId});
    if (c.Id) form.push_back({"id", *c.Id});
    if (c.CreateNew) form.push_back({"createnew", *c.CreateNew});
    // The row count and the highest RecId are taken before each case, so a create shows as exactly
    // one more row with a higher RecId.
    const int before = Count(c.Table);
    const int newest = Newest(c.Table);
    ExpectSucceeded(Change(form));
    EXPECT_EQ(Count(c.Table), before + (c.Creates ? 1 : 0));
    if (c.Creates) {
      EXPECT_GT(Newest(c.Table), newest);
      // Every new record gets a SynchId in the GUID form that GuidText matches.
      const std::string synchId = Cell(c.Table, "SynchId", Newest(c.Table));
      EXPECT_TRUE(std::regex_match(synchId, GuidText)) << synchId;
    }
  }
  // No case changed the existing appointment.
  EXPECT_EQ(AppointmentCell("{VORHANDEN}", "Betreff"), "alt");
}

TEST_F(RecordChangeTest, NewAppointmentWithoutPairsGetsTheCalendarDefaults) {
  const int before = Count("Termine");
  ExpectSucceeded(Change({{"tableName", "Termine"}}));
  // No pairs at all, so the only row written is the create's.
  ASSERT_EQ(Count("Termine"), before + 1);
  const int recId = Newest("Termine");
  // The new appointment's key is a GUID too, and the same text as its SynchId.
  const std::string key = Cell("Termine", "`Key`", recId);
  EXPECT_TRUE(std::regex_match(key, GuidText)) << key;
  EXPECT_EQ(Cell("Termine", "SynchId", recId), key);
  // The schema's defaults for these columns are all 0, so these values come from the create
  // itself.
  EXPECT_EQ(Cell("Termine", "RecurrenceIndex", recId), "-1");
  EXPECT_EQ(Cell("Termine", "Optionen", recId), "2");
  EXPECT_EQ(Cell("Termine", "ColorBasis", recId), "536870912");
  EXPECT_EQ(Cell("Termine", "Status", recId), "2");
  // No field UPDATE, and so no copy of the (empty) times either.
  EXPECT_EQ(Cell("Termine", "Mitarbeiter", recId), "0");
  EXPECT_EQ(Cell("Termine", "Betreff", recId), "NULL");
  EXPECT_EQ(Cell("Termine", "ActualStart", recId), "NULL");
}

TEST_F(RecordChangeTest, CreateFollowedByPairsWritesTheNewRow) {
  const int customers = Count("Kunden");
  // No RecId, so a customer is created, and the pairs then update that same new row.
  ExpectSucceeded(Change({{"tableName", "Kunden"}, {"Name", "Neukunde"}, {"Ort", "Neustadt"}}));
  ASSERT_EQ(Count("Kunden"), customers + 1);
  const int recId = Newest("Kunden");
  EXPECT_EQ(Cell("Kunden", "Name", recId), "Neukunde");
  EXPECT_EQ(Cell("Kunden", "Ort", recId), "Neustadt");
  // Only the one new row got the Ort, so the update did not touch any other.
  EXPECT_EQ(Count("Kunden", "Ort = 'Neustadt'"), 1);

  // The new appointment's key replaces the one sent: the named appointment stays as it was.
  NewAppointment("{BENANNT}");
  const int appointments = Count("Termine");
  // The id names an existing appointment, but with no RecId a new one is made, with a fresh key.
  ExpectSucceeded(Change({{"tableName", "Termine"},
                          {"id", "{BENANNT}"},
                          {"subject", "Erstbesuch"},
                          {"start", "2024-06-03T14:00:00Z"},
                          {"end", "2024-06-03T15:00:00Z"}}));
  ASSERT_EQ(Count("Termine"), appointments + 1);
  const int appointment = Newest("Termine");
  EXPECT_EQ(Cell("Termine", "Betreff", appointment), "Erstbesuch");
  EXPECT_EQ(Cell("Termine", "Datum", appointment), "2024-06-03 14:00:00");
  EXPECT_EQ(Cell("Termine", "EndDatum", appointment), "2024-06-03 15:00:00");
  // The times are copied to the actual start and finish because a new appointment's
  // RecurrenceIndex is -1.
  EXPECT_EQ(Cell("Termine", "ActualStart", appointment), "2024-06-03 14:00:00");
  EXPECT_EQ(Cell("Termine", "ActualFinish", appointment), "2024-06-03 15:00:00");
  EXPECT_EQ(Cell("Termine", "RecurrenceIndex", appointment), "-1");
  EXPECT_EQ(Cell("Termine", "`Key`", appointment), Cell("Termine", "SynchId", appointment));
  // The appointment named by id keeps its subject and date.
  EXPECT_EQ(AppointmentCell("{BENANNT}", "Betreff"), "alt");
  EXPECT_EQ(AppointmentCell("{BENANNT}", "Datum"), "NULL");
}

// ---- SET items ----

TEST_F(RecordChangeTest, SetItemsFollowTheColumnType) {
  struct Case {
    const char* Column;
    const char* Value;
    const char* Stored;
  };
  // One value per case for one column: BOOLEAN takes 1 for "true" in any case or "1", and 0 for
  // anything else, including "yes" and "2".
  const Case cases[] = {
      {"Gesperrt", "TRUE", "1"},
      {"Gesperrt", "true", "1"},
      {"Gesperrt", "1", "1"},
      {"Gesperrt", "yes", "0"},
      {"Gesperrt", "0", "0"},
      {"Gesperrt", "", "0"},
      {"Gesperrt", "2", "0"},
      {"gesperrt", "True", "1"},  // the column's name in another case
      {"Zahlungsziel", "14", "14"},
      {"Zahlungsziel", "-3", "-3"},
      {"Zahlungsziel", " 7", "7"},
      {"Zahlungsziel", "7 ", "-1"},
      {"Zahlungsziel", "abc", "-1"},
      {"Zahlungsziel", "", "-1"},
      {"Zahlungsziel", "0x10", "16"},
      {"Zahlungsziel", "$10", "16"},
      {"Zahlungsziel", "2147483648", "-1"},
      {"Rabatt", "1.5", "1.5"},
      {"Rabatt", "2,5", "2.5"},
      {"Rabatt", "-0.25", "-0.25"},
      {"Rabatt", "abc", "0"},
      {"Rabatt", "", "0"},
      {"Geburtstag", "2024-03-02", "2024-03-02"},
      {"Geburtstag", "Sat, 02 Mar 2024 10:30:00 GMT", "2024-03-02"},
      {"Geburtstag", "gestern", "1899-12-30"},
      {"Besuch", "2024-03-02T10:30:00Z", "2024-03-02 10:30:00"},
      {"Besuch", "Sat, 02 Mar 2024 10:30:15 +0100", "2024-03-02 10:30:15"},
      {"Besuch", "Sunday, 03-Mar-24 08:05:00 GMT", "2024-03-03 08:05:00"},
      {"Besuch", "2024-03-02", "2024-03-02 00:00:00"},
      {"Besuch", "2024-03-02T10:30", "1899-12-30 00:00:00"},
      {"Besuch", "irgendwann", "1899-12-30 00:00:00"},
      {"Wiedervorlage", "2024-03-02T10:30:15.25Z", "2024-03-02 10:30:15.250"},
      {"Wiedervorlage", "2024-03-02T10:30:15.005-01:00", "2024-03-02 10:30:15.005"},
      // A backslash before the apostrophe keeps it from quoting the form.
      {"Name", "Peter\\'s Caf\xC3\xA9", "Peter's Caf\xC3\xA9"},
      {"Name",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xF0\x9F\x98\x80",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xF0\x9F\x98\x80"},
      {"Name", "C:\\Daten\\", "C:\\Daten\\"},
      {"Name", "", ""},
      {"Notiz", "Zeile 1\r\nZeile 2\t\xC3\xA4", "Zeile 1\r\nZeile 2\t\xC3\xA4"},
      {"Daten", "Bytes \xC3\xA4\xC3\xB6", "Bytes \xC3\xA4\xC3\xB6"},
  };
  for (const Case& c : cases) {
    // The trace shows the column and value of a failing case.
    SCOPED_TRACE(std::string(c.Column) + " = \"" + c.Value + "\"");
    const int recId = NewCustomer();
    // A new customer per case, so no case sees what an earlier one wrote.
    ExpectSucceeded(Change(CustomerPairs(recId, {{c.Column, c.Value}})));
    EXPECT_EQ(Cell("Kunden", c.Column, recId), c.Stored);
  }
}

TEST_F(RecordChangeTest, BlobGetsTheValueBytes) {
  const int recId = NewCustomer();
  // The pair's value is an "A" followed by two more bytes.
  ExpectSucceeded(Change(CustomerPairs(recId, {{"Daten", "A\xC3\xA4"}})));
  // HEX shows the bytes as stored: 41 is the "A", and C3A4 are the two bytes that follow it,
  // unchanged.
  EXPECT_EQ(Cell("Kunden", "HEX(Daten)", recId), "41C3A4");
}

TEST_F(RecordChangeTest, PairsNamingNoWritableColumnAreIgnored) {
  const int recId = NewCustomer();
  // A known value beforehand, so any write to LetzterKontakt would show.
  database->Execute("UPDATE Kunden SET LetzterKontakt = '2020-01-01 12:00:00' WHERE RecId = " +
                    std::to_string(recId));
  // Each pair here names no column at all, or RecId in any case, LetzterKontakt in any case, or a
  // DECIMAL, SMALLINT, BIGINT or TIME column; none of these is written.
  ExpectSucceeded(Change(CustomerPairs(recId, {{"Unbekannt", "x"},
                                               {"", "ohne Namen"},
                                               {"RecId", "999999"},
                                               {"recid", "999998"},
                                               {"LetzterKontakt", "2024-01-01"},
                                               {"letzterkontakt", "2024-01-01"},
                                               {"LETZTERKONTAKT", "2024-01-01"},
                                               {"Betrag", "1.5"},
                                               {"Menge", "3"},
                                               {"Stueck", "4"},
                                               {"Uhrzeit", "10:00"},
                                               {"Ort", "geschrieben"}})));
  // The one writable pair went through: the UPDATE ran without the others.
  EXPECT_EQ(Cell("Kunden", "Ort", recId), "geschrieben");
  // Neither spelling of RecId moved the row or made another.
  EXPECT_EQ(Count("Kunden", "RecId >= 999998"), 0);
  EXPECT_EQ(Cell("Kunden", "LetzterKontakt", recId), "2020-01-01 12:00:00");
  // These stay NULL as in every new customer, so none of these column types got a SET item.
  for (const char* column : {"Betrag", "Menge", "Stueck", "Uhrzeit"}) {
    EXPECT_EQ(Cell("Kunden", column, recId), "NULL") << column;
  }

  // An auto-increment column other than RecId is read-only as well.
  const std::string number = Cell("Belege", "Laufnummer", 1);
  // Laufnummer is AUTO_INCREMENT but not RecId; its value stays while Text is written.
  ExpectSucceeded(
      Change({{"tableName", "Belege"}, {"RecId", "1"}, {"Laufnummer", "99"}, {"Text", "neu"}}));
  EXPECT_EQ(Cell("Belege", "Text", 1), "neu");
  EXPECT_EQ(Cell("Belege", "Laufnummer", 1), number);
}

TEST_F(RecordChangeTest, WithoutWritablePairsNoUpdateRuns) {
  // Any UPDATE of this row fails, so a success means none ran; the pair "RecId" names
  // no writable column either.
  ExpectSucceeded(Change({}, {{"tableName", "Archiv"}, {"RecId", "1"}}));
  ExpectSucceeded(Change({{"tableName", "Archiv"}, {"RecId", "1"}, {"Unbekannt", "x"}}));
  // A writable column makes the UPDATE run, and the trigger's message comes back with status 500.
  ExpectFailed(Change({{"tableName", "Archiv"}, {"RecId", "1"}, {"Text", "x"}}),
               "Archiv ist schreibgeschuetzt");
  EXPECT_EQ(Cell("Archiv", "Text", 1), "erster Eintrag");

  // For an appointment neither the field UPDATE nor the copy of the times runs.
  NewAppointment("{GESPERRT}", -1, "verboten");
  ExpectSucceeded(Change(AppointmentPairs("{GESPERRT}", {})));
  // "Calendar" is not the calendar's exact name and names no column, so no UPDATE runs.
  ExpectSucceeded(Change(AppointmentPairs("{GESPERRT}", {{"Calendar", "global"}})));
  // "location" is written to Ort, so the UPDATE runs; the trigger fails because the row's subject
  // is still "verboten".
  ExpectFailed(Change(AppointmentPairs("{GESPERRT}", {{"location", "x"}})), "Betreff verboten");
}

TEST_F(RecordChangeTest, RequestParametersAreFieldPairsToo) {
  const int before = Count("Protokoll");
  // The parameters themselves are written to columns that carry their names.
  HttpAnswer answer =
      Change({{"tableName", "Protokoll"}, {"createnew", "yes"}, {"callback", "cb"}});
  // "callback" is still read as the callback name too.
  EXPECT_EQ(answer.Body, "cb({\"succeed\": true})");
  ASSERT_EQ(Count("Protokoll"), before + 1);
  const int recId = Newest("Protokoll");
  EXPECT_EQ(Cell("Protokoll", "tableName", recId), "Protokoll");
  EXPECT_EQ(Cell("Protokoll", "createnew", recId), "yes");
  EXPECT_EQ(Cell("Protokoll", "callback", recId), "cb");
  EXPECT_EQ(Cell("Protokoll", "u", recId), "anna");  // from the login in the query string
}

// ---- decoding ----

TEST_F(RecordChangeTest, FormValuesAreDecodedTwiceQueryValuesOnce) {
  // Each case gives either a form body or query text; the table and RecId go into whichever one
  // carries the pair.
  struct Case {
    const char* Name;
    std::string Body;
    std::string Query;
    const char* Column;
    const char* Stored;
  };
  const Case cases[] = {
      {"form escape", "Name=50%2541", "", "Name", "50A"},
      {"query escape", "", "Name=50%2541", "Name", "50%41"},
      {"form plus", "Ort=a%2Bb", "", "Ort", "a b"},
      {"query plus", "", "Ort=a%2Bb", "Ort", "a+b"},
      {"form plus encoded twice", "Ort=a%252Bb", "", "Ort", "a+b"},
      {"form umlaut", "Ort=K%C3%B6ln", "", "Ort", "K\xC3\xB6ln"},
      {"query umlaut", "", "Ort=K%C3%B6ln", "Ort", "K\xC3\xB6ln"},
      // Apostrophes around a stretch keep an "&" inside a value and go themselves.
      {"form quoted stretch", "Name=%27A%26B%27", "", "Name", "A&B"},
      {"query apostrophe", "", "Name=O%27Brien", "Name", "O'Brien"},
  };
  // A fresh customer per case, so no case sees what an earlier one wrote.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const int recId = NewCustomer();
    const std::string address = "tableName=Kunden&RecId=" + std::to_string(recId);
    // With a form body the address goes into it and the query holds only the case's own text;
    // otherwise the address leads the query.
    const std::string body = c.Body.empty() ? "" : address + "&" + c.Body;
    const std::string query = c.Body.empty() ? address + "&" + c.Query : c.Query;
    ExpectSucceeded(ChangeRaw(body, query));
    EXPECT_EQ(Cell("Kunden", c.Column, recId), c.Stored);
  }
}

TEST_F(RecordChangeTest, UnclosedApostropheInTheFormSwallowsTheRestOfIt) {
  const int recId = NewCustomer();
  // The table and record still come from the request's parameters, the query's pairs
  // still count.
  ExpectSucceeded(ChangeRaw("tableName=Kunden&RecId=" + std::to_string(recId) +
                                "&Name=O%27Brien&Ort=Bonn&Zahlungsziel=30",
                            "Rabatt=1.5"));
  EXPECT_EQ(Cell("Kunden", "Name", recId), "neu");
  EXPECT_EQ(Cell("Kunden", "Ort", recId), "NULL");
  EXPECT_EQ(Cell("Kunden", "Zahlungsziel", recId), "NULL");
  // The query's pair is written on its own.
  EXPECT_EQ(Cell("Kunden", "Rabatt", recId), "1.5");
}

TEST_F(RecordChangeTest, AColumnNamedTwiceTakesTheLaterValue) {
  struct Case {
    const char* Name;
    std::string Body;
    std::string Query;
  };
  // The later of two pairs naming the same column wins, whether both are in the form, both in the
  // query, the query comes after the form, or the names differ in case.
  const Case cases[] = {
      {"twice in the form", "Ort=erst&Ort=zweit", ""},
      {"twice in the query", "", "Ort=erst&Ort=zweit"},
      {"form, then query", "Ort=erst", "Ort=zweit"},
      {"in two cases", "ort=erst&ORT=zweit", ""},
  };
  // A fresh customer per case, so "zweit" can only come from this request.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const int recId = NewCustomer();
    const std::string address = "tableName=Kunden&RecId=" + std::to_string(recId);
    const std::string body = c.Body.empty() ? "" : address + "&" + c.Body;
    const std::string query = c.Body.empty() ? address + "&" + c.Query : c.Query;
    ExpectSucceeded(ChangeRaw(body, query));
    EXPECT_EQ(Cell("Kunden", "Ort", recId), "zweit");
  }
}

// ---- the record addressed ----

TEST_F(RecordChangeTest, RecIdIsReadAsAnInteger) {
  struct Case {
    const char* RecId;
    const char* Changed;  // the RecIds of the rows written
  };
  // RecId is parsed as an integer: "0xA" is read as hexadecimal 10 and "x5" as 5. Trailing blanks,
  // decimals or letters match no row, and "99" is no row of Lager.
  const Case cases[] = {
      {"5", "5"}, {"10", "10"}, {"0xA", "10"}, {"x5", "5"}, {"abc", ""},
      {"5 ", ""}, {"1.0", ""},  {"5x", ""},    {"99", ""},
  };
  // None of these values sorts before "0", so no case may create a row.
  const int rows = Count("Lager");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("RecId \"") + c.RecId + "\"");
    // Every stock level is cleared first, so the query below lists only the rows this request
    // wrote.
    database->Execute("UPDATE Lager SET Bestand = 0");
    ExpectSucceeded(Change({{"tableName", "Lager"}, {"RecId", c.RecId}, {"Bestand", "1"}}));
    // The RecIds of the written rows, in order and comma-separated; an empty text means no row was
    // written.
    EXPECT_EQ(database->Scalar("SELECT COALESCE(GROUP_CONCAT(RecId ORDER BY RecId), '') FROM "
                               "Lager WHERE Bestand <> 0"),
              c.Changed);
  }
  EXPECT_EQ(Count("Lager"), rows);
}

// ---- appointments ----

TEST_F(RecordChangeTest, AppointmentNamesStandForTheirColumns) {
  // The appointment's RecurrenceIndex is -1, so start and end are also copied to the actual times.
  NewAppointment("{NAMEN}");
  // The end time is in RFC 1123 form, as the calendar's names accept the same date forms as any
  // DATETIME column.
  ExpectSucceeded(Change(AppointmentPairs("{NAMEN}", {{"start", "2024-05-06T09:00:00Z"},
                                                      {"end", "Mon, 06 May 2024 10:30:00 GMT"},
                                                      {"subject", "Key-Account: Angebot"},
                                                      {"location", "Raum 2"},
                                                      {"description", "Agenda\r\n1. Preise"},
                                                      {"calendar", "global"}})));
  EXPECT_EQ(AppointmentCell("{NAMEN}", "Datum"), "2024-05-06 09:00:00");
  EXPECT_EQ(AppointmentCell("{NAMEN}", "EndDatum"), "2024-05-06 10:30:00");
  EXPECT_EQ(AppointmentCell("{NAMEN}", "ActualStart"), "2024-05-06 09:00:00");
  EXPECT_EQ(AppointmentCell("{NAMEN}", "ActualFinish"), "2024-05-06 10:30:00");
  EXPECT_EQ(AppointmentCell("{NAMEN}", "Betreff"), "Key-Account: Angebot");
  EXPECT_EQ(AppointmentCell("{NAMEN}", "Ort"), "Raum 2");
  EXPECT_EQ(AppointmentCell("{NAMEN}", "Langtext"), "Agenda\r\n1. Preise");
  // "calendar" = "global" sets the owner to -1.
  EXPECT_EQ(AppointmentCell("{NAMEN}", "Mitarbeiter"), "-1");
  // Addressed by its key, so no second appointment was made.
  EXPECT_EQ(Count("Termine", "`Key` = '{NAMEN}'"), 1);
}

TEST_F(RecordChangeTest, CalendarSaysEveryonesOrTheEmployeesOwn) {
  struct Case {
    const char* Name;
    const char* Value;
    std::string Owner;
  };
  // Only the exact value "global" means -1; any other value of "calendar" writes the test
  // employee's RecId.
  const Case cases[] = {
      {"calendar", "global", "-1"},
      {"calendar", "privat", AnnaRecId},
      {"calendar", "", AnnaRecId},
      {"calendar", "Global", AnnaRecId},
      {"calendar", "-1", AnnaRecId},
      {"calendar", "12", AnnaRecId},
      // Only the calendar's exact name is mapped; there is no such column.
      {"Calendar", "global", "0"},
      {"CALENDAR", "12", "0"},
  };
  NewAppointment("{KALENDER}");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + "=" + c.Value);
    // The owner is reset to 0 before each case, so "0" afterwards shows that nothing was written.
    database->Execute("UPDATE Termine SET Mitarbeiter = 0 WHERE `Key` = '{KALENDER}'");
    ExpectSucceeded(Change(AppointmentPairs("{KALENDER}", {{c.Name, c.Value}})));
    EXPECT_EQ(AppointmentCell("{KALENDER}", "Mitarbeiter"), c.Owner);
  }
}

TEST_F(RecordChangeTest, AppointmentNamesAreCaseSensitive) {
  NewAppointment("{GROSS}");
  // "Subject" and "Start" are not the calendar's names and name no column either, so they are
  // dropped.
  ExpectSucceeded(Change(AppointmentPairs(
      "{GROSS}", {{"Subject", "nicht"}, {"Start", "2024-01-01T08:00:00Z"}, {"ort", "klein"}})));
  EXPECT_EQ(AppointmentCell("{GROSS}", "Betreff"), "alt");
  EXPECT_EQ(AppointmentCell("{GROSS}", "Datum"), "NULL");
  // A column's own name is matched without regard to case, as for any table.
  EXPECT_EQ(AppointmentCell("{GROSS}", "Ort"), "klein");
}

TEST_F(RecordChangeTest, OnlyTheExactTableNameIsTheCalendar) {
  // "termine" opens the same table, but as any other: addressed by RecId, no calendar
  // names, no copy of the times, no new record for a missing key.
  const int recId = NewAppointment("{KLEIN}");
  const int appointments = Count("Termine");
  // The lower-case table name is a plain table: the calendar's names do not apply and the RecId
  // addresses the row.
  ExpectSucceeded(Change({{"tableName", "termine"},
                          {"RecId", std::to_string(recId)},
                          {"subject", "nicht"},
                          {"Datum", "2024-02-01T08:00:00Z"},
                          {"Ort", "per RecId"}}));
  EXPECT_EQ(Count("Termine"), appointments);
  EXPECT_EQ(Cell("Termine", "Betreff", recId), "alt");
  EXPECT_EQ(Cell("Termine", "Ort", recId), "per RecId");
  EXPECT_EQ(Cell("Termine", "Datum", recId), "2024-02-01 08:00:00");
  EXPECT_EQ(Cell("Termine", "ActualStart", recId), "NULL");
}

TEST_F(RecordChangeTest, ActualTimesFollowOnlyForRecurrenceIndexBelowZero) {
  struct Case {
    int RecurrenceIndex;
    Pairs More;
    bool Copied;
  };
  // The copy to ActualStart and ActualFinish depends on the row's RecurrenceIndex being below zero
  // after the field UPDATE.
  const Case cases[] = {
      {-1, {}, true},
      {-5, {}, true},
      {0, {}, false},
      {3, {}, false},
      // The copy sees what the field UPDATE wrote.
      {-1, {{"RecurrenceIndex", "2"}}, false},
      {0, {{"RecurrenceIndex", "-1"}}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own key, so no case sees an earlier case's row.
    const std::string key = "{SERIE-" + std::to_string(++n) + "}";
    SCOPED_TRACE(key + " RecurrenceIndex " + std::to_string(c.RecurrenceIndex));
    NewAppointment(key, c.RecurrenceIndex);
    Pairs pairs{{"start", "2024-07-01T08:00:00Z"}, {"end", "2024-07-01T09:15:00Z"}};
    pairs.insert(pairs.end(), c.More.begin(), c.More.end());
    ExpectSucceeded(Change(AppointmentPairs(key, pairs)));
    // Datum and EndDatum are always written; only the actual times depend on the case.
    EXPECT_EQ(AppointmentCell(key, "Datum"), "2024-07-01 08:00:00");
    EXPECT_EQ(AppointmentCell(key, "EndDatum"), "2024-07-01 09:15:00");
    EXPECT_EQ(AppointmentCell(key, "ActualStart"), c.Copied ? "2024-07-01 08:00:00" : "NULL");
    EXPECT_EQ(AppointmentCell(key, "ActualFinish"), c.Copied ? "2024-07-01 09:15:00" : "NULL");
  }
}

TEST_F(RecordChangeTest, UnknownAppointmentKeyChangesNothing) {
  const int before = Count("Termine", "Betreff = 'ins Leere'");
  // RecId "0" and an id no row has: nothing is created and nothing is updated, yet the answer is
  // success.
  ExpectSucceeded(Change(AppointmentPairs("{UNBEKANNT}", {{"subject", "ins Leere"}})));
  EXPECT_EQ(Count("Termine", "Betreff = 'ins Leere'"), before);
}

// ---- failures ----

TEST_F(RecordChangeTest, MissingTableEndsWithStatus500AndTheServerMessage) {
  // The server's message names the database and the table, written in lower case.
  const std::string message = "Table '" + database->Name() + ".nirgends' doesn't exist";
  // Without a create, the field catalogue fails; with one, the INSERT.
  ExpectFailed(Change({{"tableName", "Nirgends"}, {"RecId", "1"}, {"Name", "x"}}), message);
  ExpectFailed(Change({{"tableName", "Nirgends"}}), message);

  const int settings = Count("Einstellungen");
  // The create writes a SynchId, which Einstellungen lacks, so the INSERT fails and no row is
  // made.
  HttpAnswer answer = Change({{"tableName", "Einstellungen"}, {"Optionsname", "x"}});
  EXPECT_EQ(answer.Status, 500);
  EXPECT_NE(answer.Body.find("Unknown column 'SynchId'"), std::string::npos) << answer.Body;
  EXPECT_EQ(Count("Einstellungen"), settings);
}

TEST_F(RecordChangeTest, CreateFollowedByAFailingUpdateKeepsTheNewRow) {
  const int archived = Count("Archiv");
  // The INSERT succeeds because Archiv's trigger fires only on UPDATE; the UPDATE of Text then
  // fails, and the new row stays, as the two statements are not undone together.
  ExpectFailed(Change({{"tableName", "Archiv"}, {"Text", "neu"}}), "Archiv ist schreibgeschuetzt");
  ASSERT_EQ(Count("Archiv"), archived + 1);
  const int recId = Newest("Archiv");
  // The kept row has its SynchId from the create but not the Text from the failed update.
  EXPECT_TRUE(std::regex_match(Cell("Archiv", "SynchId", recId), GuidText));
  EXPECT_EQ(Cell("Archiv", "Text", recId), "NULL");

  // An appointment keeps the create's values.
  const int appointments = Count("Termine");
  // The subject "verboten" makes the field UPDATE fail after the INSERT.
  ExpectFailed(Change({{"tableName", "Termine"}, {"subject", "verboten"}}), "Betreff verboten");
  ASSERT_EQ(Count("Termine"), appointments + 1);
  const int appointment = Newest("Termine");
  // The kept appointment has all of the create's values and no subject.
  EXPECT_EQ(Cell("Termine", "`Key`", appointment), Cell("Termine", "SynchId", appointment));
  EXPECT_EQ(Cell("Termine", "RecurrenceIndex", appointment), "-1");
  EXPECT_EQ(Cell("Termine", "Optionen", appointment), "2");
  EXPECT_EQ(Cell("Termine", "ColorBasis", appointment), "536870912");
  EXPECT_EQ(Cell("Termine", "Status", appointment), "2");
  EXPECT_EQ(Cell("Termine", "Betreff", appointment), "NULL");

  // The failure left nothing behind that stops the next request.
  const int customer = NewCustomer();
  // A normal change right after both failures succeeds.
  ExpectSucceeded(Change(CustomerPairs(customer, {{"Ort", "danach"}})));
  EXPECT_EQ(Cell("Kunden", "Ort", customer), "danach");
}

}  // namespace
