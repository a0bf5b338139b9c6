// Tables: the rows of one table, written back through the table's primary key.
#include "platform/db/DataSetImpl.h"
#include "platform/db/Dialect.h"

namespace platform::db {

namespace {

constexpr const char* kHexDigits = "0123456789ABCDEF";

// Bytes of a blob as a hex literal, so that no byte depends on the connection's
// character set.
std::string HexLiteral(const std::string& bytes) {
  std::string literal = "X'";
  literal.reserve(bytes.size() * 2 + 3);
  for (const unsigned char byte : bytes) {
    literal += kHexDigits[byte >> 4];
    literal += kHexDigits[byte & 15];
  }
  return literal + "'";
}

std::string Literal(const ColumnInfo& column, const Value& value) {
  if (!value) return "NULL";
  if (column.Type == FieldType::ftBlob) return HexLiteral(*value);
  return QuotedSQLStr(*value);
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string result;
  for (const std::string& part : parts) {
    if (!result.empty()) result += separator;
    result += part;
  }
  return result;
}

// The condition that finds one record: its primary key, or every column where the table
// has none.
std::string RecordCondition(const std::vector<ColumnInfo>& columns, const Row& row) {
  bool hasKey = false;
  for (const ColumnInfo& column : columns) hasKey = hasKey || column.PrimaryKey;
  std::vector<std::string> terms;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (hasKey && !columns[i].PrimaryKey) continue;
    terms.push_back(QuotedIdentifier(columns[i].Name) + " <=> " + Literal(columns[i], row[i]));
  }
  return Joined(terms, " AND ");
}

}  // namespace

Table::Table(Database& database) : DataSet(database) {}

Table::~Table() = default;

std::string Table::SelectStatement() const {
  std::string statement = "SELECT * FROM " + QuotedIdentifier(TableName);
  if (Filtered && !text::Trim(Filter).empty()) statement += " WHERE " + Filter;
  return statement;
}

void Table::Append() {
  CheckActive();
  Cancel();
  impl_->Buffer.assign(impl_->Columns.size(), std::nullopt);
  impl_->Changed.assign(impl_->Columns.size(), false);
  impl_->Mode = DataSetState::State::Insert;
}

void Table::Edit() {
  CheckActive();
  if (impl_->Mode == DataSetState::State::Insert || impl_->Mode == DataSetState::State::Edit)
    return;
  if (impl_->Rows.Empty()) return Append();
  impl_->Buffer = impl_->Rows.Copy(impl_->Current);
  impl_->Changed.assign(impl_->Columns.size(), false);
  impl_->Mode = DataSetState::State::Edit;
}

void Table::Cancel() {
  if (impl_->Mode != DataSetState::State::Insert && impl_->Mode != DataSetState::State::Edit)
    return;
  impl_->Buffer.clear();
  impl_->Changed.clear();
  impl_->Mode = DataSetState::State::Browse;
}

void Table::Post() {
  if (impl_->Mode != DataSetState::State::Insert && impl_->Mode != DataSetState::State::Edit)
    return;
  const std::vector<ColumnInfo>& columns = impl_->Columns;
  const std::string table = QuotedIdentifier(TableName);
  Connection& server = Server();

  std::vector<std::string> names, values, assignments;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!impl_->Changed[i]) continue;
    const std::string name = QuotedIdentifier(columns[i].Name);
    const std::string value = Literal(columns[i], impl_->Buffer[i]);
    names.push_back(name);
    values.push_back(value);
    assignments.push_back(name + " = " + value);
  }

  Row record = impl_->Buffer;
  const bool inserting = impl_->Mode == DataSetState::State::Insert;
  if (inserting) {
    server.Run("INSERT INTO " + table + " (" + Joined(names, ", ") + ") VALUES (" +
               Joined(values, ", ") + ")");
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].AutoIncrement && !impl_->Changed[i]) {
        record[i] = std::to_string(server.InsertId());
      }
    }
  } else if (!assignments.empty()) {
    server.Run("UPDATE " + table + " SET " + Joined(assignments, ", ") + " WHERE " +
               RecordCondition(columns, impl_->Rows.Copy(impl_->Current)) + " LIMIT 1");
  }

  // Read the record back, so that it shows what the server made of it (defaults,
  // generated keys, rounding).
  const ResultHandle fresh = server.Run("SELECT * FROM " + table + " WHERE " +
                                        RecordCondition(columns, record) + " LIMIT 1");
  if (MYSQL_ROW row = fresh ? mysql_fetch_row(fresh.get()) : nullptr) {
    const unsigned long* lengths = mysql_fetch_lengths(fresh.get());
    for (std::size_t i = 0; i < columns.size() && i < mysql_num_fields(fresh.get()); ++i) {
      record[i] = row[i] ? Value(std::string(row[i], lengths[i])) : std::nullopt;
    }
  }

  if (inserting) {
    impl_->Rows.Append(std::move(record));
    impl_->Current = impl_->Rows.Size() - 1;
  } else {
    impl_->Rows.Replace(impl_->Current, std::move(record));
  }
  impl_->AtEof = false;
  Cancel();
}

void Table::Delete() {
  CheckActive();
  if (impl_->Mode == DataSetState::State::Insert) return Cancel();
  Cancel();
  if (impl_->Rows.Empty()) throw DbError("Operation für eine leere Datenmenge nicht möglich");
  Server().Run("DELETE FROM " + QuotedIdentifier(TableName) + " WHERE " +
               RecordCondition(impl_->Columns, impl_->Rows.Copy(impl_->Current)) + " LIMIT 1");
  impl_->Rows.Erase(impl_->Current);
  if (impl_->Current >= impl_->Rows.Size() && impl_->Current > 0) --impl_->Current;
  impl_->AtEof = impl_->Rows.Empty();
}

}  // namespace platform::db
