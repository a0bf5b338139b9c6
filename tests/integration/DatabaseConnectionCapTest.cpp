// The database connections of the real binary against a real MariaDB server: requests of a
// client hold no more connections than the cap (KESTRIX_DB_CONNECTIONS), one beyond it
// waits a moment and then gets 503, requests without a login hold none while they wait
// for their nonce, and the database user can always still log in directly. The client's
// user may hold few connections (MAX_USER_CONNECTIONS), which stands in for the server's
// max_connections without taking the shared test server's connections.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "integration/support/RunningService.h"
#include "support/TestDatabase.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

constexpr int ServiceCap = 2;
constexpr int UserConnectionLimit = 6;
const std::string Login = "m=C&u=anna&p=geheim";

std::string CappedUser() {
  return "kt_cap_" + std::to_string(::getpid());
}

// A connection of the client's database user, made by the test beside the service.
class DirectSession {
 public:
  DirectSession() {
    session_.RemoteHost = MariaDbSocket();
    session_.RemoteUser = CappedUser();
    session_.RemotePassword = CappedUser();
    session_.SetActive(true);
  }
  // Statements of this user that are running the text (its own are visible to it).
  int Running(const std::string& statementStart) {
    platform::db::Query query(database_);
    platform::db::OpenSQL(query,
                          "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE " +
                              platform::db::QuotedSQLStr(statementStart + "%"));
    return query.Fields(0).AsInteger();
  }

 private:
  platform::db::Session session_;
  platform::db::Database database_{session_};
};

// Empty when the database user logs in directly, else the server's refusal.
std::string DirectLoginRefusal() {
  try {
    DirectSession session;
    return "";
  } catch (const platform::db::DbError& error) {
    return error.what();
  }
}

class DatabaseConnectionCapTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    database = std::make_unique<TestDatabase>(WithEmployeeAnna());
    const std::string user = "'" + CappedUser() + "'@'localhost'";
    RunAsAdmin("CREATE USER " + user + " IDENTIFIED BY '" + CappedUser() +
               "' WITH MAX_USER_CONNECTIONS " + std::to_string(UserConnectionLimit));
    RunAsAdmin("GRANT ALL PRIVILEGES ON " + database->Name() + ".* TO " + user);
    service = std::make_unique<RunningService>();
    ASSERT_TRUE(service->Start(CappedClientKey(),
                               {{"KESTRIX_DB_CONNECTIONS", std::to_string(ServiceCap)}}));
  }
  static void TearDownTestSuite() {
    service.reset();
    RunAsAdmin("DROP USER IF EXISTS '" + CappedUser() + "'@'localhost'");
    database.reset();
  }

  static std::string CappedClientKey() {
    return "\r\n[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\MORXMailer\\clients\\C]\r\n"
           "\"remoteHost\"=\"" +
           MariaDbSocket() + "\"\r\n\"remoteUser\"=\"" + CappedUser() +
           "\"\r\n\"remotePassword\"=\"" + CappedUser() + "\"\r\n\"remoteDatabase\"=\"" +
           database->Name() + "\"\r\n\"dbdir\"=\"/tmp\"\r\n";
  }

  // Requests that log in and hold their connection for the seconds, each once the server
  // runs its statement.
  static std::vector<std::future<HttpAnswer>> HoldConnections(int count, int seconds) {
    const std::string sleep = "SELECT SLEEP(" + std::to_string(seconds) + ")";
    std::vector<std::future<HttpAnswer>> holders;
    for (int i = 0; i < count; ++i) {
      holders.push_back(std::async(std::launch::async, [sleep] {
        return service->Get("/jsonsql?" + Login + "&sql=" + UrlEncode(sleep));
      }));
    }
    DirectSession watcher;
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         watcher.Running(sleep) < count && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(20ms);
    }
    return holders;
  }

  // A request that logged in reaches the route chain; the path of no route answers empty.
  static bool LoggedIn(const HttpAnswer& answer) {
    return answer.Status == 200 && !answer.HasHeader("www-authenticate");
  }

  inline static std::unique_ptr<TestDatabase> database;
  inline static std::unique_ptr<RunningService> service;
};

TEST_F(DatabaseConnectionCapTest, RequestBeyondTheCapWaitsForAConnectionThenGets503) {
  struct Case {
    int holdSeconds;
    bool servedAfterWaiting;
  };
  for (const Case& c : {Case{1, true}, Case{4, false}}) {
    SCOPED_TRACE("connections held for " + std::to_string(c.holdSeconds) + " s");
    auto holders = HoldConnections(ServiceCap, c.holdSeconds);
    EXPECT_EQ(DirectLoginRefusal(), "");

    const auto start = std::chrono::steady_clock::now();
    const HttpAnswer beyond = service->Get("/ohneroute?" + Login);
    const auto waited = std::chrono::steady_clock::now() - start;

    if (c.servedAfterWaiting) {
      EXPECT_TRUE(LoggedIn(beyond)) << beyond.StatusLine << " " << beyond.Body;
    } else {
      EXPECT_EQ(beyond.Status, 503) << beyond.Body;
      EXPECT_EQ(beyond.Header("retry-after"), "1");
      EXPECT_EQ(beyond.Header("access-control-allow-origin"), "*");
      EXPECT_GE(waited, 1500ms);
    }
    for (auto& holder : holders) EXPECT_EQ(holder.get().Status, 200);
  }
}

TEST_F(DatabaseConnectionCapTest, FloodWithoutLoginLeavesLoginsAndTheDatabaseUserIn) {
  std::atomic<bool> flooding{true};
  std::vector<std::jthread> flood;
  for (int i = 0; i < 32; ++i) {
    flood.emplace_back([&flooding] {
      while (flooding)
        RawExchange(service->Port(), "GET /ohneroute?m=C HTTP/1.1\r\nHost: x\r\n\r\n");
    });
  }
  std::this_thread::sleep_for(200ms);

  std::vector<std::string> failures;
  for (auto end = std::chrono::steady_clock::now() + 1500ms;
       std::chrono::steady_clock::now() < end;) {
    const HttpAnswer answer = service->Get("/ohneroute?" + Login);
    if (!LoggedIn(answer)) failures.push_back(answer.StatusLine + " " + answer.Body);
  }
  const std::string refusal = DirectLoginRefusal();
  flooding = false;
  flood.clear();

  EXPECT_TRUE(failures.empty()) << failures.size() << " logins failed, the first: "
                                << (failures.empty() ? "" : failures.front());
  EXPECT_EQ(refusal, "");
}

}  // namespace
