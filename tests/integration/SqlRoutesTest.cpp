// The SQL and table query routes of the real binary against a real MariaDB server:
// "/jsonsql", "/jtable", "/getsql", "/gettablenames", "/getfieldnames", "/execsql",
// "/jsonexecsql" and "/requestblob".
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>

#include "integration/support/RunningService.h"
#include "support/TestDatabase.h"

using namespace testing_support;

namespace {

const char* const Login = "m=C&u=anna&p=geheim";

// The payload of a callback answer "name(payload)", parsed.
nlohmann::json CallbackPayload(const std::string& body, const std::string& callback = "callback") {
  EXPECT_EQ(body.substr(0, callback.size() + 1), callback + "(") << body;
  EXPECT_EQ(body.substr(body.size() - 1), ")") << body;
  return nlohmann::json::parse(body.substr(callback.size() + 1, body.size() - callback.size() - 2));
}

const std::vector<std::string> Schema = {
    "CREATE TABLE Mitarbeiter (RecId INT AUTO_INCREMENT PRIMARY KEY, Nummer INT, "
    "Anmeldename VARCHAR(40), Passwort VARCHAR(40), Anmeldung BOOLEAN, Gruppe VARCHAR(40))",
    "INSERT INTO Mitarbeiter (Nummer, Anmeldename, Passwort, Anmeldung, Gruppe) VALUES "
    "(1, 'anna', 'geheim', true, 'Vertrieb'), (2, 'bernd', 'passwort', true, 'Einkauf')",
    "CREATE TABLE Einstellungen (Optionsname VARCHAR(40))",
    "INSERT INTO Einstellungen VALUES ('Version')",
    "CREATE TABLE Nachrichten (RecId INT AUTO_INCREMENT PRIMARY KEY, Mitarbeiter INT, "
    "Gruppe VARCHAR(40), Gelesen BOOLEAN, Betreff VARCHAR(80))",
    "INSERT INTO Nachrichten (Mitarbeiter, Gruppe, Gelesen, Betreff) VALUES "
    "(-1, '', false, 'an alle'), (1, '', true, 'an anna'), (2, '', false, 'an bernd'), "
    "(-999, 'Vertrieb', false, 'an den Vertrieb'), (-999, 'Einkauf', false, 'an den Einkauf'), "
    "(-999, 'Vertrieb', true, 'gelesen vom Vertrieb')",
    "CREATE TABLE Kunden (RecId INT AUTO_INCREMENT PRIMARY KEY, Kundennummer VARCHAR(20), "
    "Name VARCHAR(40), Ort VARCHAR(40))",
    "INSERT INTO Kunden (Kundennummer, Name, Ort) VALUES ('K1', 'Adler', 'Bonn'), "
    "('K2', 'Becker', 'Köln'), ('K3', 'Clausen', 'Bonn'), ('K4', 'Dorn', 'Bonn')",
    "CREATE TABLE Ansprechpartner (RecId INT AUTO_INCREMENT PRIMARY KEY, "
    "Empfaenger VARCHAR(20), Name VARCHAR(40))",
    "INSERT INTO Ansprechpartner (Empfaenger, Name) VALUES ('KD-K1', 'Maier'), "
    "('KD-K1', 'Schulz'), ('KD-K2', 'Roth'), ('K1', 'ohne Vorsilbe')",
    "CREATE TABLE Kundenartikel (RecId INT AUTO_INCREMENT PRIMARY KEY, Kunde VARCHAR(20), "
    "Artikel VARCHAR(40))",
    "INSERT INTO Kundenartikel (Kunde, Artikel) VALUES ('K1', 'Schraube')",
    "CREATE TABLE Texte (Nummer INT, Name VARCHAR(80))",
    "INSERT INTO Texte VALUES (1, 'Adler'), (2, 'sagt \"hallo\"'), (3, 'a|b'), (4, NULL), "
    "(5, 'Köln')",
    "CREATE TABLE Dateien (Id INT, Daten BLOB, Name VARCHAR(20), Notiz TEXT)",
    "INSERT INTO Dateien VALUES (1, X'00FF410D0A', 'eins', 'Zeile 1\r\nZeile 2 ä'), "
    "(2, NULL, 'zwei', NULL)",
    "CREATE TABLE Zaehler (Id INT, Wert INT)",
    "INSERT INTO Zaehler VALUES (1, 0), (2, 0), (3, 0), (4, 0)",
};

class SqlRoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    database = std::make_unique<TestDatabase>(Schema);
    // A database that has the employees and nothing else, not even "Einstellungen".
    bare = std::make_unique<TestDatabase>(std::vector<std::string>{Schema[0], Schema[1]});
    service = std::make_unique<RunningService>();
    ASSERT_TRUE(service->Start(database->ClientKey("C") + bare->ClientKey("B")));
  }
  static void TearDownTestSuite() {
    service.reset();
    bare.reset();
    database.reset();
  }

  // A request of a route with the login and the given parameters (name, value), the
  // values percent-encoded.
  static std::string Target(const std::string& route,
                            const std::vector<std::pair<std::string, std::string>>& params,
                            const std::string& login = Login) {
    std::string target = route + "?" + login;
    for (const auto& [name, value] : params) target += "&" + name + "=" + UrlEncode(value);
    return target;
  }
  static HttpAnswer Get(const std::string& target) { return service->Get(target); }
  static RawAnswer Raw(const std::string& target) {
    return SplitAnswer(service->Raw("GET", target, "Host: localhost\r\n"));
  }
  // The RecIds of the records of a "/jtable" answer.
  static std::vector<int> RecIds(const HttpAnswer& answer) {
    std::vector<int> ids;
    const nlohmann::json payload = CallbackPayload(answer.Body);
    for (const auto& record : payload["Records"]) ids.push_back(record["RecId"]);
    return ids;
  }

  inline static std::unique_ptr<TestDatabase> database;
  inline static std::unique_ptr<TestDatabase> bare;
  inline static std::unique_ptr<RunningService> service;
};

