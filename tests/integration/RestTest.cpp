// The REST interface against the real binary and a real MariaDB server: listing tables and
// SQL results, reading, writing and deleting records.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "integration/support/ProcessMemory.h"
#include "integration/support/RunningService.h"
#include "service/KestrixServer.h"
#include "support/TestDatabase.h"

using namespace testing_support;
using Json = nlohmann::ordered_json;

namespace {

constexpr const char* kLogin = "m=C&u=anna&p=geheim";

class RestTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    database = std::make_unique<TestDatabase>(WithEmployeeAnna(
        {"CREATE TABLE Kunden (RecId INT AUTO_INCREMENT PRIMARY KEY, Kundennummer INT, "
         "Suchbegriff VARCHAR(50), Name VARCHAR(50), Ort VARCHAR(50), Zahlungsziel INT, "
         "Rabatt DOUBLE, Gesperrt BOOLEAN NOT NULL DEFAULT FALSE, Notiz BLOB, Bemerkung TEXT, "
         "LetzterKontakt DATETIME, Geburtstag DATE)",
         "INSERT INTO Kunden (RecId, Kundennummer, Suchbegriff, Name, Ort, Zahlungsziel) VALUES "
         "(3, 10003, 'BECKER', 'Becker', 'Köln', 14), (17, 10017, 'MÜLLER', 'Müller', 'Bonn', 30), "
         "(18, 10018, 'SCHMITZ', 'Schmitz', 'Köln', 10)",
         "CREATE TABLE Artikel (RecId INT AUTO_INCREMENT PRIMARY KEY, Artikelnummer VARCHAR(20), "
         "Suchbegriff VARCHAR(40), Kurzbezeichnung VARCHAR(60), Preis DOUBLE)",
         "INSERT INTO Artikel (Artikelnummer, Suchbegriff, Kurzbezeichnung, Preis) VALUES "
         "('A-1', 'KAFFEE', 'Kaffee 1 kg', 12.5), ('A-2', 'TEE', 'Tee 500 g', 4.25)",
         "CREATE TABLE Einheiten (Kurz VARCHAR(10) PRIMARY KEY, Bezeichnung VARCHAR(40))",
         "INSERT INTO Einheiten VALUES ('St', 'Stück'), ('m', 'Meter')",
         "CREATE TABLE Pflicht (RecId INT AUTO_INCREMENT PRIMARY KEY, Wert VARCHAR(10) NOT NULL)",
         "CREATE TABLE Wegwerf (RecId INT AUTO_INCREMENT PRIMARY KEY, Wert INT)",
         "INSERT INTO Wegwerf (Wert) VALUES (1), (2), (3)",
         "CREATE TABLE Buchungen (RecId INT AUTO_INCREMENT PRIMARY KEY, Text VARCHAR(250), "
         "Betrag DOUBLE, Gebucht BOOLEAN NOT NULL DEFAULT TRUE)",
         "INSERT INTO Buchungen (RecId, Text, Betrag) SELECT seq, "
         "CONCAT(REPEAT('Buchungstext ', 16), seq), seq / 100 FROM seq_1_to_200000"}));
    service = std::make_unique<RunningService>();
    ASSERT_TRUE(service->Start(database->ClientKey("C")));
  }
  static void TearDownTestSuite() {
    service.reset();
    database.reset();
  }

  // A request on a path with the login parameters and more query text.
  static HttpAnswer Rest(const std::string& method, const std::string& path,
                         const std::string& query = "", const std::string& body = "") {
    std::string url = service->Url(path + "?" + kLogin);
    if (!query.empty()) url += "&" + query;
    return CurlRequest(method, url, {}, body);
  }
  // A JSON text as the form body a page sends (libcurl marks it form-urlencoded).
  static HttpAnswer Write(const std::string& method, const std::string& path,
                          const std::string& json) {
    return Rest(method, path, "", UrlEncode(json));
  }
  static Json Parsed(const HttpAnswer& answer) {
    EXPECT_EQ(answer.Status, 200) << answer.Body;
    EXPECT_EQ(answer.Header("content-type"), "application/json; charset=UTF-8");
    return Json::parse(answer.Body);
  }
  // The RecId that a write answered.
  static int WrittenRecId(const HttpAnswer& answer) {
    return Parsed(answer).at("RecId").get<int>();
  }
  static std::string Value(const std::string& column, int recId,
                           const std::string& table = "Kunden") {
    return database->Scalar("SELECT " + column + " FROM " + table +
                            " WHERE RecId = " + std::to_string(recId));
  }
  static std::vector<std::string> MemberNames(const Json& record) {
    std::vector<std::string> names;
    for (const auto& [name, value] : record.items()) names.push_back(name);
    return names;
  }

  inline static std::unique_ptr<TestDatabase> database;
  inline static std::unique_ptr<RunningService> service;
};

