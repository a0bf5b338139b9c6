#include <mysql.h>

#include <atomic>

#include "platform/db/Db.h"
#include "platform/db/Dialect.h"
#include "platform/db/SessionImpl.h"

namespace platform::db {

namespace {

std::string NextSessionName() {
  static std::atomic<unsigned long long> counter{0};
  return "Session" + std::to_string(++counter);
}

std::string BaseTablesStatement(const std::string& database) {
  const std::string from = database.empty() ? "" : " FROM " + QuotedIdentifier(database);
  return "SHOW FULL TABLES" + from + " WHERE Table_type = 'BASE TABLE'";
}

}  // namespace

Session::Session() : impl_(std::make_unique<Impl>()) {}

Session::~Session() = default;

void Session::SetActive(bool active) {
  if (active == Active()) return;
  if (!active) {
    impl_->Server.Close();
    return;
  }
  if (AutoSessionName && !impl_->Named) {
    SessionName = NextSessionName();
    impl_->Named = true;
  }
  impl_->Server.Open({.Host = RemoteHost,
                      .Port = RemotePort,
                      .User = RemoteUser,
                      .Password = RemotePassword,
                      .Database = RemoteDatabase});
}

bool Session::Active() const {
  return impl_->Server.IsOpen();
}

void Session::SetStatementTimeLimit(std::chrono::seconds limit) {
  SetActive(true);
  impl_->Server.Run("SET SESSION max_statement_time = " + std::to_string(limit.count()));
}

std::vector<std::string> Session::GetTableNames(const std::string& remoteDatabase) {
  SetActive(true);
  const ResultHandle result = impl_->Server.Run(BaseTablesStatement(remoteDatabase));
  std::vector<std::string> names;
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    const unsigned long* lengths = mysql_fetch_lengths(result.get());
    names.emplace_back(row[0], lengths[0]);
  }
  return names;
}

Database::Database(Session& session) : session_(session) {}

}  // namespace platform::db
