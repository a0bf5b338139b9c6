// One connection to a MariaDB server through Connector/C: the only place of the layer
// that holds a MYSQL handle. Every failure raises DbError with the client library's text.
#pragma once

#include <mysql.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform::db {

struct ResultFreer {
  void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using ResultHandle = std::unique_ptr<MYSQL_RES, ResultFreer>;

struct ConnectionSettings {
  std::string Host;  // a path beginning with "/" is a unix socket
  unsigned Port = 0;
  std::string User;
  std::string Password;
  std::string Database;  // empty: none
};

class Connection {
 public:
  void Open(const ConnectionSettings& settings);
  void Close();
  bool IsOpen() const { return mysql_ != nullptr; }

  // Makes the database the default one unless it already is; empty keeps the current one.
  void UseDatabase(const std::string& database);
  // Runs one statement; its whole result set, or nullptr for a statement without one.
  ResultHandle Run(std::string_view statement);
  std::int64_t AffectedRows() const;
  std::uint64_t InsertId() const;

 private:
  struct Closer {
    void operator()(MYSQL* mysql) const { mysql_close(mysql); }
  };

  MYSQL* Handle() const;
  void DropFurtherResults(MYSQL* mysql) const;
  [[noreturn]] void RaiseError() const;

  std::unique_ptr<MYSQL, Closer> mysql_;
  std::string database_;  // the default database as far as this side knows
};

}  // namespace platform::db