TEST_F(RestTest, PathsAndMethodsWithoutARouteAnswerNothing) {
  const struct {
    const char* method;
    const char* path;
  } cases[] = {
      {"GET", "/rest/list"},
      {"GET", "/rest/x"},
      {"GET", "/rest/"},
      {"GET", "/rest/record/Kunden"},
      {"POST", "/rest/record/Kunden"},
      {"PUT", "/rest/record/Kunden/"},
      {"DELETE", "/rest/record/Kunden"},
      {"POST", "/rest/list/Kunden/17"},
      {"DELETE", "/rest/list/Kunden/17"},
      {"GET", "/rest/other/Kunden/17"},
      {"GET", "/rest/List/Kunden"},
      {"GET", "/rest/Record/Kunden/17"},
      {"HEAD", "/rest/list/Kunden"},
      {"HEAD", "/rest/record/Kunden/17"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    HttpAnswer answer = Rest(c.method, c.path);
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Body, "");
    EXPECT_FALSE(answer.HasHeader("content-type"));
  }
  EXPECT_EQ(Value("COUNT(*)", 17), "1");

  std::string head = service->Raw("HEAD", "/rest/list/Kunden?" + std::string(kLogin));
  EXPECT_NE(head.find("Content-Length: 0\r\n"), std::string::npos) << head;
}

TEST_F(RestTest, TrailingSlashAndExtraSegmentsChangeNothing) {
  EXPECT_EQ(Rest("GET", "/rest/list/Artikel/").Body, Rest("GET", "/rest/list/Artikel").Body);
  EXPECT_EQ(Rest("GET", "/rest/record/Kunden/17/mehr/").Body,
            Rest("GET", "/rest/record/Kunden/17").Body);
}

TEST_F(RestTest, SqlListExportsSelectResults) {
  Json result = Parsed(Rest("GET", "/rest/list/sql", "sql=" + UrlEncode("SELECT * FROM Kunden")));
  EXPECT_EQ(result["succeed"], true);
  const int count = std::stoi(database->Scalar("SELECT COUNT(*) FROM Kunden"));
  EXPECT_EQ(result["RecordCount"], count);
  ASSERT_EQ(result["Records"].size(), static_cast<std::size_t>(count));
  EXPECT_EQ(MemberNames(result["Records"][0]),
            (std::vector<std::string>{"RecId", "Kundennummer", "Suchbegriff", "Name", "Ort",
                                      "Zahlungsziel", "Rabatt", "Gesperrt", "Notiz", "Bemerkung",
                                      "LetzterKontakt", "Geburtstag"}));
}

TEST_F(RestTest, SqlListAnswersTheAffectedRowsOfOtherStatements) {
  HttpAnswer answer =
      Rest("GET", "/rest/list/sql", "sql=" + UrlEncode("DELETE FROM Wegwerf WHERE Wert > 1"));
  EXPECT_EQ(answer.Body, "{\"RowsAffected\": 2}");
  EXPECT_EQ(database->Scalar("SELECT COUNT(*) FROM Wegwerf"), "1");
}