// ---- "/jsonsql" ----

TEST_F(SqlRoutesTest, JsonSqlAnswersTheExportInTheCallback) {
  const std::string sql = "SELECT Nummer, Name FROM Texte WHERE Nummer < 3 ORDER BY Nummer";
  RawAnswer answer = Raw(Target("/jsonsql", {{"sql", sql}}));
  EXPECT_EQ(answer.Head.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_TRUE(answer.HasLine("Content-Type: application/json; charset=UTF-8")) << answer.Head;
  EXPECT_EQ(answer.Body,
            "callback({\"succeed\":true,\"RecordCount\":2,\"Records\":[{\"Nummer\":1,\"Name\":"
            "\"Adler\"},{\"Nummer\":2,\"Name\":\"sagt \\\"hallo\\\"\"}]})");

  HttpAnswer named = Get(Target("/jsonsql", {{"sql", sql}, {"callback", "cb"}}));
  EXPECT_EQ(named.Body.substr(0, 3), "cb(");
  // An empty callback parameter counts as none.
  EXPECT_EQ(Get(Target("/jsonsql", {{"sql", sql}, {"callback", ""}})).Body.substr(0, 9),
            "callback(");
}

TEST_F(SqlRoutesTest, JsonSqlSendsUtf8) {
  HttpAnswer answer = Get(Target("/jsonsql", {{"sql", "SELECT Name FROM Texte WHERE Nummer = 5"}}));
  EXPECT_EQ(answer.Body,
            "callback({\"succeed\":true,\"RecordCount\":1,\"Records\":[{\"Name\":"
            "\"K\xC3\xB6ln\"}]})");
}

// From Nummer 3 on, the subquery finds two customers; the server has sent two rows by then.
const std::string FieldsFailingAfterTwoRows =
    "Nummer, (SELECT RecId FROM Kunden WHERE RecId < Texte.Nummer) AS x";
const std::string FailsAfterTwoRows = "SELECT " + FieldsFailingAfterTwoRows + " FROM Texte";

TEST_F(SqlRoutesTest, RefusedStatementsEndWithStatus500AndTheEngineMessage) {
  const std::pair<std::string, std::string> statements[] = {
      {"SELECT Nichts FROM Texte", "Unknown column 'Nichts' in 'SELECT'"},
      {FailsAfterTwoRows, "Subquery returns more than 1 row"},
  };
  for (const char* route : {"/jsonsql", "/getsql", "/execsql", "/jsonexecsql", "/requestblob"}) {
    for (const auto& [sql, message] : statements) {
      SCOPED_TRACE(route + (" " + sql));
      RawAnswer answer = Raw(Target(route, {{"sql", sql}}));
      EXPECT_EQ(answer.Head.substr(0, 13), "HTTP/1.1 500 ") << answer.Head;
      EXPECT_TRUE(answer.HasLine("Content-Type: text/plain; charset=ISO-8859-1")) << answer.Head;
      EXPECT_EQ(answer.Body, message) << answer.Body;
    }
  }
}

TEST_F(SqlRoutesTest, JsonSqlFailingInTheExportAnswers500LikeAnyFailure) {
  // East of Greenwich, midnight of the first day of year 1 lies before the first year that
  // UTC text can hold. The answer gets the JSON type only once the export is whole.
  RunningService berlin;
  ASSERT_TRUE(berlin.Start(database->ClientKey("C"), {{"TZ", "Europe/Berlin"}}));
  const std::string sql = "SELECT Nummer, IF(Nummer = 2, DATE '0001-01-01', NULL) AS d FROM Texte";
  RawAnswer answer =
      SplitAnswer(berlin.Raw("GET", Target("/jsonsql", {{"sql", sql}}), "Host: localhost\r\n"));
  EXPECT_EQ(answer.Head.substr(0, 13), "HTTP/1.1 500 ") << answer.Head;
  EXPECT_TRUE(answer.HasLine("Content-Type: text/plain; charset=ISO-8859-1")) << answer.Head;
  EXPECT_EQ(answer.Body, "date-time value out of range");
}

TEST_F(SqlRoutesTest, JsonSqlCountsEveryRecordOfALargeResult) {
  HttpAnswer answer =
      Get(Target("/jsonsql", {{"sql", "SELECT seq, CONCAT('Nr. ', seq) AS s FROM seq_1_to_5000"},
                              {"callback", "cb"}}));
  const nlohmann::json payload = CallbackPayload(answer.Body, "cb");
  EXPECT_EQ(answer.Body.substr(0, 42), "cb({\"succeed\":true,\"RecordCount\":5000,\"Rec");
  ASSERT_EQ(payload["Records"].size(), 5000u);
  EXPECT_EQ(payload["Records"][4999], nlohmann::json::parse(R"({"seq":"5000","s":"Nr. 5000"})"));
}

// ---- "/jtable" ----

TEST_F(SqlRoutesTest, TableQueryBuildsSelectFromItsParameters) {
  HttpAnswer answer = Get(Target("/jtable", {{"sql", "Kunden"},
                                             {"fields", "Name,Ort"},
                                             {"condition", "Ort = 'Bonn'"},
                                             {"sort", "Name DESC"},
                                             {"top", "2"},
                                             {"callback", "cb"}}));
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Header("content-type"), "application/json; charset=UTF-8");
  EXPECT_EQ(answer.Body,
            "cb({\"succeed\":true,\"RecordCount\":2,\"Records\":[{\"Name\":\"Dorn\",\"Ort\":"
            "\"Bonn\"},{\"Name\":\"Clausen\",\"Ort\":\"Bonn\"}]})");
}

