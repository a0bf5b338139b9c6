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

MemorySource::MemorySource(std::vector<DataTable> tables) : tables_(std::move(tables)) {}

DataTable MemorySource::Read(const QueryDefinition& query, DataBudget& budget) {
  const auto held = std::find_if(tables_.begin(), tables_.end(), [&](const DataTable& table) {
    return text::SameText(table.Name, query.Name);
  });
  if (held == tables_.end()) throw ReportError("no data for the query " + query.Name);
  DataTable table{query.Name, query.UserName, held->Columns, {}};
  for (const std::vector<std::string>& row : held->Rows) {
    std::vector<std::string>& copy = table.Rows.emplace_back();
    std::size_t bytes = 0;
    for (const std::string& value : row) {
      bytes += value.size();
      copy.push_back(ValueText(value));
    }
    budget.TakeRow(bytes);
  }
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
    for (query.First(); !query.Eof(); query.Next()) {
      std::vector<std::string>& row = table.Rows.emplace_back();
      std::size_t bytes = 0;
      for (int i = 0; i < query.FieldCount(); ++i) {
        const db::Field& field = query.Fields(i);
        std::string value = field.IsNull() ? std::string() : field.AsString();
        bytes += value.size();
        row.push_back(ValueText(value));
      }
      budget.TakeRow(bytes);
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
