// One connection to a MariaDB server through Connector/C: the only place of the layer
// that holds a MYSQL handle. Every failure raises DbError with the client library's text.
#pragma once

#include <mysql.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::db {

struct ResultFreer {
  void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using ResultHandle = std::unique_ptr<MYSQL_RES, ResultFreer>;

// The rows of one statement read as the server sends them, one at a time, so that a large
// result is never held whole; a row's values lie in the connection's receive buffer and
// last until the next row is read. Until the last row is read, the connection runs no other
// statement (the client library refuses it with its own message); rows given up before
// their end are read to it when they are freed.
class UnbufferedRows {
 public:
  UnbufferedRows(MYSQL* mysql, ResultHandle result);

  unsigned FieldCount() const { return mysql_num_fields(result_.get()); }
  const MYSQL_FIELD* Fields() const { return mysql_fetch_fields(result_.get()); }
  // Moves to the next row; false after the last one, when the statement's further results
  // are dropped too. An error that the server sends between rows raises DbError.
  bool Next();
  // A value of the current row; nullopt is NULL.
  std::optional<std::string_view> Value(std::size_t column) const {
    if (!row_) RaiseReleased();
    if (!row_[column]) return std::nullopt;
    return std::string_view(row_[column], lengths_[column]);
  }
  // Rows read so far.
  std::size_t Count() const { return count_; }
  bool AtEnd() const { return atEnd_; }
  // The connection closes: the rows are freed while it can still read them, and every
  // further step raises DbError.
  void Release();

 private:
  [[noreturn]] static void RaiseReleased();

  MYSQL* mysql_;
  ResultHandle result_;
  MYSQL_ROW row_ = nullptr;
  const unsigned long* lengths_ = nullptr;
  std::size_t count_ = 0;
  bool atEnd_ = false;
};

struct ConnectionSettings {
  std::string Host;  // a path beginning with "/" is a unix socket
  unsigned Port = 0;
  std::string User;
  std::string Password;
  std::string Database;  // empty: none
};

class Connection {
 public:
  Connection() = default;
  ~Connection() { Close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Open(const ConnectionSettings& settings);
  void Close();
  bool IsOpen() const { return mysql_ != nullptr; }

  // Makes the database the default one unless it already is; empty keeps the current one.
  void UseDatabase(const std::string& database);
  // Runs one statement; its whole result set, or nullptr for a statement without one.
  ResultHandle Run(std::string_view statement);
  // Runs one statement whose rows are read as the server sends them, rather than stored
  // at once; nullptr for a statement without a result. The rows are released when the
  // connection closes.
  std::shared_ptr<UnbufferedRows> RunUnbuffered(std::string_view statement);
  std::int64_t AffectedRows() const;
  std::uint64_t InsertId() const;

 private:
  struct Closer {
    void operator()(MYSQL* mysql) const { mysql_close(mysql); }
  };

  MYSQL* Handle() const;
  // Before the next statement: unbuffered rows read to their end or given up leave the
  // connection, with their statement's further results.
  void FinishUnbuffered();
  [[noreturn]] void RaiseError() const;

  std::unique_ptr<MYSQL, Closer> mysql_;
  std::string database_;                      // the default database as far as this side knows
  std::weak_ptr<UnbufferedRows> unbuffered_;  // their dataset owns them
};

}  // namespace platform::db