TEST_F(RestTest, SqlListErrorsCarryTheEngineMessageAsValidJson) {
  const struct {
    const char* sql;
    const char* messagePart;
  } cases[] = {
      {"SELECT * FROM Nirgends", "doesn't exist"},
      {"SELECT \"abc FROM Kunden", "\"abc FROM Kunden"},  // the message quotes the statement
      {"", "keine SQL-Anweisung"},
      // From the second customer on, the subquery finds two articles: after a row was sent.
      {"SELECT RecId, (SELECT Preis FROM Artikel WHERE Preis < Kunden.RecId) AS x FROM Kunden",
       "Subquery returns more than 1 row"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    HttpAnswer answer = Rest("GET", "/rest/list/sql", "sql=" + UrlEncode(c.sql));
    EXPECT_EQ(answer.Body.rfind("{\"succeed\": false, \"error\":\"", 0), 0u) << answer.Body;
    Json result = Parsed(answer);
    EXPECT_EQ(result["succeed"], false);
    EXPECT_NE(result["error"].get<std::string>().find(c.messagePart), std::string::npos)
        << answer.Body;
  }
}

TEST_F(RestTest, TableListWritesTheDefaultFieldsAndTheNamedOnes) {
  Json plain = Parsed(Rest("GET", "/rest/list/Artikel"));
  EXPECT_EQ(plain["RecordCount"], 2);
  EXPECT_EQ(MemberNames(plain["Records"][0]),
            (std::vector<std::string>{"RecId", "Artikelnummer", "Suchbegriff"}));

  Json named = Parsed(Rest("GET", "/rest/list/Artikel", "fields=Kurzbezeichnung"));
  EXPECT_EQ(MemberNames(named["Records"][1]),
            (std::vector<std::string>{"RecId", "Artikelnummer", "Suchbegriff", "Kurzbezeichnung"}));
  EXPECT_EQ(named["Records"][1]["Kurzbezeichnung"], "Tee 500 g");

  // Neither a default field nor a named one: every field.
  Json units = Parsed(Rest("GET", "/rest/list/Einheiten"));
  EXPECT_EQ(MemberNames(units["Records"][0]), (std::vector<std::string>{"Kurz", "Bezeichnung"}));
  Json unitNames = Parsed(Rest("GET", "/rest/list/Einheiten", "fields=Bezeichnung"));
  EXPECT_EQ(MemberNames(unitNames["Records"][0]), (std::vector<std::string>{"Bezeichnung"}));
}

TEST_F(RestTest, TableListFilters) {
  Json cologne = Parsed(Rest("GET", "/rest/list/Kunden", "filter=" + UrlEncode("Ort = 'Köln'")));
  EXPECT_EQ(cologne["succeed"], true);
  EXPECT_EQ(cologne["RecordCount"],
            std::stoi(database->Scalar("SELECT COUNT(*) FROM Kunden WHERE Ort = 'Köln'")));
  for (const Json& record : cologne["Records"]) {
    EXPECT_EQ(MemberNames(record),
              (std::vector<std::string>{"RecId", "Kundennummer", "Suchbegriff"}));
  }
  // An empty filter is no filter.
  EXPECT_EQ(Parsed(Rest("GET", "/rest/list/Kunden", "filter=")).at("RecordCount"),
            std::stoi(database->Scalar("SELECT COUNT(*) FROM Kunden")));
}

TEST_F(RestTest, TablesThatDoNotOpenExportAClosedDataset) {
  const struct {
    const char* path;
    const char* query;
  } cases[] = {
      {"/rest/list/Nirgends", ""},
      {"/rest/list/Nirgends", "fields=Name"},
      {"/rest/list/Kunden", "filter=Ort%20%3D%3D%3D"},
      // The filter fails from the second customer on, after a row was sent.
      {"/rest/list/Kunden",
       "filter=(SELECT%20Preis%20FROM%20Artikel%20WHERE%20Preis%20%3C%20Kunden.RecId)%20IS%20NULL"},
      {"/rest/record/Nirgends/1", ""},
      {"/rest/record/Einheiten/1", ""},  // no field RecId
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + "?" + c.query);
    HttpAnswer answer = Rest("GET", c.path, c.query);
    EXPECT_EQ(answer.Body, "{\"succeed\":false,\"Records\":[]}");
    Parsed(answer);
  }
}

