#include "platform/report/data/Data.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/report/Limits.h"

namespace platform::report {
namespace {

ColumnKind KindOf(db::FieldType type) {
  switch (type) {
    case db::FieldType::ftSmallint:
    case db::FieldType::ftInteger:
    case db::FieldType::ftAutoInc:
    case db::FieldType::ftLargeint:
    case db::FieldType::ftFloat:
    case db::FieldType::ftBCD:
      return ColumnKind::Number;
    case db::FieldType::ftDate:
    case db::FieldType::ftTime:
    case db::FieldType::ftDateTime:
      return ColumnKind::DateTime;
    case db::FieldType::ftBoolean:
      return ColumnKind::Boolean;
    default:
      return ColumnKind::Text;
  }
}

std::string SqlLiteral(const Value& value) {
  switch (value.Kind) {
    case ValueKind::Null:
      return "NULL";
    case ValueKind::Boolean:
      return value.Number != 0 ? "1" : "0";
    case ValueKind::Number:
      return std::isfinite(value.Number) ? db::FloatToSQLStr(value.Number) : "NULL";
    case ValueKind::DateTime:
      try {
        return db::QuotedSQLStr(value.Number == std::trunc(value.Number)
                                    ? db::DateToAnsiStr(value.Number)
                                    : db::DateTimeToAnsiStr(value.Number));
      } catch (const std::exception&) {
        return "NULL";  // beyond the years 1..9999
      }
    case ValueKind::Text:
      return db::QuotedSQLStr(value.Text);
  }
  return "NULL";
}

bool IsNamePart(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Whether two field texts stand for the same value: equal texts, or equal numbers.
bool SameValue(const std::string& a, const std::string& b) {
  if (a == b) return true;
  double x = 0, y = 0;
  return text::TryStrToFloat(a, x) && text::TryStrToFloat(b, y) && x == y;
}

int ColumnIndex(const DataTable& table, std::string_view name) {
  for (std::size_t i = 0; i < table.Columns.size(); ++i) {
    if (text::SameText(table.Columns[i], name)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

void DataBudget::TakeRow(std::size_t bytes) {
  ++rows_;
  bytes_ += bytes;
  if (rows_ > Limits::MaxRows) {
    throw ReportError("the datasets hold more than " + std::to_string(Limits::MaxRows) + " rows");
  }
  if (bytes_ > Limits::MaxDataBytes) {
    throw ReportError("the datasets hold more than " + std::to_string(Limits::MaxDataBytes) +
                      " bytes");
  }
}

std::string ValueText(std::string_view bytes) {
  std::string text = text::BytesToTextAuto(bytes);
  std::erase(text, '\0');
  return text;
}

namespace {

// Rows as a source reads them, into a table: texts, and the picture fields' bytes.
class RowAdder {
 public:
  RowAdder(const QueryDefinition& query, DataTable& table) : query_(query), table_(table) {
    for (std::size_t i = 0; i < table.Columns.size(); ++i) {
      const bool picture = std::any_of(
          query.PictureFields.begin(), query.PictureFields.end(),
          [&](const std::string& field) { return text::SameText(field, table.Columns[i]); });
      if (picture) table.PictureColumns.push_back(i);
    }
  }

  void Add(std::vector<std::string> values, DataBudget& budget) {
    std::size_t bytes = 0;
    for (const std::string& value : values) bytes += value.size();
    budget.TakeRow(bytes);
    std::vector<std::shared_ptr<const std::string>>& pictures = table_.Pictures.emplace_back();
    for (const std::size_t column : table_.PictureColumns) {
      std::string& value = values.at(column);
      if (value.size() > Limits::MaxPictureFieldBytes) {
        throw ReportError("the field " + query_.UserName + "." + table_.Columns[column] +
                          " holds a picture of more than " +
                          std::to_string(Limits::MaxPictureFieldBytes) + " bytes");
      }
      pictures.push_back(value.empty() ? nullptr
                                       : std::make_shared<const std::string>(std::move(value)));
      value.clear();
    }
    std::vector<std::string>& row = table_.Rows.emplace_back();
    for (const std::string& value : values) row.push_back(ValueText(value));
  }

 private:
  const QueryDefinition& query_;
  DataTable& table_;
};

}  // namespace

std::shared_ptr<const std::string> PictureValue(const DataTable& table, std::size_t row,
                                                std::string_view field) {
  for (std::size_t i = 0; i < table.PictureColumns.size(); ++i) {
    if (text::SameText(table.Columns[table.PictureColumns[i]], field)) {
      return row < table.Pictures.size() ? table.Pictures[row][i] : nullptr;
    }
  }
  throw ReportError("unknown field " + table.UserName + "." + std::string(field));
}

MemorySource::MemorySource(std::vector<DataTable> tables) : tables_(std::move(tables)) {}

DataTable MemorySource::Read(const QueryDefinition& query, DataBudget& budget) {
  return Read(query, {}, budget);
}

DataTable MemorySource::Read(const QueryDefinition& query,
                             const std::vector<ParameterValue>& values, DataBudget& budget) {
  const auto held = std::find_if(tables_.begin(), tables_.end(), [&](const DataTable& table) {
    return text::SameText(table.Name, query.Name);
  });
  if (held == tables_.end()) throw ReportError("no data for the query " + query.Name);
  DataTable table{query.Name, query.UserName, held->Columns, {}, held->Kinds, false};
  // A parameter filters by the column of its name; one without such a column does not.
  std::vector<std::pair<int, std::string>> filters;
  for (const ParameterValue& value : values) {
    const int column = ColumnIndex(*held, value.Name);
    if (column >= 0) filters.emplace_back(column, ToText(value.Given));
  }
  RowAdder adder(query, table);
  for (const std::vector<std::string>& row : held->Rows) {
    const bool kept = std::all_of(filters.begin(), filters.end(), [&](const auto& filter) {
      return filter.first < static_cast<int>(row.size()) &&
             SameValue(ValueText(row[filter.first]), filter.second);
    });
    if (kept) adder.Add(row, budget);
  }
  return table;
}

DatabaseSource::DatabaseSource(SessionFactory openSession) : openSession_(std::move(openSession)) {}

DatabaseSource::~DatabaseSource() = default;

DataTable DatabaseSource::Read(const QueryDefinition& definition, DataBudget& budget) {
  return Run(definition, definition.SQL, budget);
}

DataTable DatabaseSource::Read(const QueryDefinition& definition,
                               const std::vector<ParameterValue>& values, DataBudget& budget) {
  return Run(definition, BindParameters(definition.SQL, values), budget);
}

DataTable DatabaseSource::Run(const QueryDefinition& definition, const std::string& statement,
                              DataBudget& budget) {
  if (!session_) {
    if (!openSession_) throw ReportError("the template's queries need a database session");
    session_ = openSession_();
    database_ = std::make_unique<db::Database>(*session_);
    database_->RemoteDatabase = session_->RemoteDatabase;
  }
  DataTable table{definition.Name, definition.UserName, {}, {}};
  try {
    db::Query query(*database_);
    // Rows as the server sends them: a query beyond the limits is stopped, not held.
    query.Unidirectional = true;
    query.SetSQL(statement);
    query.Open();
    for (int i = 0; i < query.FieldCount(); ++i) {
      table.Columns.push_back(ValueText(query.Fields(i).FieldName()));
      table.Kinds.push_back(KindOf(query.Fields(i).DataType()));
    }
    RowAdder adder(definition, table);
    for (query.First(); !query.Eof(); query.Next()) {
      std::vector<std::string> row;
      for (int i = 0; i < query.FieldCount(); ++i) {
        const db::Field& field = query.Fields(i);
        row.push_back(field.IsNull() ? std::string() : field.AsString());
      }
      adder.Add(std::move(row), budget);
    }
  } catch (const db::DbError& cause) {
    throw ReportError(cause.what());
  }
  return table;
}

ReportData ReadData(const std::vector<QueryDefinition>& queries, DataSource* source,
                    text::TDateTime now) {
  ReportData data;
  data.Now = now;
  if (queries.empty()) return data;
  if (!source) throw ReportError("the template's queries need a data source");
  data.Queries = queries;
  data.Source = source;
  for (const QueryDefinition& query : queries) {
    if (query.Parameters.empty()) {
      data.Tables.push_back(source->Read(query, data.Budget));
    } else {
      DataTable& waiting = data.Tables.emplace_back();
      waiting.Name = query.Name;
      waiting.UserName = query.UserName;
      waiting.AwaitsParameters = true;
    }
  }
  return data;
}

void Requery(ReportData& data, std::size_t table, const std::vector<ParameterValue>& values) {
  if (!data.Source) throw ReportError("the template's queries need a data source");
  std::string key;
  for (const ParameterValue& value : values) {
    key += std::to_string(static_cast<int>(value.Given.Kind)) + ":" + ToText(value.Given) + '\0';
  }
  auto run = data.Runs.find({table, key});
  if (run == data.Runs.end()) {
    run = data.Runs
              .emplace(std::pair{table, key},
                       data.Source->Read(data.Queries[table], values, data.Budget))
              .first;
  }
  data.Tables[table] = run->second;
}

std::string BindParameters(std::string_view statement, const std::vector<ParameterValue>& values) {
  std::string result;
  result.reserve(statement.size());
  for (std::size_t i = 0; i < statement.size();) {
    const char c = statement[i];
    std::size_t end = i + 1;
    if (c == '\'' || c == '"' || c == '`') {
      while (end < statement.size() && statement[end] != c) end += statement[end] == '\\' ? 2 : 1;
      end = std::min(end + 1, statement.size());
    } else if (c == '#' || (c == '-' && statement.substr(i, 3) == "-- ")) {
      end = std::min(statement.find('\n', i), statement.size());
    } else if (c == '/' && statement.substr(i, 2) == "/*") {
      end = std::min(statement.find("*/", i + 2), statement.size() - 2) + 2;
    } else if (c == ':' && end < statement.size() && IsNamePart(statement[end]) &&
               (i == 0 || statement[i - 1] != ':')) {
      while (end < statement.size() && IsNamePart(statement[end])) ++end;
      const std::string_view name = statement.substr(i + 1, end - i - 1);
      const auto value = std::find_if(values.begin(), values.end(), [&](const ParameterValue& v) {
        return text::SameText(v.Name, name);
      });
      if (value != values.end()) {
        result += SqlLiteral(value->Given);
        i = end;
        continue;
      }
    }
    result.append(statement.substr(i, end - i));
    i = end;
  }
  return result;
}

std::vector<std::pair<std::string, std::string>> MasterFieldPairs(std::string_view masterFields) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!masterFields.empty()) {
    const std::size_t semicolon = masterFields.find(';');
    const std::string_view pair = masterFields.substr(0, semicolon);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos) {
      pairs.emplace_back(text::Trim(pair.substr(0, equals)), text::Trim(pair.substr(equals + 1)));
    }
    if (semicolon == std::string_view::npos) break;
    masterFields.remove_prefix(semicolon + 1);
  }
  return pairs;
}

bool MatchesMaster(const DataTable& detail, int detailRow, const DataTable& master, int masterRow,
                   const std::vector<std::pair<std::string, std::string>>& pairs) {
  if (masterRow < 0 || masterRow >= static_cast<int>(master.Rows.size())) return false;
  for (const auto& [masterField, detailField] : pairs) {
    const int m = ColumnIndex(master, masterField), d = ColumnIndex(detail, detailField);
    if (m < 0 || d < 0) {
      throw ReportError("MasterFields names a field the data lacks: " + masterField + "=" +
                        detailField);
    }
    const auto& masterValues = master.Rows[masterRow];
    const auto& detailValues = detail.Rows[detailRow];
    if (m >= static_cast<int>(masterValues.size()) || d >= static_cast<int>(detailValues.size()) ||
        !SameValue(masterValues[m], detailValues[d])) {
      return false;
    }
  }
  return true;
}

}  // namespace platform::report
