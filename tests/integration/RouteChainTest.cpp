// Which route a request reaches after its login, and which client an app path names,
// against the real binary and a real MariaDB server.
#include <gtest/gtest.h>

#include <memory>

#include "integration/support/RunningService.h"
#include "support/TestDatabase.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// A client database whose one employee "anna" has the given password.
std::unique_ptr<TestDatabase> ClientDatabase(const std::string& password) {
  return std::make_unique<TestDatabase>(WithEmployeeAnna({}, password));
}

class RouteChainTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    first = ClientDatabase("eins");
    second = ClientDatabase("zwei");
    service = std::make_unique<RunningService>();
    for (const char* client : {"c1", "c2"}) {
      WriteBytes(DataFolder(client) / "app/x.txt", std::string("x of ") + client);
      WriteBytes(DataFolder(client) / "app/notfound", std::string("notfound of ") + client);
    }
    ASSERT_TRUE(service->Start(first->ClientKey("C1", DataFolder("c1").string()) +
                               second->ClientKey("C2", DataFolder("c2").string())));
  }
  static void TearDownTestSuite() {
    service.reset();
    second.reset();
    first.reset();
  }

  static fs::path DataFolder(const std::string& client) { return service->Folder() / client; }
  static HttpAnswer Get(const std::string& target) { return service->Get(target); }
  static std::string Raw(const std::string& target) { return service->Raw("GET", target); }

  inline static std::unique_ptr<TestDatabase> first;
  inline static std::unique_ptr<TestDatabase> second;
  inline static std::unique_ptr<RunningService> service;
};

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
