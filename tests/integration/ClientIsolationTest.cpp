// A request reaches its own client's database only, with the service user's rights on that
// database alone: no other registry key stands in for a client, and no statement of a
// logged-in employee writes files as the server or reads another client's database.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "integration/support/RunningService.h"
#include "support/TestDatabase.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

class ClientIsolationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    database = std::make_unique<TestDatabase>(WithEmployeeAnna());
    service = std::make_unique<RunningService>();
    ASSERT_TRUE(service->Start(database->ClientKey("C")));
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

}  // namespace