TEST_F(SqlRoutesTest, TableQueryAddsTopOnlyForAPositiveNumber) {
  struct Case {
    const char* Top;
    std::size_t Records;
  };
  for (const Case& c : {Case{"0", 4}, Case{"-1", 4}, Case{"zwei", 4}, Case{"2x", 4}, Case{"", 4},
                        Case{"99999999999", 4}, Case{"3", 3}, Case{" 3", 3}, Case{"+3", 3},
                        Case{"$2", 2}, Case{"0x2", 2}, Case{"x1", 1}}) {
    SCOPED_TRACE(c.Top);
    HttpAnswer answer = Get(Target("/jtable", {{"sql", "Kunden"}, {"top", c.Top}}));
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(CallbackPayload(answer.Body)["Records"].size(), c.Records) << answer.Body;
  }
}

TEST_F(SqlRoutesTest, TableQueryWithoutFieldsSelectsEveryField) {
  for (const char* fields : {"", " ", ";\r\n"}) {
    HttpAnswer answer =
        Get(Target("/jtable", {{"sql", "Kunden"}, {"fields", fields}, {"top", "1"}}));
    nlohmann::json record = CallbackPayload(answer.Body)["Records"][0];
    EXPECT_EQ(record.size(), 4u) << answer.Body;
    EXPECT_EQ(record["Kundennummer"], "K1");
  }
}

