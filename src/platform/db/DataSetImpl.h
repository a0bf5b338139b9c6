// What a DataSet holds behind its public face: the columns of its result, the rows as
// the server's text (all of them, or for a unidirectional dataset the one the server sent
// last), the current record and the buffer of a record being appended or edited.
// Internal to the layer.
#pragma once

#include <mysql.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Db.h"
#include "platform/db/RowStore.h"

namespace platform::db {

struct ColumnInfo {
  std::string Name;
  FieldType Type = FieldType::ftUnknown;
  std::int64_t Size = 0;
  bool ReadOnly = false;
  bool PrimaryKey = false;
  bool AutoIncrement = false;
};

// The field type and declared size of a result column, told from its metadata.
ColumnInfo ColumnInfoOf(const MYSQL_FIELD& field);

class ResultField;

class DataSetState {
 public:
  enum class State { Inactive, Browse, Insert, Edit };

  DataSetState();
  ~DataSetState();

  // Takes over a stored result: its columns become the fields, its rows the records.
  void Load(ResultHandle result);
  // Takes over rows read as the server sends them, and moves to the first one.
  void Load(std::shared_ptr<UnbufferedRows> rows);
  void Clear();
  // Raises DbError for a unidirectional dataset, whose rows are gone once passed.
  void RequireStoredRows() const;

  ValueView CurrentValue(int column) const;
  // Raises DbError unless a record is being appended or edited.
  void SetValue(int column, Value value);

  State Mode = State::Inactive;
  std::vector<ColumnInfo> Columns;
  std::vector<std::unique_ptr<ResultField>> Fields;
  RowStore Rows;
  std::shared_ptr<UnbufferedRows> Unbuffered;  // instead of Rows when unidirectional
  std::size_t Current = 0;
  bool AtEof = true;
  Row Buffer;                 // the record being appended or edited
  std::vector<bool> Changed;  // which columns of Buffer were assigned

 private:
  void TakeColumns(const MYSQL_FIELD* fields, unsigned count);
};

}  // namespace platform::db
