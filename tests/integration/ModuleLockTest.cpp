// The routes that change records or read the scheduler run one at a time under the
// module's lock. Against the real binary and a real MariaDB server: a Digest challenge or
// check of any client never waits for them, and their statements have a time limit.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "integration/support/DigestLogin.h"
#include "integration/support/RunningService.h"
#include "support/TestDatabase.h"

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kStatementSeconds = 3;
// Few enough that requests waiting for the lock would take them all, were they to hold
// them while they wait.
constexpr int kDatabaseConnections = 2;

class ModuleLockTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    database = std::make_unique<TestDatabase>(WithEmployeeAnna({
        // A change of this table sleeps as long as its new text says.
        "CREATE TABLE Langsam (RecId INT AUTO_INCREMENT PRIMARY KEY, Text VARCHAR(20))",
        "INSERT INTO Langsam (Text) VALUES ('0')",
        "CREATE TRIGGER LangsamAendern BEFORE UPDATE ON Langsam FOR EACH ROW "
        "DO SLEEP(NEW.Text)",
    }));
    service = std::make_unique<RunningService>();
    ASSERT_TRUE(service->Start(database->ClientKey("C") + database->ClientKey("D"),
                               {{"KESTRIX_STATEMENT_SECONDS", std::to_string(kStatementSeconds)},
                                {"KESTRIX_DB_CONNECTIONS", std::to_string(kDatabaseConnections)}}));
  }
  static void TearDownTestSuite() {
    service.reset();
    database.reset();
  }

  // A record change (a route that holds the lock) whose statement sleeps that long.
  static std::future<HttpAnswer> SleepingChange(int seconds) {
    auto change = std::async(std::launch::async, [seconds] {
      return service->Get("/changerecord?m=C&u=anna&p=geheim&tableName=Langsam&RecId=1&Text=" +
                          std::to_string(seconds));
    });
    // The trigger's sleep, while the route holds the lock.
    WaitForStatement(*database, "DO SLEEP%");
    return change;
  }
  inline static std::unique_ptr<TestDatabase> database;
  inline static std::unique_ptr<RunningService> service;
};

TEST_F(ModuleLockTest, DigestLoginsOfEveryClientGoOnWhileALockedRouteSleeps) {
  auto change = SleepingChange(kStatementSeconds - 1);
  for (const char* client : {"C", "D"}) {
    SCOPED_TRACE(client);
    const std::string target = std::string("/ohneroute?m=") + client;
    const Clock::time_point challenged = Clock::now();
    const HttpAnswer challenge = service->Get(target);
    EXPECT_LT(Clock::now() - challenged, std::chrono::milliseconds(100));
    ASSERT_EQ(challenge.Status, 401);

    const DigestInput login{.uri = target, .nonce = NonceOf(challenge)};
    const Clock::time_point checked = Clock::now();
    const HttpAnswer answer = service->Get(target, {DigestHeader(login)});
    EXPECT_LT(Clock::now() - checked, std::chrono::milliseconds(100));
    EXPECT_EQ(answer.Status, 200) << answer.Body;
  }
  EXPECT_EQ(change.get().Status, 200);
}

TEST_F(ModuleLockTest, RequestsWaitingForTheLockHoldNoDatabaseConnection) {
  auto change = SleepingChange(kStatementSeconds - 1);
  std::vector<std::future<HttpAnswer>> waiting;
  for (int i = 0; i < 2 * kDatabaseConnections; ++i) {
    waiting.push_back(std::async(std::launch::async, [] {
      return service->Get("/changerecord?m=C&u=anna&p=geheim&tableName=Langsam&RecId=1&Text=0");
    }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Clock::time_point asked = Clock::now();
  const HttpAnswer query = service->Get("/jsonsql?m=C&u=anna&p=geheim&sql=SELECT+1+AS+a");
  EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(500));
  EXPECT_EQ(query.Status, 200) << query.Body;
  EXPECT_EQ(change.get().Status, 200);
  for (auto& answer : waiting) EXPECT_EQ(answer.get().Status, 200);
}

TEST_F(ModuleLockTest, AStatementOfALockedRouteEndsAtTheTimeLimit) {
  const std::string before = database->Scalar("SELECT Text FROM Langsam");
  const Clock::time_point started = Clock::now();
  auto change = SleepingChange(60);
  const HttpAnswer answer = change.get();
  const auto took = Clock::now() - started;
  EXPECT_EQ(answer.Status, 500);
  EXPECT_NE(answer.Body.find("max_statement_time"), std::string::npos) << answer.Body;
  EXPECT_GE(took, std::chrono::seconds(kStatementSeconds - 1));
  EXPECT_LT(took, std::chrono::seconds(kStatementSeconds + 5));
  // The record is as it was, and the next locked route runs at once.
  EXPECT_EQ(database->Scalar("SELECT Text FROM Langsam"), before);
  EXPECT_EQ(
      service->Get("/changerecord?m=D&u=anna&p=geheim&tableName=Langsam&RecId=1&Text=0").Status,
      200);
}

// Routes without the lock hold nobody up, and keep the time their statements take.
TEST_F(ModuleLockTest, StatementsOfOtherRoutesHaveNoSuchLimit) {
  const Clock::time_point started = Clock::now();
  const HttpAnswer answer = service->Get("/jsonsql?m=C&u=anna&p=geheim&sql=SELECT+SLEEP(" +
                                         std::to_string(kStatementSeconds + 1) + ")+AS+s");
  EXPECT_EQ(answer.Status, 200) << answer.Body;
  // Beyond the limit, by a margin: the server's SLEEP may end a few milliseconds early.
  EXPECT_GE(Clock::now() - started,
            std::chrono::seconds(kStatementSeconds) + std::chrono::milliseconds(500));
}

}  // namespace
