// A request reaches its own client's database only, with the service user's rights on that
// database alone: no other registry key stands in for a client, and no statement of a
// logged-in employee writes files as the server or reads another client's database. No
// message attachment is read from the service's own files, another client's data folder
// or anything but a regular file, and no phone of another client or employee is
// registered to the caller's device.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "integration/support/RunningService.h"
#include "support/TestDatabase.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

std::string PhoneKey(const std::string& code, const std::string& values) {
  return "\r\n[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\Smartphones\\" + code + "]\r\n" + values;
}

// Client C's data folder holds client D's (a branch office below the head office, say):
// a file belongs to the deepest client folder that holds it.
class ClientIsolationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    database = std::make_unique<TestDatabase>(WithEmployeeAnna(
        {"CREATE TABLE NachrichtenAnhaenge (RecId INT AUTO_INCREMENT PRIMARY KEY, Mail INT, "
         "CID VARCHAR(255), Data LONGBLOB, ExternalFile VARCHAR(255))"}));
    service = std::make_unique<RunningService>();
    // anna is employee 1 of client C.
    ASSERT_TRUE(
        service->Start(database->ClientKey("C", DataDir("C").string()) +
                       database->ClientKey("D", DataDir("D").string()) +
                       PhoneKey("EIGENES", "\"Mandant\"=\"C\"\r\n\"UserId\"=dword:00000001\r\n") +
                       PhoneKey("KLEIN", "\"Mandant\"=\"c\"\r\n\"UserId\"=dword:00000001\r\n") +
                       PhoneKey("FREMD",
                                "\"Mandant\"=\"D\"\r\n\"UserId\"=dword:00000001\r\n"
                                "\"PushId\"=\"d-geraet\"\r\n") +
                       PhoneKey("KOLLEGE", "\"Mandant\"=\"C\"\r\n\"UserId\"=dword:00000002\r\n") +
                       PhoneKey("OHNEID", "\"Mandant\"=\"C\"\r\n\"UserId\"=\"1\"\r\n") +
                       PhoneKey("OHNEMANDANT", "\"UserId\"=dword:00000001\r\n")));
  }
  static std::filesystem::path DataDir(const std::string& client) {
    return client == "C" ? service->Folder() / "daten" : service->Folder() / "daten" / "filiale";
  }
  static std::filesystem::path RegistryFile() { return service->Folder() / "registry.reg"; }
  static HttpAnswer Attachment(const std::filesystem::path& externalFile) {
    database->Execute("DELETE FROM NachrichtenAnhaenge");
    database->Execute(
        "INSERT INTO NachrichtenAnhaenge (Mail, CID, ExternalFile) VALUES (7, '<a>', '" +
        externalFile.string() + "')");
    return service->Get("/messagecid?m=C&u=anna&p=geheim&mid=7&cid=a");
  }
  static void TearDownTestSuite() {
    service.reset();
    database.reset();
  }

  static HttpAnswer Sql(const std::string& route, const std::string& client,
                        const std::string& statement) {
    return service->Get(route + "?m=" + client + "&u=anna&p=geheim&sql=" + statement);
  }

  inline static std::unique_ptr<TestDatabase> database;
  inline static std::unique_ptr<RunningService> service;
};

TEST_F(ClientIsolationTest, ANameWithABackslashNamesNoClient) {
  const HttpAnswer unknown = Sql("/jsonsql", "Nobody", "SELECT+1");
  for (const char* client : {"%5C", "C%5C", "%5CC", "..%5CC"}) {
    const HttpAnswer answer = Sql("/jsonsql", client, "SELECT+1");
    EXPECT_EQ(answer.Status, unknown.Status) << client;
    EXPECT_EQ(answer.Body, unknown.Body) << client;
  }
  EXPECT_EQ(Sql("/jsonsql", "C", "SELECT+1").Status, 200);
}

