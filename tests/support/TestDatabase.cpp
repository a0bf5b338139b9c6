#include "support/TestDatabase.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/db/Db.h"

namespace testing_support {

namespace fs = std::filesystem;

// Run by hand, a test program starts the server itself and leaves it for the next run.
std::string MariaDbFolder() {
  const char* configured = std::getenv("KESTRIX_TEST_MARIADB_DIR");
  if (configured && *configured) return configured;
  static std::once_flag started;
  static std::string folder = (fs::temp_directory_path() / "kestrix-test-mariadb").string();
  std::call_once(started, [] {
    std::string command = std::string(KESTRIX_SOURCE_DIR) + "/scripts/mariadb-start " + folder;
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot start MariaDB");
  });
  return folder;
}

std::string AdminUser() {
  const passwd* entry = ::getpwuid(::geteuid());
  if (entry == nullptr) throw std::runtime_error("the test runs as a user without a name");
  return entry->pw_name;
}

void RunAsAdmin(const std::string& statement) {
  platform::db::Session session;
  session.RemoteHost = MariaDbSocket();
  session.RemoteUser = AdminUser();
  session.SetActive(true);
  platform::db::Database database(session);
  platform::db::Query query(database);
  query.SetSQL(statement);
  query.ExecSQL();
}

void WaitForStatement(const TestDatabase& database, const std::string& likePattern,
                      std::chrono::milliseconds running) {
  platform::db::Session session;
  session.RemoteHost = MariaDbSocket();
  session.RemoteUser = AdminUser();
  platform::db::Database admin(session);
  platform::db::Query query(admin);
  const std::string statement = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = " +
                                platform::db::QuotedSQLStr(database.Name()) + " AND INFO LIKE " +
                                platform::db::QuotedSQLStr(likePattern) +
                                " AND TIME_MS >= " + std::to_string(running.count());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    platform::db::OpenSQL(query, statement);
    if (query.Fields(0).AsInteger() > 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("no statement like " + likePattern + " came to run");
}

// Only a wait for a lock holds a statement on such small tables for this long.
void WaitForLockWait(const TestDatabase& database, const std::string& table) {
  WaitForStatement(database, "%" + table + " %", std::chrono::milliseconds(301));
}

void ConnectToTestServer(platform::db::Session& session, const std::string& database) {
  session.RemoteHost = MariaDbSocket();
  session.RemoteUser = "kestrix";
  session.RemotePassword = "kestrix";
  session.RemoteDatabase = database;
  session.SetActive(true);
}

TestConnection::TestConnection(const std::string& databaseName) {
  ConnectToTestServer(session, databaseName);
  database.RemoteDatabase = databaseName;
}

// The server's own socket: the test run's folder points to it when the server keeps its
// files elsewhere, and that folder may be closed to other users than the tests' own
// (the service's user, say).
std::string MariaDbSocket() {
  const fs::path socket = fs::path(MariaDbFolder()) / "mysqld.sock";
  std::error_code error;
  const fs::path real = fs::canonical(socket, error);
  return (error ? socket : real).string();
}

TestDatabase::TestDatabase(const std::vector<std::string>& statements) {
  static std::atomic<int> counter{0};
  name_ = "kt_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  RunAsAdmin("CREATE DATABASE " + name_ + " CHARACTER SET utf8mb4 COLLATE utf8mb4_bin");
  for (const char* host : {"%", "localhost"}) {
    RunAsAdmin("GRANT ALL PRIVILEGES ON " + name_ + ".* TO 'kestrix'@'" + host + "'");
  }
  for (const auto& statement : statements) Execute(statement);
}

TestDatabase::~TestDatabase() {
  try {
    RunAsAdmin("DROP DATABASE IF EXISTS " + name_);
    for (const char* host : {"%", "localhost"}) {
      RunAsAdmin("REVOKE ALL PRIVILEGES ON " + name_ + ".* FROM 'kestrix'@'" + host + "'");
    }
  } catch (...) {
  }
}

void TestDatabase::Execute(const std::string& statement) {
  TestConnection connection(name_);
  platform::db::Query query(connection.database);
  query.SetSQL(statement);
  query.ExecSQL();
}

void TestDatabase::LoadDemoData() {
  const std::string command = std::string(KESTRIX_SOURCE_DIR) + "/scripts/demo-db " +
                              MariaDbSocket() + " " + name_ + " >/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot load the demo data");
}

std::string TestDatabase::Scalar(const std::string& statement) {
  TestConnection connection(name_);
  platform::db::Query query(connection.database);
  query.SetSQL(statement);
  query.Open();
  return query.IsEmpty() ? "" : query.Fields(0).AsString();
}

std::string TestDatabase::ClientKey(const std::string& client, const std::string& dataDir) const {
  return "\r\n[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\MORXMailer\\clients\\" + client +
         "]\r\n\"remoteHost\"=\"" + MariaDbSocket() + "\"\r\n\"remoteUser\"=\"kestrix\"\r\n" +
         "\"remotePassword\"=\"kestrix\"\r\n\"remoteDatabase\"=\"" + name_ + "\"\r\n\"dbdir\"=\"" +
         dataDir + "\"\r\n";
}

}  // namespace testing_support