TEST_F(RestTest, RecordReadExportsTheRecordWithTheId) {
  Json whole = Parsed(Rest("GET", "/rest/record/Kunden/3"));
  EXPECT_EQ(whole["RecordCount"], 1);
  EXPECT_EQ(whole["Records"][0]["Name"], "Becker");
  EXPECT_EQ(whole["Records"][0].size(), 12u);

  Json named = Parsed(Rest("GET", "/rest/record/Kunden/3", "fields=Name,Ort"));
  EXPECT_EQ(named["Records"][0], Json::parse(R"({"Name":"Becker","Ort":"Köln"})"));

  for (const char* id : {"abc", "999999", "3x", ""}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Rest("GET", std::string("/rest/record/Kunden/") + id + "/").Body,
              "{\"succeed\":true,\"RecordCount\":0,\"Records\":[]}");
  }
}

TEST_F(RestTest, PostChangesTheNamedFieldsOfTheRecord) {
  HttpAnswer answer = Write("POST", "/rest/record/Kunden/17", R"({"Name":"Maier","Ort":"Düren"})");
  EXPECT_EQ(answer.Body, "{\"succeed\":true, \"RecId\":17}");
  EXPECT_EQ(Value("Name", 17), "Maier");
  EXPECT_EQ(Value("Ort", 17), "Düren");
  EXPECT_EQ(Value("Suchbegriff", 17), "MÜLLER");
  EXPECT_EQ(Value("Zahlungsziel", 17), "30");
}

TEST_F(RestTest, PostToAMissingIdInsertsARecord) {
  for (const char* id : {"424242", "abc"}) {
    SCOPED_TRACE(id);
    const int recId =
        WrittenRecId(Write("POST", std::string("/rest/record/Kunden/") + id, R"({"Name":"Neu"})"));
    EXPECT_NE(recId, 424242);
    EXPECT_GT(recId, 18);
    EXPECT_EQ(Value("Name", recId), "Neu");
  }
  EXPECT_EQ(database->Scalar("SELECT COUNT(*) FROM Kunden WHERE RecId = 424242"), "0");
}

TEST_F(RestTest, PutAppendsWhateverTheId) {
  const int empty = WrittenRecId(Rest("PUT", "/rest/record/Kunden/0"));
  EXPECT_GT(empty, 18);
  EXPECT_EQ(Value("COUNT(*)", empty), "1");
  EXPECT_EQ(Value("Name IS NULL", empty), "1");

  const int named = WrittenRecId(Write("PUT", "/rest/record/Kunden/17", R"({"Name":"Anhang"})"));
  EXPECT_GT(named, empty);
  EXPECT_EQ(Value("Name", named), "Anhang");
  EXPECT_NE(Value("Name", 17), "Anhang");
}

