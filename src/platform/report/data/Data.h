// The data room: the template's datasets, read once when the report is prepared.
//
// What the other rooms may rely on:
// - every query of the template becomes one DataTable of texts, in the template's order,
//   read from a DataSource: the client's database (DatabaseSource: the queries run on a
//   session the caller opens; the template's own connection components are never used),
//   or tables held in memory (MemorySource: tests, the fuzz target);
// - every value is valid UTF-8 without NUL characters (bytes that are no UTF-8, such as
//   a Windows text blob, read as the 8-bit code page); NULL is the empty text; values
//   have the database layer's text form (German regional settings);
// - every column has a kind (text, number, date-time, boolean) from the database's field
//   type, or as a MemorySource's table states it (text when it does not);
// - a query with parameters (":Name" in its statement) is not run when the data is read:
//   the layout runs it with its parameters' values (Requery) where its band prints, e.g. once
//   per row of the master; the values go into the statement as SQL literals, never as
//   statement text; a MemorySource keeps the rows whose column of the parameter's name has
//   the parameter's value;
// - a detail through MasterFields keeps all its rows; MatchesMaster says which belong to
//   the master's current row;
// - the fields a query's pictures show (QueryDefinition::PictureFields) are kept as the
//   bytes the source holds, each at most Limits::MaxPictureFieldBytes (beyond,
//   ReportError), beside the texts, where they are empty;
// - the tables together hold at most Limits::MaxRows rows and Limits::MaxDataBytes bytes
//   of values, a query run again counting its rows again: reading stops there with
//   ReportError, before the rest is fetched; a failing statement raises ReportError with
//   the server's message.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/Report.h"
#include "platform/report/expressions/Value.h"
#include "platform/report/template/Template.h"
#include "platform/text/Text.h"

namespace platform::report {

enum class ColumnKind { Text, Number, DateTime, Boolean };

// One dataset's rows as texts.
struct DataTable {
  std::string Name, UserName;
  std::vector<std::string> Columns;
  std::vector<std::vector<std::string>> Rows;
  std::vector<ColumnKind> Kinds = {};  // per column; a column without one is text
  bool AwaitsParameters = false;       // a query with parameters that has not run yet
  // The picture fields: Pictures[row][i] holds the bytes of column PictureColumns[i].
  std::vector<std::size_t> PictureColumns = {};
  std::vector<std::vector<std::shared_ptr<const std::string>>> Pictures = {};
};

// The bytes of a picture field in that row; nullptr for an empty field. ReportError for a
// field the table does not keep as a picture.
std::shared_ptr<const std::string> PictureValue(const DataTable& table, std::size_t row,
                                                std::string_view field);

// What the datasets of one export hold so far.
class DataBudget {
 public:
  // Counts one more row of so many bytes; ReportError beyond the limits.
  void TakeRow(std::size_t bytes);

 private:
  std::size_t rows_ = 0, bytes_ = 0;
};

class DataSource;

struct ReportData {
  std::vector<DataTable> Tables;
  text::TDateTime Now = 0;  // what [Date] and [Time] show, the same on every page
  // The queries of the tables, in their order, and where queries with parameters run.
  std::vector<QueryDefinition> Queries;
  DataSource* Source = nullptr;
  DataBudget Budget;
  // The rows each query with parameters gave for each set of values, so that the layout's
  // second pass asks no query again.
  std::map<std::pair<std::size_t, std::string>, DataTable> Runs;
};

// A query parameter's value, as the statement gets it.
struct ParameterValue {
  std::string Name;
  Value Given;
};

class DataSource {
 public:
  virtual ~DataSource() = default;
  // The query's rows, each counted against the budget as it comes; Name and UserName are
  // the query's.
  virtual DataTable Read(const QueryDefinition& query, DataBudget& budget) = 0;
  // The same with the values of its parameters.
  virtual DataTable Read(const QueryDefinition& query, const std::vector<ParameterValue>& values,
                         DataBudget& budget) = 0;
};

// Tables held in memory, found by the query's Name (without regard to case); a query
// without its table raises ReportError.
class MemorySource : public DataSource {
 public:
  explicit MemorySource(std::vector<DataTable> tables = {});
  DataTable Read(const QueryDefinition& query, DataBudget& budget) override;
  DataTable Read(const QueryDefinition& query, const std::vector<ParameterValue>& values,
                 DataBudget& budget) override;

 private:
  std::vector<DataTable> tables_;
};

// The client's database: one session, opened at the first query.
class DatabaseSource : public DataSource {
 public:
  explicit DatabaseSource(SessionFactory openSession);
  ~DatabaseSource() override;
  DataTable Read(const QueryDefinition& query, DataBudget& budget) override;
  DataTable Read(const QueryDefinition& query, const std::vector<ParameterValue>& values,
                 DataBudget& budget) override;

 private:
  DataTable Run(const QueryDefinition& query, const std::string& statement, DataBudget& budget);

  SessionFactory openSession_;
  std::unique_ptr<db::Session> session_;
  std::unique_ptr<db::Database> database_;
};

// Every query's table, from source (a query with parameters as an empty table that awaits
// them); without a source, a template with queries raises ReportError.
ReportData ReadData(const std::vector<QueryDefinition>& queries, DataSource* source,
                    text::TDateTime now);

// Runs the query of data.Tables[table] again with these values of its parameters (or takes
// the rows the same values gave before).
void Requery(ReportData& data, std::size_t table, const std::vector<ParameterValue>& values);

// The statement with each ":Name" of a parameter replaced by its value as an SQL literal
// (NULL, a number, a quoted text or date); names inside quotes and comments stay.
std::string BindParameters(std::string_view statement, const std::vector<ParameterValue>& values);

// The master's field names and the detail's, from "Nr=KundeNr;Jahr=Jahr".
std::vector<std::pair<std::string, std::string>> MasterFieldPairs(std::string_view masterFields);

// Whether the detail's row has, in each linked field, the value of the master's row.
bool MatchesMaster(const DataTable& detail, int detailRow, const DataTable& master, int masterRow,
                   const std::vector<std::pair<std::string, std::string>>& pairs);

// A value's bytes as the report prints them: valid UTF-8 without NUL characters.
std::string ValueText(std::string_view bytes);

}  // namespace platform::report
