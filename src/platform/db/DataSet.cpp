// Datasets: a statement's rows held client-side, or read as the server sends them, walked
// record by record.
#include "platform/db/Dialect.h"
#include "platform/db/ResultField.h"
#include "platform/db/SessionImpl.h"

namespace platform::db {

// ---- DataSetState ---------------------------------------------------------------

DataSetState::DataSetState() = default;
DataSetState::~DataSetState() = default;

namespace {

constexpr const char* kUnidirectionalMessage =
    "Operation für eine unidirektionale Datenmenge nicht zulässig";

}  // namespace

void DataSetState::TakeColumns(const MYSQL_FIELD* fields, unsigned count) {
  Columns.reserve(count);
  Fields.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    Columns.push_back(ColumnInfoOf(fields[i]));
    Fields.push_back(std::make_unique<ResultField>(*this, static_cast<int>(i)));
  }
}

void DataSetState::Load(ResultHandle result) {
  Clear();
  TakeColumns(mysql_fetch_fields(result.get()), mysql_num_fields(result.get()));
  Rows.Load(std::move(result));
  Mode = State::Browse;
  Current = 0;
  AtEof = Rows.Empty();
}

void DataSetState::Load(std::shared_ptr<UnbufferedRows> rows) {
  Clear();
  try {
    TakeColumns(rows->Fields(), rows->FieldCount());
    Unbuffered = std::move(rows);
    AtEof = !Unbuffered->Next();
  } catch (...) {
    // An error in the first row fails the opening, as it does for a stored result.
    Clear();
    throw;
  }
  Mode = State::Browse;
}

void DataSetState::RequireStoredRows() const {
  if (Unbuffered) throw DbError(kUnidirectionalMessage);
}

void DataSetState::Clear() {
  Mode = State::Inactive;
  Fields.clear();
  Columns.clear();
  Rows.Clear();
  Unbuffered.reset();
  Buffer.clear();
  Changed.clear();
  Current = 0;
  AtEof = true;
}

ValueView DataSetState::CurrentValue(int column) const {
  if (Mode == State::Insert || Mode == State::Edit) {
    const Value& value = Buffer[column];
    if (!value) return std::nullopt;
    return std::string_view(*value);
  }
  if (Unbuffered) return AtEof ? std::nullopt : Unbuffered->Value(column);
  if (Current >= Rows.Size()) return std::nullopt;
  return Rows.Get(Current, column);
}

void DataSetState::SetValue(int column, Value value) {
  if (Mode != State::Insert && Mode != State::Edit) {
    throw DbError("Datensatz befindet sich nicht im Bearbeitungs- oder Einfügemodus");
  }
  Buffer[column] = std::move(value);
  Changed[column] = true;
}

// ---- DataSet ---------------------------------------------------------------------

DataSet::DataSet(Database& database)
    : impl_(std::make_unique<DataSetState>()), database_(database) {}

DataSet::~DataSet() = default;

Connection& DataSet::Server() const {
  Session& session = database_.GetSession();
  session.SetActive(true);
  Connection& server = session.impl_->Server;
  server.UseDatabase(database_.RemoteDatabase);
  return server;
}

void DataSet::CheckActive() const {
  if (!Active()) throw DbError("Operation für eine geschlossene Datenmenge nicht möglich");
}

void DataSet::Open() {
  Close();
  const std::string statement = TranslateStatement(SelectStatement());
  if (Unidirectional) {
    std::shared_ptr<UnbufferedRows> rows = Server().RunUnbuffered(statement);
    if (!rows) RaiseNoResult();
    impl_->Load(std::move(rows));
  } else {
    ResultHandle result = Server().Run(statement);
    if (!result) RaiseNoResult();
    impl_->Load(std::move(result));
  }
}

void DataSet::RaiseNoResult() {
  throw DbError("Die Anweisung liefert keine Datenmenge");
}

void DataSet::Close() {
  impl_->Clear();
}

bool DataSet::Active() const {
  return impl_->Mode != DataSetState::State::Inactive;
}

int DataSet::RecordCount() const {
  CheckActive();
  if (impl_->Unbuffered) return static_cast<int>(impl_->Unbuffered->Count());
  return static_cast<int>(impl_->Rows.Size());
}

void DataSet::First() {
  CheckActive();
  CheckBrowseMode();
  if (impl_->Unbuffered) {
    // Only where the walk has not passed a record yet.
    const std::size_t passed = impl_->Unbuffered->Count() - (impl_->AtEof ? 0 : 1);
    if (passed > 0) throw DbError(kUnidirectionalMessage);
    return;
  }
  impl_->Current = 0;
  impl_->AtEof = impl_->Rows.Empty();
}

void DataSet::Next() {
  CheckActive();
  CheckBrowseMode();
  if (impl_->Unbuffered) {
    if (impl_->AtEof) return;
    try {
      impl_->AtEof = !impl_->Unbuffered->Next();
    } catch (const DbError&) {
      // The rows are gone: the dataset ends closed, like one that failed to open.
      Close();
      throw;
    }
    return;
  }
  if (impl_->Current + 1 < impl_->Rows.Size()) {
    ++impl_->Current;
  } else {
    impl_->AtEof = true;
  }
}

bool DataSet::Eof() const {
  return impl_->AtEof;
}

int DataSet::FieldCount() const {
  return static_cast<int>(impl_->Fields.size());
}

Field& DataSet::Fields(int index) {
  if (index < 0 || index >= FieldCount()) {
    throw DbError("Feldindex " + std::to_string(index) + " außerhalb des gültigen Bereichs");
  }
  return *impl_->Fields[index];
}

Field& DataSet::FieldByName(const std::string& name) {
  if (Field* field = FindField(name)) return *field;
  throw DbError("Das Feld '" + name + "' wurde nicht gefunden");
}

Field* DataSet::FindField(const std::string& name) {
  for (const auto& field : impl_->Fields) {
    if (text::SameText(field->FieldName(), name)) return field.get();
  }
  return nullptr;
}

// ---- Query -----------------------------------------------------------------------

Query::Query(Database& database) : DataSet(database) {}

Query::~Query() = default;

void Query::SetSQL(const std::string& statement) {
  Close();
  sql_ = statement;
  rowsAffected_ = -1;
}

void Query::Prepare() {
  if (text::Trim(sql_).empty()) throw DbError("Die Abfrage enthält keine SQL-Anweisung");
}

StatementType Query::GetStatementType() const {
  return ReturnsRows(sql_) ? StatementType::Select : StatementType::Other;
}

void Query::ExecSQL() {
  Close();
  Prepare();
  Connection& server = Server();
  // A statement that does return rows may be run this way too; its rows are dropped.
  const ResultHandle result = server.Run(TranslateStatement(sql_));
  rowsAffected_ = server.AffectedRows();
}

std::int64_t Query::RowsAffected() const {
  return rowsAffected_;
}

std::string Query::SelectStatement() const {
  return sql_;
}

void OpenSQL(Query& query, const std::string& statement) {
  query.SetSQL(statement);
  query.Open();
}

void ExecSQL(Query& query, const std::string& statement) {
  query.SetSQL(statement);
  query.ExecSQL();
}

}  // namespace platform::db
