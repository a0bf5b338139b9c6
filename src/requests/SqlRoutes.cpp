// The SQL and table query routes: statements that the page sends run on the request's own
// query, and the answer is the JSON export, delimited text, a list of names, the number of
// rows affected or the raw bytes of a blob.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "requests/CallbackName.h"
#include "requests/KestrixRequest.h"
#include "service/KestrixServer.h"

using platform::db::Field;
using platform::db::FieldType;
using platform::db::Query;
using platform::text::StringList;

namespace {

constexpr const char* JsonContentType = "application/json; charset=UTF-8";
constexpr const char* MissingTableDescription = "The specified table name does not exist.";

// A parameter used as sent, or the default when it is empty.
std::string ParamOr(const TKestrixRequest& r, const char* name, const char* defaultValue) {
  std::string value = r.Param(name);
  return value.empty() ? defaultValue : value;
}

bool IsBlank(std::string_view text) {
  return platform::text::Trim(text).empty();
}

// Every ";", CR and LF removed, so that a clause of a built statement cannot end the
// statement or start another.
std::string WithoutStatementBreaks(const std::string& text) {
  return platform::text::WithoutCharacters(text, ";\r\n");
}

// ---- "/jtable" ----

// The answer of "/jtable" when it cannot export. The description is written as a JSON
// string, so that a message with a backslash or a control character keeps the answer
// readable.
std::string TableErrorAnswer(const std::string& callback, const std::string& description) {
  return callback +
         "({\"succeed\": false, \"errorDescription\": " + platform::text::JsonQuote(description) +
         "})";
}

std::string EmployeeGroup(TKestrixRequest& r) {
  platform::db::OpenSQL(
      r.Query, "SELECT Gruppe FROM Mitarbeiter WHERE RecId = " + std::to_string(r.UserRecId));
  return r.Query.FieldByName("Gruppe").AsString();
}

// The messages meant for everybody, for the employee and for the employee's group,
// joined to the page's own condition as it stands.
std::string RestrictToOwnMessages(TKestrixRequest& r, const std::string& condition) {
  const std::string recId = std::to_string(r.UserRecId);
  const std::string restriction =
      "(Mitarbeiter = -1 OR Mitarbeiter = " + recId +
      " OR (Mitarbeiter = -999 AND Gruppe = " + platform::db::QuotedSQLStr(EmployeeGroup(r)) + "))";
  if (IsBlank(condition)) return condition + restriction;
  return condition + " AND " + restriction;
}

struct TableSelect {
  std::string Table, Fields, Condition, Sort;
  int Top = 0;

  std::string Statement() const {
    std::string statement = "SELECT " + Fields + " FROM " + Table;
    if (!IsBlank(Condition)) statement += " WHERE " + Condition;
    if (!IsBlank(Sort)) statement += " ORDER BY " + Sort;
    if (Top > 0) statement += " TOP " + std::to_string(Top);
    return statement;
  }
};

TableSelect ReadTableSelect(const TKestrixRequest& r) {
  TableSelect select;
  select.Table = r.Param("sql");
  select.Fields = WithoutStatementBreaks(r.Param("fields"));
  if (IsBlank(select.Fields)) select.Fields = "*";
  select.Condition = WithoutStatementBreaks(r.Param("condition"));
  select.Sort = WithoutStatementBreaks(r.Param("sort"));
  select.Top = platform::text::StrToIntDef(r.Param("top"), 0);
  return select;
}

// A statement that the engine refuses leaves the query closed, which the export answers
// with "succeed" false.

// ---- "/getsql" ----

struct DelimitedFormat {
  std::string Separator, Quotation, Escape, RowSeparator;
};

DelimitedFormat ReadDelimitedFormat(const TKestrixRequest& r) {
  return {ParamOr(r, "separator", "|"), ParamOr(r, "quotation", "\""), ParamOr(r, "escape", "\\"),
          ParamOr(r, "rowseparator", "\r\n")};
}

// A value in quotation marks. The escape character of the value is escaped as well, so
// that a value holding it (a folder path, say, or a final backslash) reads back whole.
std::string Cell(const std::string& text, const DelimitedFormat& format) {
  std::string value = text;
  if (format.Escape != format.Quotation) {
    value = platform::text::ReplaceAll(value, format.Escape, format.Escape + format.Escape);
  }
  return TKestrixServer::QuoteValue(value, format.Quotation, format.Escape);
}

bool IsBlobType(FieldType type) {
  return type == FieldType::ftBlob;
}

// Blob columns hold bytes, not text; they are left out.
std::vector<int> WrittenColumns(Query& query) {
  std::vector<int> columns;
  for (int i = 0; i < query.FieldCount(); ++i) {
    if (!IsBlobType(query.Fields(i).DataType())) columns.push_back(i);
  }
  return columns;
}

template <class CellText>
void AppendLine(std::string& text, const std::vector<int>& columns, const DelimitedFormat& format,
                CellText cellText) {
  for (int column : columns) {
    if (column != 0) text += format.Separator;
    text += Cell(cellText(column), format);
  }
}

std::string DelimitedText(Query& query, const DelimitedFormat& format) {
  const std::vector<int> columns = WrittenColumns(query);
  std::string text;
  AppendLine(text, columns, format, [&](int column) {
    return platform::text::ReplaceAll(query.Fields(column).FieldName(), format.Separator, "");
  });
  text += format.RowSeparator;
  query.First();
  for (int row = 0; row < query.RecordCount(); ++row) {
    if (row > 0) text += format.RowSeparator;
    AppendLine(text, columns, format, [&](int column) { return query.Fields(column).AsString(); });
    query.Next();
  }
  return text;
}

// ---- "/requestblob" ----

// Only blob and memo fields hand out their stored bytes.
const Field& BlobField(const Field& field) {
  if (field.DataType() != FieldType::ftBlob && field.DataType() != FieldType::ftMemo) {
    throw std::runtime_error("Ungültige Typumwandlung");
  }
  return field;
}

}  // namespace

