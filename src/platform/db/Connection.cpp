#include "platform/db/Connection.h"

#include <mutex>

#include "platform/db/Db.h"

namespace platform::db {

namespace {

// A server that does not answer at all should not hold a request for minutes.
constexpr unsigned kConnectTimeoutSeconds = 15;
constexpr const char* kCharacterSet = "utf8mb4";
// An UPDATE counts the rows it matched, also those that already held the new values: a
// table's write-back can then tell "written" from "no such record any more".
constexpr unsigned long kClientFlags = CLIENT_FOUND_ROWS;

// The client library's global state is set up once per process; mysql_init would do it
// on its own, but not safely when the first connections start on several threads at once.
void InitializeClientLibrary() {
  static std::once_flag initialized;
  std::call_once(initialized, [] {
    if (mysql_library_init(0, nullptr, nullptr) != 0) {
      throw DbError("Die MariaDB-Client-Bibliothek lässt sich nicht initialisieren");
    }
  });
}

const char* NullWhenEmpty(const std::string& text) {
  return text.empty() ? nullptr : text.c_str();
}

bool IsSocketPath(const std::string& host) {
  return !host.empty() && host.front() == '/';
}

}  // namespace

void Connection::Open(const ConnectionSettings& settings) {
  InitializeClientLibrary();
  std::unique_ptr<MYSQL, Closer> mysql(mysql_init(nullptr));
  if (!mysql) throw DbError("Nicht genug Speicher für eine Datenbankverbindung");
  mysql_options(mysql.get(), MYSQL_SET_CHARSET_NAME, kCharacterSet);
  mysql_options(mysql.get(), MYSQL_OPT_CONNECT_TIMEOUT, &kConnectTimeoutSeconds);

  const bool viaSocket = IsSocketPath(settings.Host);
  const char* host = viaSocket ? nullptr : NullWhenEmpty(settings.Host);
  const char* socket = viaSocket ? settings.Host.c_str() : nullptr;
  if (!mysql_real_connect(mysql.get(), host, settings.User.c_str(), settings.Password.c_str(),
                          NullWhenEmpty(settings.Database), settings.Port, socket, kClientFlags)) {
    throw DbError(mysql_error(mysql.get()));
  }
  mysql_ = std::move(mysql);
  database_ = settings.Database;
}

void Connection::Close() {
  mysql_.reset();
  database_.clear();
}

void Connection::UseDatabase(const std::string& database) {
  if (database.empty() || database == database_) return;
  if (mysql_select_db(Handle(), database.c_str()) != 0) RaiseError();
  database_ = database;
}

ResultHandle Connection::Run(std::string_view statement) {
  MYSQL* mysql = Handle();
  if (mysql_real_query(mysql, statement.data(), statement.size()) != 0) RaiseError();
  ResultHandle result(mysql_store_result(mysql));
  // No result although the statement has columns: the transfer failed.
  if (!result && mysql_field_count(mysql) != 0) RaiseError();
  DropFurtherResults(mysql);
  return result;
}

std::int64_t Connection::AffectedRows() const {
  const my_ulonglong rows = mysql_affected_rows(Handle());
  return rows == static_cast<my_ulonglong>(-1) ? -1 : static_cast<std::int64_t>(rows);
}

std::uint64_t Connection::InsertId() const {
  return mysql_insert_id(Handle());
}

// A procedure call answers with more than one result; the first counts, and the others
// must be read, or the connection refuses every later statement.
void Connection::DropFurtherResults(MYSQL* mysql) const {
  while (mysql_more_results(mysql)) {
    if (mysql_next_result(mysql) > 0) RaiseError();
    ResultHandle further(mysql_store_result(mysql));
  }
}

MYSQL* Connection::Handle() const {
  if (!mysql_) throw DbError("Keine Verbindung zum Datenbankserver");
  return mysql_.get();
}

void Connection::RaiseError() const {
  throw DbError(mysql_error(mysql_.get()));
}

}  // namespace platform::db
