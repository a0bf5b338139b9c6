#include "platform/report/data/Data.h"

#include <algorithm>

#include "platform/report/Limits.h"

namespace platform::report {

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
  const auto held = std::find_if(tables_.begin(), tables_.end(), [&](const DataTable& table) {
    return text::SameText(table.Name, query.Name);
  });
  if (held == tables_.end()) throw ReportError("no data for the query " + query.Name);
  DataTable table{query.Name, query.UserName, held->Columns, {}};
  RowAdder adder(query, table);
  for (const std::vector<std::string>& row : held->Rows) adder.Add(row, budget);
  return table;
}

DatabaseSource::DatabaseSource(SessionFactory openSession) : openSession_(std::move(openSession)) {}

DatabaseSource::~DatabaseSource() = default;

DataTable DatabaseSource::Read(const QueryDefinition& definition, DataBudget& budget) {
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
    query.SetSQL(definition.SQL);
    query.Open();
    for (int i = 0; i < query.FieldCount(); ++i) {
      table.Columns.push_back(ValueText(query.Fields(i).FieldName()));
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
  DataBudget budget;
  for (const QueryDefinition& query : queries) data.Tables.push_back(source->Read(query, budget));
  return data;
}

}  // namespace platform::report
