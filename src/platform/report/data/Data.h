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
// - the fields a query's pictures show (QueryDefinition::PictureFields) are kept as the
//   bytes the source holds, each at most Limits::MaxPictureFieldBytes (beyond,
//   ReportError), beside the texts, where they are empty;
// - the tables together hold at most Limits::MaxRows rows and Limits::MaxDataBytes bytes
//   of values: reading stops there with ReportError, before the rest is fetched; a
//   failing statement raises ReportError with the server's message.
// A later step adds master-detail links (query parameters bound to master fields) and
// aggregates here.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/Report.h"
#include "platform/report/template/Template.h"
#include "platform/text/Text.h"

namespace platform::report {

// One dataset's rows as texts.
struct DataTable {
  std::string Name, UserName;
  std::vector<std::string> Columns;
  std::vector<std::vector<std::string>> Rows;
  // The picture fields: Pictures[row][i] holds the bytes of column PictureColumns[i].
  std::vector<std::size_t> PictureColumns = {};
  std::vector<std::vector<std::shared_ptr<const std::string>>> Pictures = {};
};

// The bytes of a picture field in that row; nullptr for an empty field. ReportError for a
// field the table does not keep as a picture.
std::shared_ptr<const std::string> PictureValue(const DataTable& table, std::size_t row,
                                                std::string_view field);

struct ReportData {
  std::vector<DataTable> Tables;
  text::TDateTime Now = 0;  // what [Date] and [Time] show, the same on every page
};

// What the datasets of one export hold so far.
class DataBudget {
 public:
  // Counts one more row of so many bytes; ReportError beyond the limits.
  void TakeRow(std::size_t bytes);

 private:
  std::size_t rows_ = 0, bytes_ = 0;
};

class DataSource {
 public:
  virtual ~DataSource() = default;
  // The query's rows, each counted against the budget as it comes; Name and UserName are
  // the query's.
  virtual DataTable Read(const QueryDefinition& query, DataBudget& budget) = 0;
};

// Tables held in memory, found by the query's Name (without regard to case); a query
// without its table raises ReportError.
class MemorySource : public DataSource {
 public:
  explicit MemorySource(std::vector<DataTable> tables = {});
  DataTable Read(const QueryDefinition& query, DataBudget& budget) override;

 private:
  std::vector<DataTable> tables_;
};

// The client's database: one session, opened at the first query.
class DatabaseSource : public DataSource {
 public:
  explicit DatabaseSource(SessionFactory openSession);
  ~DatabaseSource() override;
  DataTable Read(const QueryDefinition& query, DataBudget& budget) override;

 private:
  SessionFactory openSession_;
  std::unique_ptr<db::Session> session_;
  std::unique_ptr<db::Database> database_;
};

// Every query's table, from source; without a source, a template with queries raises
// ReportError.
ReportData ReadData(const std::vector<QueryDefinition>& queries, DataSource* source,
                    text::TDateTime now);

// A value's bytes as the report prints them: valid UTF-8 without NUL characters.
std::string ValueText(std::string_view bytes);

}  // namespace platform::report
