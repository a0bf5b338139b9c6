// A database of the test's own on the test run's MariaDB server (scripts/mariadb-start,
// started by the CTest fixture, or by the first test that needs it when run by hand).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/db/Db.h"

namespace testing_support {

// The folder the server was started in (scripts/mariadb-start DIR) and its unix socket.
std::string MariaDbFolder();
std::string MariaDbSocket();

// The server's administrative account: named after the OS user who started it, and
// reachable only by that user through the unix socket.
std::string AdminUser();

// A statement run by the server's administrator: the service's user has rights on the
// databases granted to it alone, so databases are made, granted and dropped this way.
void RunAsAdmin(const std::string& statement);

// Sets the session up for the test server's user and connects it, opening the database
// (none for an empty name).
void ConnectToTestServer(platform::db::Session& session, const std::string& database = "");

// A session and a database object on the test server, connected to one database.
struct TestConnection {
  explicit TestConnection(const std::string& databaseName);
  platform::db::Session session;
  platform::db::Database database{session};
};

class TestDatabase {
 public:
  // Creates a fresh database with a unique name and runs the statements in it.
  explicit TestDatabase(const std::vector<std::string>& statements = {});
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  const std::string& Name() const { return name_; }
  void Execute(const std::string& statement);
  // Replaces the contents by the demo ERP database (demo/schema.sql and demo/data.sql).
  void LoadDemoData();
  // The first column of the first row, as text ("" for none).
  std::string Scalar(const std::string& statement);
  // The registry key lines of a client whose connection key names this database.
  std::string ClientKey(const std::string& client, const std::string& dataDir = "/tmp") const;

 private:
  std::string name_;
};

// Returns once a statement on the database whose text is LIKE the pattern has run for at
// least that long; raises after 10 seconds without.
void WaitForStatement(const TestDatabase& database, const std::string& likePattern,
                      std::chrono::milliseconds running = std::chrono::milliseconds(0));
// Returns once a statement on the database that names the table waits for a row lock
// that another session holds; raises after 10 seconds without.
void WaitForLockWait(const TestDatabase& database, const std::string& table);

}  // namespace testing_support