// A table far larger than a request's own memory: a route that held its rows would show.
TEST_F(RestTest, RoutesOnOneRecordReadNoOtherRecordsOfTheTable) {
  const long textKb =
      std::stol(database->Scalar("SELECT SUM(LENGTH(Text)) DIV 1024 FROM Buchungen"));
  ASSERT_GT(textKb, 40000);
  const pid_t pid = service->Server().Pid();
  // The route's answer, and how far the service's peak memory rose while it ran.
  const auto measured = [pid](const std::string& method, const std::string& path,
                              const std::string& json) {
    const auto peakKb = [pid] { return static_cast<long>(PeakMemory(pid) / 1024); };
    ResetPeakMemory(pid);
    const long before = peakKb();
    const HttpAnswer answer = Write(method, path, json);
    return std::pair{answer, peakKb() - before};
  };

  const auto [appended, appendKb] =
      measured("PUT", "/rest/record/Buchungen/0", R"({"Text":"neu","Betrag":2.5})");
  const std::string recId = database->Scalar("SELECT MAX(RecId) FROM Buchungen");
  EXPECT_EQ(appended.Body, "{\"succeed\":true, \"RecId\":" + recId + "}");
  EXPECT_EQ(recId, "200001");  // the generated key
  EXPECT_EQ(Value("CONCAT_WS('|', Text, Betrag, Gebucht)", std::stoi(recId), "Buchungen"),
            "neu|2.5|1");  // with the column's default
  EXPECT_LT(appendKb, textKb / 4) << "PUT";

  const std::string path = "/rest/record/Buchungen/" + recId;
  const struct {
    const char* method;
    const char* json;
    std::string answer;
  } cases[] = {
      {"GET", "",
       "{\"succeed\":true,\"RecordCount\":1,\"Records\":[{\"RecId\":" + recId +
           ",\"Text\":\"neu\",\"Betrag\":2.5,\"Gebucht\":true}]}"},
      {"POST", R"({"Betrag":3})", "{\"succeed\":true, \"RecId\":" + recId + "}"},
      {"DELETE", "", "{\"succeed\":true}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    const auto [answer, grownKb] = measured(c.method, path, c.json);
    EXPECT_EQ(answer.Body, c.answer);
    EXPECT_LT(grownKb, textKb / 4);
  }
  EXPECT_EQ(database->Scalar("SELECT COUNT(*) FROM Buchungen"), "200000");
}

TEST_F(RestTest, BodiesThatAreNoObjectStillPostTheRecord) {
  for (const char* body : {"", "[1,2]", "kein JSON", "{\"Name\":"}) {
    SCOPED_TRACE(body);
    const int recId = WrittenRecId(Write("PUT", "/rest/record/Kunden/0", body));
    EXPECT_EQ(Value("Name IS NULL", recId), "1");
  }
  const std::string before = database->Scalar(
      "SELECT CONCAT_WS('|', Name, Ort) FROM Kunden "
      "WHERE RecId = 3");
  EXPECT_EQ(WrittenRecId(Write("POST", "/rest/record/Kunden/3", "[\"Name\"]")), 3);
  EXPECT_EQ(database->Scalar("SELECT CONCAT_WS('|', Name, Ort) FROM Kunden WHERE RecId = 3"),
            before);
}

TEST_F(RestTest, MembersAreAssignedByTheFieldType) {
  const struct {
    const char* member;  // a JSON member
    const char* column;
    const char* stored;
  } cases[] = {
      {R"("Zahlungsziel":12.7)", "Zahlungsziel", "0"},
      {R"("Zahlungsziel":"45")", "Zahlungsziel", "45"},
      {R"("Zahlungsziel":-7)", "Zahlungsziel", "-7"},
      {R"("Zahlungsziel":"abc")", "Zahlungsziel", "0"},
      {R"("Zahlungsziel":true)", "Zahlungsziel", "0"},
      {R"("Zahlungsziel":"+12")", "Zahlungsziel", "12"},
      {R"("Zahlungsziel":"+-12")", "Zahlungsziel", "0"},
      {R"("Zahlungsziel":9999999999)", "Zahlungsziel", "0"},
      {R"("Gesperrt":"-1")", "CAST(Gesperrt AS CHAR)", "1"},
      {R"("Gesperrt":"1.5")", "CAST(Gesperrt AS CHAR)", "0"},
      {R"("Rabatt":12.7)", "CAST(Rabatt AS CHAR)", "12.7"},
      {R"("Rabatt":"2.5")", "CAST(Rabatt AS CHAR)", "2.5"},
      {R"("Rabatt":"viel")", "CAST(Rabatt AS CHAR)", "0"},
      {R"("Gesperrt":"true")", "CAST(Gesperrt AS CHAR)", "1"},
      {R"("Gesperrt":"TRUE")", "CAST(Gesperrt AS CHAR)", "1"},
      {R"("Gesperrt":"1")", "CAST(Gesperrt AS CHAR)", "1"},
      {R"("Gesperrt":"2")", "CAST(Gesperrt AS CHAR)", "1"},
      {R"("Gesperrt":1)", "CAST(Gesperrt AS CHAR)", "1"},
      {R"("Gesperrt":true)", "CAST(Gesperrt AS CHAR)", "1"},
      {R"("Gesperrt":"false")", "CAST(Gesperrt AS CHAR)", "0"},
      {R"("Gesperrt":"0")", "CAST(Gesperrt AS CHAR)", "0"},
      {R"("Gesperrt":"yes")", "CAST(Gesperrt AS CHAR)", "0"},
      {R"("Gesperrt":false)", "CAST(Gesperrt AS CHAR)", "0"},
      {R"("Name":"a\\/b")", "Name", "a/b"},
      {R"("Name":"a\\b")", "Name", "a\\b"},
      {R"("Name":"sag \"hallo\"")", "Name", "sag \"hallo\""},
      {R"("Name":12.70)", "Name", "12.70"},
      {R"("Name":true)", "Name", "true"},
      {R"("name":"klein")", "Name", "klein"},
      {R"("Name":"erst","NAME":"dann")", "Name", "dann"},
      {R"("Kundennummer":"20001")", "Kundennummer", "20001"},
      {R"("Bemerkung":"Zeile 1\nZeile 2")", "Bemerkung", "Zeile 1\nZeile 2"},
      {R"("LetzterKontakt":"Tue, 05 Mar 2024 14:30:00 +0100")", "CAST(LetzterKontakt AS CHAR)",
       "2024-03-05 14:30:00"},
      {R"("Geburtstag":"05.03.1990")", "CAST(Geburtstag AS CHAR)", "1990-03-05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    const int recId = WrittenRecId(
        Write("PUT", "/rest/record/Kunden/0", std::string("{") + c.member + ",\"Ort\":\"T\"}"));
    EXPECT_EQ(Value(c.column, recId), c.stored);
    EXPECT_EQ(Value("Ort", recId), "T");
  }
}