// The export walks the rows once, so they are read as the server sends them. The whole
// answer is written before anything is sent, and it gets its type only once it is whole:
// a failing export (an error between rows, a value that cannot be written) ends the
// request with status 500 and its message, without the type of a JSON answer.
void TKestrixServer::RunJsonQuery(TKestrixRequest& r) {
  r.Query.Unidirectional = true;
  platform::db::OpenSQL(r.Query, r.Param("sql"));
  platform::text::TextWithRoom body =
      InCallback(r.Callback, DataSetToJSONText("", r.Query, "", "", RoomForCallback(r.Callback)));
  r.Response.ContentType = JsonContentType;
  SetContentText(r.Response, std::move(body));
}

void TKestrixServer::HandleTableQuery(TKestrixRequest& r) {
  TableSelect select = ReadTableSelect(r);
  const std::string subTables = WithoutStatementBreaks(r.Param("subtables"));
  if (platform::text::LowerCase(select.Table) == "nachrichten") {
    select.Condition = RestrictToOwnMessages(r, select.Condition);
  }

  if (!TableExists(r.Query, select.Table)) {
    r.Response.ContentType = JsonContentType;
    r.Response.ContentText = TableErrorAnswer(r.Callback, MissingTableDescription);
    return;
  }
  try {
    r.Query.SetSQL(select.Statement());
    // Sub-tables run statements of their own while the records are walked; without them
    // the rows are read as the server sends them.
    r.Query.Unidirectional = IsBlank(subTables);
    OpenQuietly(r.Query);
    platform::text::TextWithRoom body = InCallback(
        r.Callback,
        ExportQuietly(*this, select.Table, r.Query, subTables, "", RoomForCallback(r.Callback)));
    r.Response.ContentType = JsonContentType;
    SetContentText(r.Response, std::move(body));
  } catch (const std::exception& e) {
    r.Response.ContentType = JsonContentType;
    r.Response.ContentText =
        TableErrorAnswer(r.Callback, platform::text::ReplaceAll(e.what(), "\"", "'"));
  } catch (...) {
    r.Response.ContentType = JsonContentType;
    r.Response.ContentText = TableErrorAnswer(r.Callback, "unknown error");
  }
}

void TKestrixServer::ExportDelimitedQuery(TKestrixRequest& r) {
  platform::db::OpenSQL(r.Query, r.Param("sql"));
  r.Response.ContentText = DelimitedText(r.Query, ReadDelimitedFormat(r));
}

void TKestrixServer::ListTableNames(TKestrixRequest& r) {
  StringList names;
  for (std::string& name : r.Session.GetTableNames(r.Database.RemoteDatabase)) {
    names.Add(std::move(name));
  }
  r.Response.ContentText = names.Text();
}

void TKestrixServer::ListFieldNames(TKestrixRequest& r) {
  platform::db::OpenSQL(r.Query, "SELECT * FROM " + r.Param("tablename") + " WHERE true = false");
  StringList names;
  for (int i = 0; i < r.Query.FieldCount(); ++i) names.Add(r.Query.Fields(i).FieldName());
  r.Response.ContentText = names.Text();
}

void TKestrixServer::ExecuteStatement(TKestrixRequest& r) {
  platform::db::ExecSQL(r.Query, r.Param("sql"));
  r.Response.ContentText = std::to_string(r.Query.RowsAffected());
}

void TKestrixServer::ExecuteStatementJson(TKestrixRequest& r) {
  platform::db::ExecSQL(r.Query, r.Param("sql"));
  r.Response.ContentType = "application/javascript";
  r.Response.ContentText =
      r.Callback + "({\"rowsAffected\": " + std::to_string(r.Query.RowsAffected()) + "})";
}

void TKestrixServer::SendBlob(TKestrixRequest& r) {
  platform::db::OpenSQL(r.Query, r.Param("sql"));
  auto stream = std::make_unique<std::stringstream>();
  BlobField(r.Query.Fields(0)).SaveToStream(*stream);
  r.Response.ContentStream = std::move(stream);
}