TEST_F(SqlRoutesTest, TableQueryRemovesStatementBreaksFromItsClauses) {
  // Without ";" the second statement becomes part of a condition the engine refuses.
  HttpAnswer answer = Get(
      Target("/jtable", {{"sql", "Kunden"}, {"condition", "Ort = 'Bonn';\r\nDELETE FROM Kunden"}}));
  EXPECT_EQ(answer.Body, "callback({\"succeed\":false,\"Records\":[]})");
  EXPECT_EQ(database->Scalar("SELECT COUNT(*) FROM Kunden"), "4");

  // Broken by CR LF, a clause still reads as one.
  answer = Get(Target("/jtable", {{"sql", "Kunden"},
                                  {"fields", "Na\r\nme"},
                                  {"condition", "Ort =\r\n'Bonn'"},
                                  {"sort", "Na;me"}}));
  EXPECT_EQ(answer.Body,
            "callback({\"succeed\":true,\"RecordCount\":3,\"Records\":[{\"Name\":\"Adler\"},"
            "{\"Name\":\"Clausen\"},{\"Name\":\"Dorn\"}]})");
}

TEST_F(SqlRoutesTest, MessagesAreRestrictedToTheEmployee) {
  struct Case {
    const char* Table;
    const char* Condition;
    std::vector<int> Expected;
  };
  // Kept: for everybody (1), for anna (2), for anna's group (4, 6).
  for (const Case& c :
       {Case{"Nachrichten", "", {1, 2, 4, 6}}, Case{"NACHRICHTEN", "", {1, 2, 4, 6}},
        Case{"nachrichten", " ", {1, 2, 4, 6}}, Case{"Nachrichten", "Gelesen = false", {1, 4}}}) {
    SCOPED_TRACE(std::string(c.Table) + " / " + c.Condition);
    HttpAnswer answer = Get(Target(
        "/jtable",
        {{"sql", c.Table}, {"fields", "RecId"}, {"condition", c.Condition}, {"sort", "RecId"}}));
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(RecIds(answer), c.Expected) << answer.Body;
  }
  // bernd (RecId 2, group Einkauf) gets his own share.
  HttpAnswer answer =
      Get(Target("/jtable", {{"sql", "Nachrichten"}, {"sort", "RecId"}}, "m=C&u=bernd&p=passwort"));
  EXPECT_EQ(RecIds(answer), (std::vector<int>{1, 3, 5})) << answer.Body;
}