TEST_F(ClientIsolationTest, StatementsHaveTheRightsOfTheClientsDatabaseAlone) {
  const std::string privateDatabase = "kt_private_" + std::to_string(::getpid());
  RunAsAdmin("CREATE DATABASE " + privateDatabase);
  RunAsAdmin("CREATE TABLE " + privateDatabase + ".Geheim (Wert INT)");
  const fs::path written = fs::temp_directory_path() / (privateDatabase + ".php");

  const HttpAnswer outfile = Sql(
      "/execsql", "C", "SELECT+'%3C%3Fphp+phpinfo()%3B'+INTO+OUTFILE+'" + written.string() + "'");
  const HttpAnswer foreign = Sql("/jsonsql", "C", "SELECT+*+FROM+" + privateDatabase + ".Geheim");
  const HttpAnswer own = Sql("/jsonsql", "C", "SELECT+COUNT(*)+FROM+Mitarbeiter");
  RunAsAdmin("DROP DATABASE " + privateDatabase);

  EXPECT_EQ(outfile.Status, 500) << outfile.Body;
  EXPECT_NE(outfile.Body.find("Access denied"), std::string::npos) << outfile.Body;
  EXPECT_FALSE(fs::exists(written));
  EXPECT_EQ(foreign.Status, 500) << foreign.Body;
  EXPECT_NE(foreign.Body.find("denied"), std::string::npos) << foreign.Body;
  EXPECT_EQ(own.Status, 200) << own.Body;
}

TEST_F(ClientIsolationTest, AttachmentsAreReadFromNoPlaceOfTheServiceOrOfAnotherClient) {
  const fs::path own = DataDir("C") / "anhaenge";
  WriteBytes(own / "brief.txt", "eigener Brief");
  WriteBytes(DataDir("D") / "vertrag.txt", "Vertrag der Filiale");
  WriteBytes(service->Folder() / "temp" / "qzxexport.pdf", "%PDF eines anderen");
  fs::create_symlink(DataDir("D") / "vertrag.txt", own / "verweis.txt");
  fs::create_symlink(RegistryFile(), own / "registry-verweis.txt");
  fs::create_hard_link(RegistryFile(), own / "registry-kopie.txt");
  ASSERT_EQ(::mkfifo((own / "fifo").c_str(), 0600), 0);
  // Larger than any attachment may be, and sparse: it takes no room on the disk.
  WriteBytes(own / "riesig.bin", "");
  fs::resize_file(own / "riesig.bin", 64 * 1024 * 1024 + 1);

  const HttpAnswer allowed = Attachment(own / "brief.txt");
  EXPECT_EQ(allowed.Status, 200);
  EXPECT_EQ(allowed.Body, "callback({\"succeed\": true, \"content\": \"" +
                              platform::text::Base64Encode("eigener Brief") + "\"})");

  const std::vector<fs::path> refused = {
      DataDir("D") / "vertrag.txt",
      own / "verweis.txt",
      DataDir("D") / "fehlt.txt",
      RegistryFile(),
      own / "registry-verweis.txt",
      own / "registry-kopie.txt",
      service->Folder() / "temp" / "qzxexport.pdf",
      own / "fifo",
      "/dev/zero",
      "/proc/self/environ",
      own / "riesig.bin",
  };
  for (const fs::path& file : refused) {
    SCOPED_TRACE(file);
    const auto started = std::chrono::steady_clock::now();
    const HttpAnswer answer = Attachment(file);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(answer.Status, 500);
    EXPECT_EQ(answer.Body.rfind("Kopieren von '" + file.string() + "'", 0), 0u) << answer.Body;
    EXPECT_EQ(answer.Body.find("remotePassword"), std::string::npos);
  }
  // A file of the other client's folder that does not exist is refused like one that does.
  EXPECT_EQ(Attachment(DataDir("D") / "fehlt.txt").Body,
            "Kopieren von '" + (DataDir("D") / "fehlt.txt").string() + "': Permission denied");
  EXPECT_TRUE(NamesIn(service->Folder() / "temp") == std::set<std::string>{"qzxexport.pdf"});
}

