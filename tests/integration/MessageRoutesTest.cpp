// The message routes of the real binary against a real MariaDB server: "/messagecid"
// (an attachment as Base64, from its blob or its external file) and "/messagesend".
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "integration/support/RunningService.h"
#include "support/TestDatabase.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const char* const Login = "m=C&u=anna&p=geheim";

class MessageRoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    external = std::make_unique<TemporaryFolder>();
    externalFile = external->Path() / "anhang.bin";
    WriteBytes(externalFile, BinaryBytes(5000));
    const std::vector<std::string> schema = WithEmployeeAnna({
        "ALTER TABLE Mitarbeiter ADD Suchbegriff VARCHAR(50), ADD eMail VARCHAR(100)",
        "UPDATE Mitarbeiter SET Suchbegriff = 'SCHÄFER', eMail = 'anna@example.com'",
        "CREATE TABLE Nachrichten (RecId INT AUTO_INCREMENT PRIMARY KEY, Nachrichtentyp INT, "
        "Datum DATETIME, Absender VARCHAR(255), AbsenderName VARCHAR(100), "
        "Empfaenger VARCHAR(255), Betreff VARCHAR(255), Nachricht LONGBLOB, Mitarbeiter INT)",
        "CREATE TABLE NachrichtenAnhaenge (RecId INT AUTO_INCREMENT PRIMARY KEY, Mail INT, "
        "CID VARCHAR(255), Data LONGBLOB, ExternalFile VARCHAR(255))",
        "INSERT INTO NachrichtenAnhaenge (Mail, CID, Data, ExternalFile) VALUES "
        "(120, '<bild1>', X'" +
            platform::text::HexText(BinaryBytes(3000)) +
            "', ''), "
            "(120, '<leer>', NULL, NULL), "
            "(121, '<extern>', NULL, '" +
            externalFile.string() +
            "'), "
            "(121, '<fehlt>', NULL, '/nirgends/datei.bin')",
    });
    database = std::make_unique<TestDatabase>(schema);
    service = std::make_unique<RunningService>();
    ASSERT_TRUE(service->Start(database->ClientKey("C")));
  }
  static void TearDownTestSuite() {
    service.reset();
    database.reset();
    external.reset();
  }

  static RawAnswer Get(const std::string& route, const std::string& parameters) {
    return SplitAnswer(
        service->Raw("GET", route + "?" + Login + parameters, "Host: localhost\r\n"));
  }
  static std::string ContentAnswer(const std::string& base64,
                                   const std::string& callback = "callback") {
    return callback + "({\"succeed\": true, \"content\": \"" + base64 + "\"})";
  }

  inline static std::unique_ptr<TemporaryFolder> external;
  inline static fs::path externalFile;
  inline static std::unique_ptr<TestDatabase> database;
  inline static std::unique_ptr<RunningService> service;
};

TEST_F(MessageRoutesTest, AttachmentComesAsBase64WithoutLineBreaks) {
  const RawAnswer answer = Get("/messagecid", "&mid=120&cid=bild1");
  EXPECT_TRUE(answer.HasLine("Content-Type: application/json")) << answer.Head;
  EXPECT_EQ(answer.Body, ContentAnswer(platform::text::Base64Encode(BinaryBytes(3000))));
}

TEST_F(MessageRoutesTest, NoAttachmentOrAnEmptyOneGivesEmptyContent) {
  for (const char* parameters :
       {"&cid=bild1", "&mid=120&cid=leer", "&mid=120&cid=%3Cbild1%3E", "&mid=999&cid=bild1"}) {
    EXPECT_EQ(Get("/messagecid", parameters).Body, ContentAnswer("")) << parameters;
  }
  EXPECT_EQ(Get("/messagecid", "&mid=120&cid=leer&callback=cb").Body, ContentAnswer("", "cb"));
}

TEST_F(MessageRoutesTest, ExternalFileIsEncodedAndLeftAlone) {
  EXPECT_EQ(Get("/messagecid", "&mid=121&cid=extern").Body,
            ContentAnswer(platform::text::Base64Encode(BinaryBytes(5000))));
  EXPECT_EQ(ReadBytes(externalFile), BinaryBytes(5000));
  // The work files are gone again.
  EXPECT_TRUE(NamesIn(service->Folder() / "temp").empty());
}

TEST_F(MessageRoutesTest, ExternalFileThatCannotBeReadFailsTheRequest) {
  const RawAnswer answer = Get("/messagecid", "&mid=121&cid=fehlt");
  EXPECT_EQ(answer.Head.substr(0, 13), "HTTP/1.1 500 ") << answer.Head;
  EXPECT_TRUE(NamesIn(service->Folder() / "temp").empty());
}

TEST_F(MessageRoutesTest, MessageIsWrittenWithTheSenderAndTheOwnerRule) {
  struct Case {
    const char* Parameters;
    const char* Owner;
    const char* MobileId;
  };
  const Case cases[] = {
      {"&Persoenlich=true&mobileid=17", "1", "17"},
      {"&Persoenlich=True", "-1", "-1"},
      {"&Persoenlich=1&mobileid=abc", "-1", "-1"},
      {"", "-1", "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Parameters);
    database->Execute("DELETE FROM Nachrichten");
    const RawAnswer answer =
        Get("/messagesend", std::string("&Empfaenger=lisa&Betreff=Peter%27s%20Tag"
                                        "&Nachricht=Gr%C3%BC%C3%9Fe") +
                                c.Parameters);
    EXPECT_TRUE(answer.HasLine("Content-Type: application/json")) << answer.Head;
    EXPECT_EQ(answer.Body,
              std::string("callback({\"succeed\": true, \"mobileid\": ") + c.MobileId + "})");
    EXPECT_EQ(database->Scalar("SELECT CONCAT_WS('|', Nachrichtentyp, Absender, AbsenderName, "
                               "Empfaenger, Betreff, CAST(Nachricht AS CHAR), Mitarbeiter, "
                               "ABS(TIMESTAMPDIFF(SECOND, Datum, NOW())) < 60) FROM Nachrichten"),
              std::string("20|anna@example.com|SCHÄFER|lisa|Peter's Tag|Grüße|") + c.Owner + "|1");
  }
}

TEST_F(MessageRoutesTest, EmptyMessageTextIsAnEmptyBlob) {
  database->Execute("DELETE FROM Nachrichten");
  Get("/messagesend", "&Betreff=leer");
  EXPECT_EQ(database->Scalar("SELECT CONCAT(LENGTH(Nachricht), '|', Nachricht IS NULL) "
                             "FROM Nachrichten"),
            "0|0");
}

}  // namespace