TEST_F(RestTest, NullArrayObjectAndUnknownMembersChangeNothing) {
  const std::string before = database->Scalar(
      "SELECT CONCAT_WS('|', Name, Ort, Suchbegriff) FROM Kunden WHERE RecId = 18");
  HttpAnswer answer =
      Write("POST", "/rest/record/Kunden/18",
            R"({"Name":null,"Ort":["Aachen"],"Suchbegriff":{"x":1},"Unbekannt":"x"})");
  EXPECT_EQ(answer.Body, "{\"succeed\":true, \"RecId\":18}");
  EXPECT_EQ(database->Scalar(
                "SELECT CONCAT_WS('|', Name, Ort, Suchbegriff) FROM Kunden WHERE RecId = 18"),
            before);
}

TEST_F(RestTest, BlobFieldsHoldTheRtfOfTheHtmlGiven) {
  const std::string html = "<p>Hallo <b>Welt</b></p>";
  const int recId =
      WrittenRecId(Write("PUT", "/rest/record/Kunden/0", Json{{"Notiz", html}}.dump()));
  const std::string stored = Value("Notiz", recId);
  EXPECT_EQ(stored.rfind("{\\rtf", 0), 0u) << stored;
  EXPECT_EQ(stored, TKestrixServer::HTMLToRTF(html));
}

TEST_F(RestTest, TablesWithoutRecIdAnswerMinusOne) {
  EXPECT_EQ(Write("PUT", "/rest/record/Einheiten/0", R"({"Kurz":"kg","Bezeichnung":"Kilo"})").Body,
            "{\"succeed\":true, \"RecId\":-1}");
  EXPECT_EQ(database->Scalar("SELECT Bezeichnung FROM Einheiten WHERE Kurz = 'kg'"), "Kilo");
  // POST filters on RecId, which the table lacks: it does not open and nothing is written.
  EXPECT_EQ(Write("POST", "/rest/record/Einheiten/1", R"({"Kurz":"l"})").Body,
            "{\"succeed\":true, \"RecId\":-1}");
  EXPECT_EQ(Write("PUT", "/rest/record/Nirgends/1", R"({"Kurz":"l"})").Body,
            "{\"succeed\":true, \"RecId\":-1}");
  EXPECT_EQ(database->Scalar("SELECT COUNT(*) FROM Einheiten WHERE Kurz = 'l'"), "0");
}

