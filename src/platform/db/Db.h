// The database layer: sessions, databases, queries, tables and fields over a MariaDB
// server, in the shape the system's code expects of its database engine.
//
// What the system's code may rely on:
// - one server connection per Session; Active := true connects (host, port, user,
//   password and the database it opens with; a host beginning with "/" is a unix
//   socket); the connection sends no statement of its own after connecting;
// - every failure of the server or of a statement raises DbError whose message is the
//   server's own text;
// - a Query runs the statement text it holds; statements keep their meaning on MariaDB:
//   outside string literals a trailing "TOP n" becomes "LIMIT n", "CAST(x AS MEMO)"
//   becomes "CAST(x AS CHAR)" and "CAST(x AS BLOB)" becomes "CAST(x AS BINARY)"; the
//   column name Key, a reserved word in MariaDB, reaches the server as `Key`;
//   "CURRENT_DATE - n" is the date n days back;
// - results are held client-side, so RecordCount is known after Open; a Unidirectional
//   dataset instead reads its rows as the server sends them, for one walk from the first
//   record to Eof: RecordCount counts the records read so far (all at Eof), First works
//   only before the first Next, a table's records cannot be changed, the session runs no
//   other statement until the walk reaches Eof or the dataset closes, and a server error
//   that arrives between rows raises DbError from Next and leaves the dataset closed;
// - a Table is "SELECT * FROM name [WHERE filter]", or with FieldsOnly the table's fields
//   and none of its rows (the server reads no row); Append/Edit/Post/Delete become
//   INSERT/UPDATE/DELETE through the table's primary key (without one, through every
//   column but floating-point ones); a record that is no longer there raises DbError;
//   Edit on an empty table appends; moving to another record posts a pending change;
// - field types come from the result's metadata (see FieldType); AsString of a value
//   follows the German regional settings (dates "dd.mm.yyyy", times "hh:nn:ss", a
//   date-time "dd.mm.yyyy hh:nn:ss" without the time at midnight, decimal comma);
// - Query::SaveToStream writes a self-describing result-set stream (README);
// - after SetStatementTimeLimit, a statement of the session that runs longer is ended by
//   the server, which raises DbError with the server's text as any failed statement does;
// - statements take effect when they run, unless a Transaction of their database is
//   open: then they take effect together at its Commit, or not at all when it ends
//   without one (an exception on the way) or the connection is lost before.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/Text.h"

namespace platform::db {

class Connection;
class DataSetState;

class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class FieldType {
  ftUnknown,
  ftString,    // CHAR, VARCHAR
  ftSmallint,  // TINYINT (not (1)), SMALLINT
  ftInteger,   // INT, MEDIUMINT
  ftAutoInc,   // INT with AUTO_INCREMENT
  ftLargeint,  // BIGINT, INT UNSIGNED (its values exceed 32 bits)
  ftBoolean,   // TINYINT(1), BOOLEAN
  ftFloat,     // FLOAT, DOUBLE
  ftBCD,       // DECIMAL
  ftDate,      // DATE
  ftTime,      // TIME
  ftDateTime,  // DATETIME, TIMESTAMP
  ftBlob,      // BLOB family (binary character set)
  ftMemo,      // TEXT family
};

// "ftInteger" and so on; the names the result-set stream writes.
std::string_view FieldTypeName(FieldType type);

// The engine's text functions.
// A text as an SQL string literal in single quotes that the server reads back as the text.
std::string QuotedSQLStr(const std::string& text);
// A finite number as an SQL number that the server reads back as the same double, with
// "." whatever the regional settings ("1.5", "-0.1", "1e+20").
std::string FloatToSQLStr(double value);
// "yyyy-mm-dd".
std::string DateToAnsiStr(text::TDateTime value);
// "yyyy-mm-dd hh:nn" (24-hour), then ":ss" when the seconds or milliseconds are not 0,
// then "." and the milliseconds in three digits when those are not 0.
std::string DateTimeToAnsiStr(text::TDateTime value, bool is24Hour = true);

class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::string RemoteHost;
  unsigned RemotePort = 12005;
  std::string RemoteUser;
  std::string RemotePassword;
  std::string RemoteDatabase;  // the database the connection opens with
  bool AutoSessionName = false;
  std::string SessionName;  // unique per process when AutoSessionName is set

  void SetActive(bool active);
  bool Active() const;
  // From now on, for the connection's life, the server ends any statement of it that runs
  // longer than limit (connecting first when needed).
  void SetStatementTimeLimit(std::chrono::seconds limit);
  // Table names of a database, in the order the server gives them.
  std::vector<std::string> GetTableNames(const std::string& remoteDatabase);

 private:
  friend class Database;
  friend class DataSet;      // datasets run their statements on the session's connection
  friend class Transaction;  // and so does a transaction
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// One database on the session's server.
class Database {
 public:
  explicit Database(Session& session);
  Session& GetSession() const { return session_; }
  std::string RemoteDatabase;
  std::string DatabaseName;  // "db_" + session name, by the caller's convention

