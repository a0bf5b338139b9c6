// Which route a request reaches after its login, and which client an app path names,
// against the real binary and a real MariaDB server.
#include <gtest/gtest.h>

#include <memory>

#include "integration/support/ServerProcess.h"
#include "support/TestDatabase.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// A client database whose one employee "anna" has the given password.
std::unique_ptr<TestDatabase> ClientDatabase(const std::string& password) {
  return std::make_unique<TestDatabase>(std::vector<std::string>{
      "CREATE TABLE Mitarbeiter (RecId INT AUTO_INCREMENT PRIMARY KEY, Nummer INT, "
      "Anmeldename VARCHAR(40), Passwort VARCHAR(40), Anmeldung BOOLEAN)",
      "INSERT INTO Mitarbeiter (Nummer, Anmeldename, Passwort, Anmeldung) VALUES "
      "(1, 'anna', '" +
          password + "', true)"});
}

class RouteChainTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    first = ClientDatabase("eins");
    second = ClientDatabase("zwei");
    folder = std::make_unique<TempFolder>();
    for (const char* client : {"c1", "c2"}) {
      WriteFile(DataFolder(client) / "app/x.txt", std::string("x of ") + client);
      WriteFile(DataFolder(client) / "app/notfound", std::string("notfound of ") + client);
    }
    port = FreePort();
    std::string registry = RegistryText(port, {}) +
                           first->ClientKey("C1", DataFolder("c1").string()) +
                           second->ClientKey("C2", DataFolder("c2").string());
    server = std::make_unique<ServerProcess>(folder->Path(), registry);
    ASSERT_TRUE(server->WaitUntilListening(port));
  }
  static void TearDownTestSuite() {
    server.reset();
    folder.reset();
    second.reset();
    first.reset();
  }

  static fs::path DataFolder(const std::string& client) { return folder->Path() / client; }
  static HttpAnswer Get(const std::string& target) {
    return CurlRequest("GET", "http://127.0.0.1:" + std::to_string(port) + target);
  }
  static std::string Raw(const std::string& target) {
    return RawExchange(port, "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
  }

  static std::unique_ptr<TestDatabase> first;
  static std::unique_ptr<TestDatabase> second;
  static std::unique_ptr<TempFolder> folder;
  static std::unique_ptr<ServerProcess> server;
  static unsigned short port;
};

std::unique_ptr<TestDatabase> RouteChainTest::first;
std::unique_ptr<TestDatabase> RouteChainTest::second;
std::unique_ptr<TempFolder> RouteChainTest::folder;
std::unique_ptr<ServerProcess> RouteChainTest::server;
unsigned short RouteChainTest::port = 0;

constexpr const char* Login = "m=C1&u=anna&p=eins";
constexpr const char* Statement = "sql=SELECT%201%20AS%20a";

TEST_F(RouteChainTest, PathsThatOnlyResembleARouteGetTheEmptyAnswer) {
  // Whole-path routes match the whole path exactly, in its letter case; the prefix
  // route "/rest/" needs its slash.
  for (const std::string path :
       {"/JSONSQL", "/jsonsql/", "/jsonsql2", "/getsql2", "/GetSql", "/restful/list/Mitarbeiter",
        "/rest", "/REST/list/Mitarbeiter", "/xrest/list/Mitarbeiter"}) {
    SCOPED_TRACE(path);
    std::string raw = Raw(path + "?" + Login + "&" + Statement);
    std::string head = raw.substr(0, raw.find("\r\n\r\n") + 2);
    EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << raw;
    EXPECT_NE(head.find("\r\nContent-Length: 0\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("\r\nContent-Type:"), std::string::npos) << head;
    EXPECT_EQ(raw.substr(head.size()), "\r\n");
  }
}

TEST_F(RouteChainTest, TheRoutesThemselvesAnswer) {
  struct Case {
    std::string path, bodyStart;
  };
  const Case cases[] = {
      {"/jsonsql", "callback("},
      {"/getsql", "\"a\""},
      {"/rest/list/Mitarbeiter", "{\"succeed\":true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpAnswer answer = Get(c.path + "?" + Login + "&" + Statement);
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Body.substr(0, c.bodyStart.size()), c.bodyStart) << answer.Body;
  }
}

TEST_F(RouteChainTest, AppPathWithUserAndPasswordNamesTheClient) {
  struct Case {
    std::string target;
    long status;
    std::string body;
  };
  const Case cases[] = {
      // Five segments and more: the path's client, its database and data folder, win over "m".
      {"/app/C1/anna/eins/x.txt?m=C2", 200, "x of c1"},
      {"/app/C1/anna/zwei/x.txt?m=C2", 401, ""},
      {"/app/C1/anna/eins?m=C2", 200, "notfound of c1"},
      // Four segments: "m" names the client, and the login comes from the parameters.
      {"/app/C1/anna?m=C2&u=anna&p=zwei", 200, "notfound of c2"},
      {"/app/C1/anna?m=C2&u=anna&p=eins", 401, ""},
      {"/app/C1/anna?u=anna&p=eins", 200, "NO CLIENT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    HttpAnswer answer = Get(c.target);
    EXPECT_EQ(answer.Status, c.status);
    EXPECT_EQ(answer.Body, c.body);
  }
}

}  // namespace