// Run as root, the service could read every file of the machine: outside its client's
// folder it reads only what every local user may read.
TEST_F(ClientIsolationTest, ServiceRunningAsRootReadsOutsideItsClientOnlyWhatAnyoneMay) {
  if (::geteuid() != 0) GTEST_SKIP() << "the service runs with a user's own rights";
  const TemporaryFolder outside;
  fs::permissions(outside.Path(), fs::perms::others_exec | fs::perms::group_exec,
                  fs::perm_options::add);
  WriteBytes(outside.Path() / "oeffentlich.txt", "für alle");
  fs::permissions(outside.Path() / "oeffentlich.txt", fs::perms::others_read,
                  fs::perm_options::add);
  WriteBytes(outside.Path() / "geheim.txt", "nur root");
  fs::permissions(outside.Path() / "geheim.txt", fs::perms::owner_read | fs::perms::owner_write);
  WriteBytes(DataDir("C") / "privat.txt", "nur root");
  fs::permissions(DataDir("C") / "privat.txt", fs::perms::owner_read | fs::perms::owner_write);

  EXPECT_EQ(Attachment(outside.Path() / "oeffentlich.txt").Status, 200);
  EXPECT_EQ(Attachment(DataDir("C") / "privat.txt").Status, 200);
  for (const fs::path& file : {outside.Path() / "geheim.txt", fs::path("/etc/shadow")}) {
    const HttpAnswer answer = Attachment(file);
    EXPECT_EQ(answer.Status, 500) << file;
    EXPECT_EQ(answer.Body, "Kopieren von '" + file.string() + "': Permission denied");
  }
}

TEST_F(ClientIsolationTest, OnlyTheCallersOwnPhoneTakesHisPushAddress) {
  const std::string before = ReadBytes(RegistryFile());
  const std::string target = "/smartlogin?m=C&u=anna&p=geheim&push=annas-geraet&pushkind=apns";
  for (const char* code : {"FREMD", "KOLLEGE", "OHNEID", "OHNEMANDANT", "FEHLT"}) {
    EXPECT_EQ(service->Get(target + "&smartcode=" + code).Body, "callback({succeed: true})")
        << code;
  }
  // Far longer than any push address: nothing is written, the answer is the same.
  const std::string longValue(5000, 'x');
  EXPECT_EQ(
      service->Get("/smartlogin?m=C&u=anna&p=geheim&smartcode=EIGENES&push=" + longValue).Body,
      "callback({succeed: true})");
  EXPECT_EQ(
      service->Get("/smartlogin?m=C&u=anna&p=geheim&push=p&smartcode=EIGENES&pushkind=" + longValue)
          .Body,
      "callback({succeed: true})");
  EXPECT_EQ(ReadBytes(RegistryFile()), before);

  // The own phone, also under the client's name in another case.
  for (const char* code : {"EIGENES", "KLEIN"}) {
    EXPECT_EQ(service->Get(target + "&smartcode=" + code).Body, "callback({succeed: true})");
  }
  const std::string after = ReadBytes(RegistryFile());
  for (const char* code : {"EIGENES", "KLEIN"}) {
    EXPECT_NE(after.find(std::string("Smartphones\\") + code + "]\r\n\"Mandant\"=\"" +
                         (code[0] == 'K' ? "c" : "C") +
                         "\"\r\n\"UserId\"=dword:00000001\r\n\"PushId\"=\"annas-geraet\"\r\n"
                         "\"PushKind\"=\"apns\"\r\n"),
              std::string::npos)
        << after;
  }
  EXPECT_NE(after.find("\"PushId\"=\"d-geraet\"\r\n"), std::string::npos) << after;
  // Those two phones alone.
  std::size_t written = 0;
  for (std::size_t at = after.find("annas-geraet"); at != std::string::npos;
       at = after.find("annas-geraet", at + 1)) {
    ++written;
  }
  EXPECT_EQ(written, 2u) << after;
}

}  // namespace
