// Tables: the rows of one table, written back through the table's primary key.
#include <algorithm>

#include "platform/db/DataSetImpl.h"
#include "platform/db/Dialect.h"

namespace platform::db {

namespace {

using text::Join;

bool Editing(const DataSetState& state) {
  return state.Mode == DataSetState::State::Insert || state.Mode == DataSetState::State::Edit;
}

// Bytes of a blob as a hex literal, so that no byte depends on the connection's
// character set.
std::string Literal(const ColumnInfo& column, const Value& value) {
  if (!value) return "NULL";
  if (column.Type == FieldType::ftBlob) return "X'" + text::HexText(*value) + "'";
  return QuotedSQLStr(*value);
}

// The condition that finds one record: its primary key, or where the table has none,
// every column but the floating-point ones, whose stored values a text does not match.
std::string RecordCondition(const std::vector<ColumnInfo>& columns, const Row& row) {
  bool hasKey = false;
  for (const ColumnInfo& column : columns) hasKey = hasKey || column.PrimaryKey;
  std::vector<std::string> terms;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (hasKey ? !columns[i].PrimaryKey : columns[i].Type == FieldType::ftFloat) continue;
    terms.push_back(QuotedIdentifier(columns[i].Name) + " <=> " + Literal(columns[i], row[i]));
  }
  return Join(terms, " AND ");
}

std::string InsertStatement(const std::string& table, const DataSetState& state) {
  std::vector<std::string> names, values;
  for (std::size_t i = 0; i < state.Columns.size(); ++i) {
    if (!state.Changed[i]) continue;
    names.push_back(QuotedIdentifier(state.Columns[i].Name));
    values.push_back(Literal(state.Columns[i], state.Buffer[i]));
  }
  return "INSERT INTO " + table + " (" + Join(names, ", ") + ") VALUES (" + Join(values, ", ") +
         ")";
}

// Empty when no field was assigned.
std::string UpdateStatement(const std::string& table, const DataSetState& state) {
  std::vector<std::string> assignments;
  for (std::size_t i = 0; i < state.Columns.size(); ++i) {
    if (!state.Changed[i]) continue;
    assignments.push_back(QuotedIdentifier(state.Columns[i].Name) + " = " +
                          Literal(state.Columns[i], state.Buffer[i]));
  }
  if (assignments.empty()) return "";
  return "UPDATE " + table + " SET " + Join(assignments, ", ") + " WHERE " +
         RecordCondition(state.Columns, state.Rows.Copy(state.Current)) + " LIMIT 1";
}

// The server generates the key of an auto-increment column left empty or given 0.
void TakeGeneratedKey(const Connection& server, const DataSetState& state, Row& record) {
  const std::uint64_t generated = server.InsertId();
  if (generated == 0) return;
  for (std::size_t i = 0; i < state.Columns.size(); ++i) {
    if (state.Columns[i].AutoIncrement && (!record[i] || *record[i] == "0")) {
      record[i] = std::to_string(generated);
    }
  }
}

// A record changed or deleted by somebody else since it was read is not there any more.
void RequireOneRecord(const Connection& server) {
  if (server.AffectedRows() != 1) {
    throw DbError("Der Datensatz wurde von einem anderen Benutzer geändert oder gelöscht");
  }
}

// The record as the server keeps it (defaults, generated keys, rounding).
void ReadBack(Connection& server, const std::string& table, const DataSetState& state,
              Row& record) {
  const ResultHandle fresh = server.Run("SELECT * FROM " + table + " WHERE " +
                                        RecordCondition(state.Columns, record) + " LIMIT 1");
  MYSQL_ROW row = fresh ? mysql_fetch_row(fresh.get()) : nullptr;
  if (!row) return;
  const unsigned long* lengths = mysql_fetch_lengths(fresh.get());
  const std::size_t count = std::min<std::size_t>(record.size(), mysql_num_fields(fresh.get()));
  for (std::size_t i = 0; i < count; ++i) {
    record[i] = row[i] ? Value(std::string(row[i], lengths[i])) : std::nullopt;
  }
}

}  // namespace

Table::Table(Database& database) : DataSet(database) {}

Table::~Table() = default;

std::string Table::SelectStatement() const {
  std::string statement = "SELECT * FROM " + QuotedIdentifier(TableName);
  // The server answers LIMIT 0 with the result's columns alone, before reading any row.
  if (FieldsOnly) return statement + " LIMIT 0";
  if (Filtered && !text::Trim(Filter).empty()) statement += " WHERE " + Filter;
  return statement;
}

void Table::Append() {
  CheckActive();
  impl_->RequireStoredRows();
  Cancel();
  impl_->Buffer.assign(impl_->Columns.size(), std::nullopt);
  impl_->Changed.assign(impl_->Columns.size(), false);
  impl_->Mode = DataSetState::State::Insert;
}

void Table::Edit() {
  CheckActive();
  impl_->RequireStoredRows();
  if (Editing(*impl_)) return;
  if (impl_->Rows.Empty()) return Append();
  impl_->Buffer = impl_->Rows.Copy(impl_->Current);
  impl_->Changed.assign(impl_->Columns.size(), false);
  impl_->Mode = DataSetState::State::Edit;
}

void Table::Cancel() {
  if (!Editing(*impl_)) return;
  impl_->Buffer.clear();
  impl_->Changed.clear();
  impl_->Mode = DataSetState::State::Browse;
}

void Table::Post() {
  if (!Editing(*impl_)) return;
  const std::string table = QuotedIdentifier(TableName);
  Connection& server = Server();
  Row record = impl_->Buffer;
  const bool inserting = impl_->Mode == DataSetState::State::Insert;
  if (inserting) {
    server.Run(InsertStatement(table, *impl_));
    TakeGeneratedKey(server, *impl_, record);
  } else if (const std::string update = UpdateStatement(table, *impl_); !update.empty()) {
    server.Run(update);
    RequireOneRecord(server);
  }
  ReadBack(server, table, *impl_, record);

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
  impl_->RequireStoredRows();
  if (impl_->Mode == DataSetState::State::Insert) return Cancel();
  Cancel();
  if (impl_->Rows.Empty()) throw DbError("Operation für eine leere Datenmenge nicht möglich");
  Connection& server = Server();
  server.Run("DELETE FROM " + QuotedIdentifier(TableName) + " WHERE " +
             RecordCondition(impl_->Columns, impl_->Rows.Copy(impl_->Current)) + " LIMIT 1");
  RequireOneRecord(server);
  impl_->Rows.Erase(impl_->Current);
  if (impl_->Current >= impl_->Rows.Size() && impl_->Current > 0) --impl_->Current;
  impl_->AtEof = impl_->Rows.Empty();
}

}  // namespace platform::db
