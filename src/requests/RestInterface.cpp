// The REST interface: list a table or an SQL result, read, write and delete one record of
// the client's database, always through the request's own session, so that it sees
// exactly what the client's database user may see.
#include <charconv>
#include <optional>

#include "platform/json/Json.h"
#include "requests/CallbackName.h"
#include "requests/KestrixRequest.h"
#include "service/KestrixServer.h"

using platform::db::Field;
using platform::db::FieldType;
using platform::db::StatementType;
using platform::db::Table;
using platform::json::JsonKind;
using platform::json::JsonMember;
using platform::text::StringList;
using platform::text::TextWithRoom;

namespace {

constexpr const char* kAnswerType = "application/json; charset=UTF-8";
constexpr const char* kDefaultFields[] = {"Artikelnummer", "Kundennummer", "Nummer", "Suchbegriff",
                                          "RecId"};

// "/rest/record/Kunden/17" splits into "", "rest", "record", "Kunden", "17".
struct RestPath {
  std::size_t Count = 0;
  std::string Resource;  // "list" or "record"
  std::string Table;     // a table name as sent, or "sql" after "list"
  std::string RecordId;  // only after "record"
};

RestPath SplitRestPath(const std::string& document) {
  StringList segments;
  TKestrixServer::SplitQuoted(segments, document, "/", '\'', '\\');
  RestPath path;
  path.Count = segments.Count();
  if (path.Count > 2) path.Resource = segments.Items[2];
  if (path.Count > 3) path.Table = segments.Items[3];
  if (path.Count > 4) path.RecordId = segments.Items[4];
  return path;
}

// The request's callback, cleaned like every callback name; there is no default name
// here, unlike the other script answers.
std::string AnswerCallback(const TKestrixRequest& r) {
  return CleanCallbackName(r.Param("callback"));
}

// The room a list keeps in front of its export for the callback.
std::size_t RoomForAnswer(const TKestrixRequest& r) {
  const std::string callback = AnswerCallback(r);
  return callback.empty() ? 0 : RoomForCallback(callback);
}

// A payload as the answer, wrapped in the request's callback when it names one.
void Answer(TKestrixRequest& r, TextWithRoom payload) {
  r.Response.ContentType = kAnswerType;
  const std::string callback = AnswerCallback(r);
  SetContentText(r.Response,
                 callback.empty() ? std::move(payload) : InCallback(callback, std::move(payload)));
}

void Answer(TKestrixRequest& r, std::string payload) {
  Answer(r, TextWithRoom{.Buffer = std::move(payload)});
}

// ---- the table object ----

void FilterOnRecord(Table& table, const std::string& recordIdText) {
  table.Filter = "RecId = " + std::to_string(platform::text::StrToIntDef(recordIdText, -1));
  table.Filtered = true;
}

// The names of the usual key and search fields that the table has.
std::string DefaultFieldList(Table& table) {
  std::string list;
  for (const char* name : kDefaultFields) {
    if (!table.FindField(name)) continue;
    if (!list.empty()) list += ",";
    list += name;
  }
  return list;
}

// ---- writing body members into a record ----

// What a member contributes as text; none for null, arrays and objects.
std::optional<std::string> ValueText(const JsonMember& member) {
  switch (member.Kind) {
    case JsonKind::Number:
      return member.Text;
    case JsonKind::String:
      // Through the request helpers' unquoting, which also reads "\/" as "/".
      return TKestrixServer::UnquoteJSONString(
          "\"" + platform::text::ReplaceAll(member.Text, "\"", "\\\"") + "\"");
    case JsonKind::True:
      return "true";
    case JsonKind::False:
      return "false";
    default:
      return std::nullopt;
  }
}

bool BooleanOf(const std::string& text) {
  const std::string lower = platform::text::LowerCase(text);
  return lower == "1" || lower == "true" || platform::text::StrToIntDef(text, 0) != 0;
}

void AssignByType(Field& field, const std::string& text) {
  switch (field.DataType()) {
    case FieldType::ftFloat:
      return field.SetAsFloat(TKestrixServer::StrToFloatDot(text));
    case FieldType::ftBoolean:
      return field.SetAsBoolean(BooleanOf(text));
    case FieldType::ftInteger:
      return field.SetAsInteger(platform::text::StrToIntDef(text, 0));
    case FieldType::ftBlob:
      return field.SetAsString(TKestrixServer::HTMLToRTF(text));
    case FieldType::ftDateTime:
      return field.SetAsDateTime(TKestrixServer::InternetStrToDateTime(text));
    default:
      // The field reads the text by its own rules.
      return field.SetAsString(text);
  }
}

void AssignMembers(Table& table, const std::vector<JsonMember>& members) {
  for (const JsonMember& member : members) {
    const std::optional<std::string> text = ValueText(member);
    Field* field = text ? table.FindField(member.Name) : nullptr;
    if (field) AssignByType(*field, *text);
  }
}

// ---- the routes ----

// A list walks its records once, so their rows are read as the server sends them.
TextWithRoom SqlList(TKestrixServer& server, TKestrixRequest& r) {
  r.Query.SetSQL(r.Param("sql"));
  try {
    r.Query.Prepare();
    if (r.Query.GetStatementType() == StatementType::Select) {
      r.Query.Unidirectional = true;
      r.Query.Open();
      return server.DataSetToJSONText("", r.Query, "", "", RoomForAnswer(r));
    }
    r.Query.ExecSQL();
    return {.Buffer = "{\"RowsAffected\": " + std::to_string(r.Query.RowsAffected()) + "}"};
  } catch (const std::exception& error) {
    // A statement that fails, also while its rows arrive, leaves the query closed; a
    // failure of the export itself ends the request.
    if (r.Query.Active()) throw;
    // The engine's message may hold any character, so it is written as a JSON string.
    return {.Buffer =
                "{\"succeed\": false, \"error\":" + platform::text::JsonQuote(error.what()) + "}"};
  }
}

TextWithRoom TableList(TKestrixServer& server, TKestrixRequest& r, const RestPath& path) {
  Table table(r.Database);
  table.TableName = path.Table;
  const std::string filter = r.Param("filter");
  if (!filter.empty()) {
    table.Filter = filter;
    table.Filtered = true;
  }
  table.Unidirectional = true;
  OpenQuietly(table);

  std::string fields = table.Active() ? DefaultFieldList(table) : "";
  const std::string named = r.Param("fields");
  if (!named.empty()) fields += (fields.empty() ? "" : ",") + named;
  return ExportQuietly(server, "", table, "", fields, RoomForAnswer(r));
}

std::string RecordRead(TKestrixServer& server, TKestrixRequest& r, const RestPath& path) {
  Table table(r.Database);
  table.TableName = path.Table;
  FilterOnRecord(table, path.RecordId);
  OpenQuietly(table);
  return server.DataSetToJSON("", table, "", r.Param("fields"));
}

// POST writes into the record with the id (inserting one when there is none), PUT appends.
// Returns the RecId of the record written, -1 when the table did not open.
int RecordWrite(TKestrixRequest& r, const RestPath& path, bool appending) {
  Table table(r.Database);
  table.TableName = path.Table;
  // An append needs the table's fields, not its records, however many there are.
  table.FieldsOnly = appending;
  if (!appending) FilterOnRecord(table, path.RecordId);
  OpenQuietly(table);
  if (!table.Active()) return -1;

  if (appending) table.Append();
  table.Edit();
  AssignMembers(
      table, platform::json::ReadTopLevelMembers(TKestrixServer::URLDecode(r.Request.FormParams)));
  table.Post();

  const Field* recId = table.FindField("RecId");
  return recId ? recId->AsInteger() : -1;
}

// Deletes the record alone: no recycle-bin entry, no dependent records.
void RecordDelete(TKestrixRequest& r, const RestPath& path) {
  Table table(r.Database);
  table.TableName = path.Table;
  FilterOnRecord(table, path.RecordId);
  OpenQuietly(table);
  if (table.Active() && table.RecordCount() > 0) table.Delete();
}

}  // namespace

void TKestrixServer::HandleRestRequest(TKestrixRequest& r) {
  const RestPath path = SplitRestPath(r.Request.Document);
  if (path.Count < 4) return;
  const bool namesRecord = path.Resource == "record" && path.Count >= 5;

  if (r.Method == "GET" && path.Resource == "list") {
    Answer(r, path.Table == "sql" ? SqlList(*this, r) : TableList(*this, r, path));
  } else if (r.Method == "GET" && namesRecord) {
    Answer(r, RecordRead(*this, r, path));
  } else if ((r.Method == "POST" || r.Method == "PUT") && namesRecord) {
    const int recId = RecordWrite(r, path, r.Method == "PUT");
    Answer(r, "{\"succeed\":true, \"RecId\":" + std::to_string(recId) + "}");
  } else if (r.Method == "DELETE" && namesRecord) {
    RecordDelete(r, path);
    Answer(r, "{\"succeed\":true}");
  }
}