TEST_F(RestTest, WriteFailuresEndTheRequestWithTheMessage) {
  HttpAnswer missingValue = Rest("PUT", "/rest/record/Pflicht/0");
  EXPECT_EQ(missingValue.Status, 500);
  EXPECT_NE(missingValue.Body.find("Wert"), std::string::npos) << missingValue.Body;
  EXPECT_EQ(database->Scalar("SELECT COUNT(*) FROM Pflicht"), "0");

  HttpAnswer badDate =
      Write("POST", "/rest/record/Kunden/3", R"({"Name":"Nie","Geburtstag":"kein Datum"})");
  EXPECT_EQ(badDate.Status, 500);
  EXPECT_NE(badDate.Body.find("kein Datum"), std::string::npos) << badDate.Body;
  EXPECT_NE(Value("Name", 3), "Nie");
}

TEST_F(RestTest, DeleteRemovesTheRecordAndAlwaysSucceeds) {
  const int recId = WrittenRecId(Write("PUT", "/rest/record/Kunden/0", R"({"Name":"Weg"})"));
  const int count = std::stoi(database->Scalar("SELECT COUNT(*) FROM Kunden"));
  const std::string units = database->Scalar("SELECT COUNT(*) FROM Einheiten");
  for (const std::string path : {"/rest/record/Kunden/abc", "/rest/record/Kunden/999999",
                                 "/rest/record/Nirgends/1", "/rest/record/Einheiten/1"}) {
    SCOPED_TRACE(path);
    HttpAnswer answer = Rest("DELETE", path);
    EXPECT_EQ(answer.Body, "{\"succeed\":true}");
    Parsed(answer);
  }
  EXPECT_EQ(std::stoi(database->Scalar("SELECT COUNT(*) FROM Kunden")), count);
  EXPECT_EQ(database->Scalar("SELECT COUNT(*) FROM Einheiten"), units);

  EXPECT_EQ(Rest("DELETE", "/rest/record/Kunden/" + std::to_string(recId)).Body,
            "{\"succeed\":true}");
  EXPECT_EQ(Value("COUNT(*)", recId), "0");
  EXPECT_EQ(std::stoi(database->Scalar("SELECT COUNT(*) FROM Kunden")), count - 1);
}

TEST_F(RestTest, CallbackWrapsOnlyWhenNamed) {
  const std::string plain = Rest("GET", "/rest/record/Kunden/3").Body;
  ASSERT_EQ(plain.front(), '{');
  EXPECT_EQ(Rest("GET", "/rest/record/Kunden/3", "callback=cb").Body, "cb(" + plain + ")");
  EXPECT_EQ(Rest("GET", "/rest/record/Kunden/3", "callback=").Body, plain);
  EXPECT_EQ(Rest("DELETE", "/rest/record/Kunden/abc", "callback=jQuery_1").Body,
            "jQuery_1({\"succeed\":true})");
  EXPECT_EQ(Rest("GET", "/rest/list/sql",
                 "callback=cb&sql=" + UrlEncode("DELETE FROM Wegwerf WHERE 1 = 0"))
                .Body,
            "cb({\"RowsAffected\": 0})");
  const std::string list = Rest("GET", "/rest/list/Artikel").Body;
  ASSERT_EQ(list.front(), '{');
  EXPECT_EQ(Rest("GET", "/rest/list/Artikel", "callback=cb").Body, "cb(" + list + ")");
  const std::string sqlList =
      Rest("GET", "/rest/list/sql", "sql=" + UrlEncode("SELECT * FROM Artikel")).Body;
  EXPECT_EQ(sqlList, list.substr(0, list.find("[")) + sqlList.substr(sqlList.find("[")));
  EXPECT_EQ(
      Rest("GET", "/rest/list/sql", "callback=cb&sql=" + UrlEncode("SELECT * FROM Artikel")).Body,
      "cb(" + sqlList + ")");
  // A name can carry no script into the answer.
  EXPECT_EQ(Rest("GET", "/rest/record/Kunden/3", "callback=" + UrlEncode("x);alert(1);//")).Body,
            "xalert1(" + plain + ")");
}

}  // namespace