TEST_F(SqlRoutesTest, TableQueryOnAMissingTableAnswersTheErrorObject) {
  for (const char* table : {"Lieferanten", " Kunden", "Kunden "}) {
    SCOPED_TRACE(table);
    RawAnswer answer = Raw(Target("/jtable", {{"sql", table}}));
    EXPECT_EQ(answer.Head.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_TRUE(answer.HasLine("Content-Type: application/json; charset=UTF-8")) << answer.Head;
    EXPECT_EQ(answer.Body,
              "callback({\"succeed\": false, \"errorDescription\": \"The specified table name does "
              "not exist.\"})");
  }
  // The name is compared without regard to case.
  EXPECT_EQ(CallbackPayload(Get(Target("/jtable", {{"sql", "kUNDEN"}})).Body)["succeed"], true);
}

TEST_F(SqlRoutesTest, TableQueryWithAMisspeltFieldAnswersAnEmptyFailedExport) {
  HttpAnswer answer = Get(Target("/jtable", {{"sql", "Kunden"}, {"fields", "Nmae"}}));
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Header("content-type"), "application/json; charset=UTF-8");
  EXPECT_EQ(answer.Body, "callback({\"succeed\":false,\"Records\":[]})");

  // A statement that fails after some rows is no different.
  answer = Get(Target("/jtable", {{"sql", "Texte"}, {"fields", FieldsFailingAfterTwoRows}}));
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, "callback({\"succeed\":false,\"Records\":[]})");
}

TEST_F(SqlRoutesTest, TableQueryAddsSubTablesToEachRecord) {
  HttpAnswer answer = Get(Target("/jtable", {{"sql", "Kunden"},
                                             {"fields", "Kundennummer"},
                                             {"sort", "RecId"},
                                             {"top", "2"},
                                             {"subtables", "Ansprechpartner:Name+Kundenartikel"}}));
  nlohmann::json records = CallbackPayload(answer.Body)["Records"];
  ASSERT_EQ(records.size(), 2u) << answer.Body;
  EXPECT_EQ(records[0]["Ansprechpartner"],
            nlohmann::json::parse("{\"succeed\":true,\"RecordCount\":2,\"Records\":[{\"Name\":"
                                  "\"Maier\"},{\"Name\":\"Schulz\"}]}"));
  EXPECT_EQ(records[0]["Kundenartikel"]["Records"][0]["Artikel"], "Schraube");
  EXPECT_EQ(records[1]["Ansprechpartner"]["Records"],
            nlohmann::json::parse("[{\"Name\":\"Roth\"}]"));
  EXPECT_EQ(records[1]["Kundenartikel"]["RecordCount"], 0);
}

TEST_F(SqlRoutesTest, FailureInsideTheExportAnswersItsMessageAsValidJson) {
  // The sub-table needs the key field Kundennummer, which the field list leaves out.
  HttpAnswer answer = Get(
      Target("/jtable", {{"sql", "Kunden"}, {"fields", "Name"}, {"subtables", "Ansprechpartner"}}));
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Header("content-type"), "application/json; charset=UTF-8");
  EXPECT_EQ(answer.Body,
            "callback({\"succeed\": false, \"errorDescription\": \"Das Feld 'Kundennummer' "
            "wurde nicht gefunden\"})");

  // A message with a double quote, a backslash and a TAB: the quote becomes an
  // apostrophe, the rest is escaped so that the answer stays JSON.
  answer = Get(Target("/jtable", {{"sql", "Kunden"},
                                  {"fields", "Kundennummer"},
                                  {"subtables", "Ansprechpartner:`Na\"m\\e\tx`"}}));
  EXPECT_EQ(answer.Status, 200);
  const std::string prefix = "callback({\"succeed\": false, \"errorDescription\": \"";
  EXPECT_EQ(answer.Body.substr(0, prefix.size()), prefix);
  nlohmann::json payload = CallbackPayload(answer.Body);
  EXPECT_EQ(payload["succeed"], false);
  std::string description = payload["errorDescription"];
  EXPECT_NE(description.find("Unknown column 'Na'm\\e\tx'"), std::string::npos) << description;
}

