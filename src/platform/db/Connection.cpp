#include "platform/db/Connection.h"

#include <errmsg.h>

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

[[noreturn]] void RaiseServerError(MYSQL* mysql) {
  throw DbError(mysql_error(mysql));
}

// A procedure call answers with more than one result; the first counts, and the others
// must be read, or the connection refuses every later statement.
void DropFurtherResults(MYSQL* mysql) {
  while (mysql_more_results(mysql)) {
    if (mysql_next_result(mysql) > 0) RaiseServerError(mysql);
    ResultHandle further(mysql_store_result(mysql));
  }
}

}  // namespace

// ---- UnbufferedRows ---------------------------------------------------------------

UnbufferedRows::UnbufferedRows(MYSQL* mysql, ResultHandle result)
    : mysql_(mysql), result_(std::move(result)) {}

bool UnbufferedRows::Next() {
  if (atEnd_) return false;
  if (!result_) RaiseReleased();
  row_ = mysql_fetch_row(result_.get());
  if (row_) {
    lengths_ = mysql_fetch_lengths(result_.get());
    ++count_;
    return true;
  }
  atEnd_ = true;
  // The end of the rows and an error between them look alike but for the error number. A
  // statement that the library refused while the rows were read leaves its error behind;
  // that is no error of the rows.
  const unsigned error = mysql_errno(mysql_);
  if (error != 0 && error != CR_COMMANDS_OUT_OF_SYNC) RaiseServerError(mysql_);
  DropFurtherResults(mysql_);
  return false;
}

void UnbufferedRows::RaiseReleased() {
  throw DbError("Keine Verbindung zum Datenbankserver");
}

void UnbufferedRows::Release() {
  result_.reset();
  row_ = nullptr;
}

// ---- Connection -------------------------------------------------------------------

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
  if (const std::shared_ptr<UnbufferedRows> rows = unbuffered_.lock()) rows->Release();
  unbuffered_.reset();
  mysql_.reset();
  database_.clear();
}

void Connection::UseDatabase(const std::string& database) {
  if (database.empty() || database == database_) return;
  MYSQL* mysql = Handle();
  FinishUnbuffered();
  if (mysql_select_db(mysql, database.c_str()) != 0) RaiseError();
  database_ = database;
}

ResultHandle Connection::Run(std::string_view statement) {
  MYSQL* mysql = Handle();
  FinishUnbuffered();
  if (mysql_real_query(mysql, statement.data(), statement.size()) != 0) RaiseError();
  ResultHandle result(mysql_store_result(mysql));
  // No result although the statement has columns: the transfer failed.
  if (!result && mysql_field_count(mysql) != 0) RaiseError();
  DropFurtherResults(mysql);
  return result;
}

std::shared_ptr<UnbufferedRows> Connection::RunUnbuffered(std::string_view statement) {
  MYSQL* mysql = Handle();
  FinishUnbuffered();
  if (mysql_real_query(mysql, statement.data(), statement.size()) != 0) RaiseError();
  ResultHandle result(mysql_use_result(mysql));
  if (!result) {
    if (mysql_field_count(mysql) != 0) RaiseError();
    DropFurtherResults(mysql);
    return nullptr;
  }
  auto rows = std::make_shared<UnbufferedRows>(mysql, std::move(result));
  unbuffered_ = rows;
  return rows;
}

std::int64_t Connection::AffectedRows() const {
  const my_ulonglong rows = mysql_affected_rows(Handle());
  return rows == static_cast<my_ulonglong>(-1) ? -1 : static_cast<std::int64_t>(rows);
}

std::uint64_t Connection::InsertId() const {
  return mysql_insert_id(Handle());
}

void Connection::FinishUnbuffered() {
  const std::shared_ptr<UnbufferedRows> rows = unbuffered_.lock();
  if (rows && !rows->AtEnd()) return;  // the client library refuses the statement
  unbuffered_.reset();
  DropFurtherResults(Handle());
}

MYSQL* Connection::Handle() const {
  if (!mysql_) throw DbError("Keine Verbindung zum Datenbankserver");
  return mysql_.get();
}

void Connection::RaiseError() const {
  RaiseServerError(mysql_.get());
}

}  // namespace platform::db