 private:
  Session& session_;
};

// One transaction on the database's session: begun when made, committed by Commit,
// rolled back when it ends without a Commit. Locking reads (SELECT ... FOR UPDATE) hold
// their rows until then. One at a time per session.
class Transaction {
 public:
  explicit Transaction(Database& database);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Raises DbError when the server refuses it; the transaction is over either way.
  void Commit();
  // Undoes every change since the start; nothing happens when it is already over.
  void Rollback();

 private:
  Database& database_;
  bool open_ = false;
};

class Field {
 public:
  virtual ~Field() = default;
  virtual const std::string& FieldName() const = 0;
  virtual FieldType DataType() const = 0;
  // Declared size: characters of a string, the maximum length of a blob or memo.
  virtual std::int64_t Size() const = 0;
  virtual bool ReadOnly() const = 0;

  virtual bool IsNull() const = 0;
  virtual std::string AsString() const = 0;  // blob and memo: the bytes
  // The value's text as the server reads and writes it (a blob's or memo's bytes), without
  // a copy; empty for NULL. Valid until the dataset moves or changes the record.
  virtual std::string_view ServerText() const = 0;
  virtual int AsInteger() const = 0;
  virtual std::int64_t AsLargeInt() const = 0;
  virtual double AsFloat() const = 0;
  virtual bool AsBoolean() const = 0;
  virtual text::TDateTime AsDateTime() const = 0;
  virtual void SaveToFile(const std::string& path) const = 0;
  virtual void SaveToStream(std::ostream& stream) const = 0;

  // Assignment, for a table in the append or edit state.
  virtual void SetAsString(const std::string& value) = 0;
  virtual void SetAsInteger(int value) = 0;
  virtual void SetAsFloat(double value) = 0;
  virtual void SetAsBoolean(bool value) = 0;
  virtual void SetAsDateTime(text::TDateTime value) = 0;
  virtual void Clear() = 0;  // null
};

class DataSet {
 public:
  explicit DataSet(Database& database);
  virtual ~DataSet();
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

  Database& GetDatabase() const { return database_; }
  // Rows read as the dataset moves on rather than all at Open; see the layer's contract.
  // Takes effect at the next Open.
  bool Unidirectional = false;

  void Open();
  void Close();
  bool Active() const;

  int RecordCount() const;
  bool IsEmpty() const { return RecordCount() == 0; }
  void First();
  void Next();
  bool Eof() const;

  int FieldCount() const;
  Field& Fields(int index);
  // Raises DbError "Das Feld '<name>' wurde nicht gefunden" when there is none.
  Field& FieldByName(const std::string& name);
  // Without regard to case; nullptr when there is none.
  Field* FindField(const std::string& name);

 protected:
  virtual std::string SelectStatement() const = 0;
  // Called before the current record changes; a table posts a pending change here.
  virtual void CheckBrowseMode() {}
  // The session's connection, switched to this dataset's database.
  Connection& Server() const;
  // Raises DbError unless the dataset is open.
  void CheckActive() const;

  std::unique_ptr<DataSetState> impl_;

 private:
  [[noreturn]] static void RaiseNoResult();

  Database& database_;
};

enum class StatementType { Select, Other };

class Query : public DataSet {
 public:
  explicit Query(Database& database);
  ~Query() override;

  // Replaces the whole statement text; closes the query when it is open.
  void SetSQL(const std::string& statement);
  const std::string& SQL() const { return sql_; }
  void Prepare();
  StatementType GetStatementType() const;
  // Runs a statement that returns no rows.
  void ExecSQL();
  std::int64_t RowsAffected() const;
  // The open result set as a self-describing stream (field names, types, sizes, rows).
  void SaveToStream(std::ostream& stream) const;

 protected:
  std::string SelectStatement() const override;

 private:
  std::string sql_;
  std::int64_t rowsAffected_ = -1;
};

// The statement as the query's whole text, run: OpenSQL for a statement that returns
// rows, ExecSQL for any other.
void OpenSQL(Query& query, const std::string& statement);
void ExecSQL(Query& query, const std::string& statement);

class Table : public DataSet {
 public:
  explicit Table(Database& database);
  ~Table() override;

  std::string TableName;
  std::string Filter;
  bool Filtered = false;
  // Opens with the fields but without any record, whatever the filter: enough to append,
  // at no cost for the rows. Takes effect at the next Open.
  bool FieldsOnly = false;

  void Append();
  void Edit();  // on an empty table: Append
  void Post();  // INSERT or UPDATE; after an INSERT the record holds its generated key
  void Cancel();
  void Delete();

 protected:
  std::string SelectStatement() const override;
  void CheckBrowseMode() override { Post(); }
};

// Reads back what Query::SaveToStream wrote: names, types and sizes, then the rows.
struct StoredResult {
  struct Column {
    std::string Name;
    FieldType Type;
    std::int64_t Size;
  };
  std::vector<Column> Columns;
  std::vector<std::vector<std::optional<std::string>>> Rows;
};
StoredResult LoadResultStream(std::istream& stream);

}  // namespace platform::db