TEST_F(SqlRoutesTest, TableTestWithoutSettingsTableEndsWithStatus500) {
  HttpAnswer answer = Get(Target("/jtable", {{"sql", "Mitarbeiter"}}, "m=B&u=anna&p=geheim"));
  EXPECT_EQ(answer.Status, 500);
  EXPECT_NE(answer.Body.find("einstellungen"), std::string::npos) << answer.Body;
}

// ---- "/getsql" ----

TEST_F(SqlRoutesTest, DelimitedExportWithTheDefaults) {
  RawAnswer answer = Raw(Target("/getsql", {{"sql", "SELECT * FROM Texte ORDER BY Nummer"}}));
  EXPECT_EQ(answer.Head.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_TRUE(answer.HasLine("Content-Type: text/plain; charset=ISO-8859-1")) << answer.Head;
  EXPECT_EQ(answer.Body,
            "\"Nummer\"|\"Name\"\r\n\"1\"|\"Adler\"\r\n\"2\"|\"sagt \\\"hallo\\\"\"\r\n"
            "\"3\"|\"a|b\"\r\n\"4\"|\"\"\r\n\"5\"|\"K\xF6ln\"");
}

TEST_F(SqlRoutesTest, DelimitedExportCases) {
  struct Case {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Params;
    std::string Expected;
  };
  const std::vector<Case> cases = {
      {"separator removed from a field name",
       {{"sql", "SELECT Nummer AS `Num|mer` FROM Texte WHERE Nummer = 1"}},
       "\"Nummer\"\r\n\"1\""},
      {"no rows: the header and one row separator",
       {{"sql", "SELECT * FROM Texte WHERE false"}},
       "\"Nummer\"|\"Name\"\r\n"},
      {"blob in the middle left out",
       {{"sql", "SELECT Id, Daten, Name FROM Dateien ORDER BY Id"}},
       "\"Id\"|\"Name\"\r\n\"1\"|\"eins\"\r\n\"2\"|\"zwei\""},
      {"blob first: every line begins with the separator",
       {{"sql", "SELECT Daten, Id FROM Dateien ORDER BY Id"}},
       "|\"Id\"\r\n|\"1\"\r\n|\"2\""},
      {"memo written as text",
       {{"sql", "SELECT Notiz FROM Dateien WHERE Id = 1"}},
       "\"Notiz\"\r\n\"Zeile 1\r\nZeile 2 \xE4\""},
      {"row separator LF",
       {{"sql", "SELECT Nummer FROM Texte WHERE Nummer < 3 ORDER BY Nummer"},
        {"rowseparator", "\n"}},
       "\"Nummer\"\n\"1\"\n\"2\""},
      {"longer separator, quotation doubled",
       {{"sql", "SELECT Nummer, 'it''s' AS Text FROM Texte WHERE Nummer = 1"},
        {"separator", ";;"},
        {"quotation", "'"},
        {"escape", "'"}},
       "'Nummer';;'Text'\r\n'1';;'it''s'"},
      {"escape character escaped in values",
       {{"sql", "SELECT 'C:\\\\Daten\\\\' AS Pfad, 'a\\\\\"b' AS Text"}},
       "\"Pfad\"|\"Text\"\r\n\"C:\\\\Daten\\\\\"|\"a\\\\\\\"b\""},
      {"German number and date texts",
       {{"sql", "SELECT CAST(2.5 AS DECIMAL(5,2)) AS Betrag, DATE '2024-03-02' AS Datum"}},
       "\"Betrag\"|\"Datum\"\r\n\"2,5\"|\"02.03.2024\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    HttpAnswer answer = Get(Target("/getsql", c.Params));
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Body, c.Expected);
  }
}

TEST_F(SqlRoutesTest, DelimitedExportReadsBackWithPythonCsv) {
  database->Execute("CREATE TABLE Csv (Nummer INT, Wert TEXT)");
  database->Execute(
      "INSERT INTO Csv VALUES (1, 'a|b \"c\"\r\nd\\\\e'), (2, 'endet mit \\\\'), (3, NULL), "
      "(4, 'Köln')");
  HttpAnswer answer = Get(Target("/getsql", {{"sql", "SELECT * FROM Csv ORDER BY Nummer"}}));
  ASSERT_EQ(answer.Status, 200);

  TemporaryFolder work;
  WriteBytes(work.Path() / "export.txt", answer.Body);
  WriteBytes(work.Path() / "read.py",
             "import csv, json, sys\n"
             "with open(sys.argv[1], newline='', encoding='latin-1') as f:\n"
             "    rows = list(csv.reader(f, delimiter='|', quotechar='\"', escapechar='\\\\',\n"
             "                           doublequote=False, strict=True))\n"
             "print(json.dumps(rows))\n");
  std::string command =
      "python3 " + (work.Path() / "read.py").string() + " " + (work.Path() / "export.txt").string();
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(
      nlohmann::json::parse(output),
      nlohmann::json::parse("[[\"Nummer\",\"Wert\"],[\"1\",\"a|b \\\"c\\\"\\r\\nd\\\\e\"],"
                            "[\"2\",\"endet mit \\\\\"],[\"3\",\"\"],[\"4\",\"K\\u00f6ln\"]]"))
      << output;
}

// ---- "/gettablenames", "/getfieldnames" ----

TEST_F(SqlRoutesTest, TableNamesOneALine) {
  RawAnswer answer = Raw("/gettablenames?m=B&u=anna&p=geheim");
  EXPECT_EQ(answer.Head.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(answer.Body, "mitarbeiter\r\n");

  std::string body = Get(std::string("/gettablenames?") + Login).Body;
  std::set<std::string> names;
  std::istringstream lines(body);
  for (std::string line; std::getline(lines, line);) {
    ASSERT_EQ(line.back(), '\r');
    names.insert(line.substr(0, line.size() - 1));
  }
  for (const char* table : {"mitarbeiter", "einstellungen", "nachrichten", "kunden", "texte"}) {
    EXPECT_EQ(names.count(table), 1u) << table << " in " << body;
  }
}

// An answer that carries a statement's values, or the engine's message that quotes the
// statement, goes out as plain text that no browser may take for a page of the service.
TEST_F(SqlRoutesTest, AnswersQuotingTheStatementAreTextThatNoBrowserRuns) {
  const std::string script = "<script>alert(document.domain)</script>";
  struct Case {
    std::string route, sql, statusLine;
  } cases[] = {
      {"/getsql", "SELECT '" + script + "' AS x", "HTTP/1.1 200 OK\r\n"},
      {"/getsql", "SELECT " + script, "HTTP/1.1 500 "},
      {"/execsql", "UPDATE " + script, "HTTP/1.1 500 "},
      {"/requestblob", "SELECT CAST('" + script + "' AS BLOB)", "HTTP/1.1 200 OK\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route + " " + c.sql);
    RawAnswer answer = Raw(Target(c.route, {{"sql", c.sql}}));
    EXPECT_EQ(answer.Head.substr(0, c.statusLine.size()), c.statusLine) << answer.Head;
    EXPECT_TRUE(answer.HasLine("Content-Type: text/plain; charset=ISO-8859-1")) << answer.Head;
    EXPECT_TRUE(answer.HasLine("X-Content-Type-Options: nosniff")) << answer.Head;
    EXPECT_NE(answer.Body.find(script), std::string::npos) << answer.Body;
  }
  EXPECT_EQ(Raw(Target("/getsql", {{"sql", cases[0].sql}})).Body, "\"x\"\r\n\"" + script + "\"");
}

TEST_F(SqlRoutesTest, FieldNamesOneALineInFieldOrder) {
  RawAnswer answer = Raw(Target("/getfieldnames", {{"tablename", "Kunden"}}));
  EXPECT_EQ(answer.Head.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_TRUE(answer.HasLine("Content-Type: text/plain; charset=ISO-8859-1")) << answer.Head;
  EXPECT_EQ(answer.Body, "RecId\r\nKundennummer\r\nName\r\nOrt\r\n");

  HttpAnswer missing = Get(Target("/getfieldnames", {{"tablename", "Lieferanten"}}));
  EXPECT_EQ(missing.Status, 500);
  EXPECT_NE(missing.Body.find("lieferanten' doesn't exist"), std::string::npos) << missing.Body;
}

// ---- "/execsql", "/jsonexecsql" ----

TEST_F(SqlRoutesTest, ExecuteAnswersTheRowsAffected) {
  database->Execute("UPDATE Zaehler SET Wert = 0");
  const std::string update = "UPDATE Zaehler SET Wert = Wert + 1 WHERE Id <= 3";
  RawAnswer plain = Raw(Target("/execsql", {{"sql", update}}));
  EXPECT_EQ(plain.Head.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_TRUE(plain.HasLine("Content-Type: text/plain; charset=ISO-8859-1")) << plain.Head;
  EXPECT_EQ(plain.Body, "3");

  RawAnswer json = Raw(Target("/jsonexecsql", {{"sql", update}}));
  EXPECT_TRUE(json.HasLine("Content-Type: application/javascript")) << json.Head;
  EXPECT_EQ(json.Body, "callback({\"rowsAffected\": 3})");
  EXPECT_EQ(
      Get(Target("/jsonexecsql", {{"sql", "DELETE FROM Zaehler WHERE Id = 9"}, {"callback", "cb"}}))
          .Body,
      "cb({\"rowsAffected\": 0})");
  EXPECT_EQ(database->Scalar("SELECT SUM(Wert) FROM Zaehler"), "6");
}

// ---- "/requestblob" ----

TEST_F(SqlRoutesTest, BlobSendsTheStoredBytesOfTheFirstColumn) {
  RawAnswer blob = Raw(Target("/requestblob", {{"sql", "SELECT Daten FROM Dateien WHERE Id = 1"}}));
  EXPECT_EQ(blob.Head.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_TRUE(blob.HasLine("Content-Length: 5")) << blob.Head;
  EXPECT_EQ(blob.Body, std::string("\x00\xFF\x41\r\n", 5));

  RawAnswer memo =
      Raw(Target("/requestblob", {{"sql", "SELECT Notiz, Id FROM Dateien WHERE Id = 1"}}));
  EXPECT_EQ(memo.Body, "Zeile 1\r\nZeile 2 \xC3\xA4");

  for (const char* sql : {"SELECT Daten FROM Dateien WHERE false",
                          "SELECT Daten FROM Dateien "
                          "WHERE Id = 2"}) {
    SCOPED_TRACE(sql);
    RawAnswer empty = Raw(Target("/requestblob", {{"sql", sql}}));
    EXPECT_EQ(empty.Head.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_TRUE(empty.HasLine("Content-Length: 0")) << empty.Head;
    EXPECT_TRUE(empty.HasLine("Content-Type: text/plain; charset=ISO-8859-1")) << empty.Head;
    EXPECT_EQ(empty.Body, "");
  }
}

TEST_F(SqlRoutesTest, BlobOfAnotherColumnTypeIsAnInvalidCast) {
  for (const char* sql :
       {"SELECT Id, Daten FROM Dateien WHERE Id = 1", "SELECT Name FROM Dateien WHERE Id = 1",
        "SELECT Id FROM Dateien WHERE false"}) {
    SCOPED_TRACE(sql);
    RawAnswer answer = Raw(Target("/requestblob", {{"sql", sql}}));
    EXPECT_EQ(answer.Head.substr(0, 13), "HTTP/1.1 500 ") << answer.Head;
    EXPECT_EQ(answer.Body, "Ung\xFCltige Typumwandlung");
  }
}

}  // namespace
