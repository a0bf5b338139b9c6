// A dataset as the JSON export of the JSON routes: "succeed", "RecordCount" and one
// object per record whose members are the typed field values, optionally followed by
// the rows of the record's sub-tables (one level deep, selected through the relation
// table). The text is written as it goes, straight into the answer string.
//
// Blob and memo bytes are encoded from memory; no work file is needed for them.
#include <algorithm>
#include <string_view>
#include <vector>

#include "records/DatabaseRelations.h"
#include "records/JsonWriter.h"
#include "service/KestrixServer.h"

namespace {

using platform::db::DataSet;
using platform::db::Field;
using platform::db::FieldType;
using platform::db::Query;
using platform::text::StringList;

// Blobs and memos that may hold more than this are cut to it; smaller declared sizes
// are written whole.
constexpr std::int64_t kLongBlobDeclaredSize = 30000;
constexpr std::size_t kLongBlobCut = 30000;

constexpr char kListQuote = '\'';
constexpr char kListEscape = '\\';

StringList SplitList(const std::string& text, const std::string& delimiter) {
  StringList list;
  TKestrixServer::SplitQuoted(list, text, delimiter, kListQuote, kListEscape);
  return list;
}

// A text value on one line: CR and LF removed, TAB as a blank.
std::string OneLine(std::string text) {
  if (text.find_first_of("\r\n\t") == std::string::npos) return text;
  std::string line;
  line.reserve(text.size());
  for (char c : text) {
    if (c == '\t') {
      line += ' ';
    } else if (c != '\r' && c != '\n') {
      line += c;
    }
  }
  return line;
}

std::string StoredBytesAsBase64(const Field& field) {
  const std::string bytes = field.AsString();  // a blob's or memo's text is its bytes
  std::string_view content = bytes;
  if (field.Size() > kLongBlobDeclaredSize) content = content.substr(0, kLongBlobCut);
  return platform::text::Base64Encode(content);
}

void WriteFieldValue(JsonWriter& json, const Field& field) {
  switch (field.DataType()) {
    case FieldType::ftFloat:
      return json.Number(field.AsFloat());
    case FieldType::ftBoolean:
      return json.Boolean(field.AsBoolean());
    case FieldType::ftInteger:
    case FieldType::ftAutoInc:
      return json.Integer(field.AsInteger());
    case FieldType::ftBlob:
    case FieldType::ftMemo:
      return json.String(StoredBytesAsBase64(field));
    case FieldType::ftDate:
    case FieldType::ftDateTime:
      return json.String(TKestrixServer::DateTimeToUTCString(field.AsDateTime()));
    default:
      return json.String(OneLine(field.AsString()));
  }
}

// The positions of the fields that the filter lets through; every field without one.
std::vector<int> WrittenFields(DataSet& dataSet, const std::string& fieldFilter) {
  StringList filter;
  if (!platform::text::Trim(fieldFilter).empty()) filter = SplitList(fieldFilter, ",");
  std::vector<int> written;
  for (int i = 0; i < dataSet.FieldCount(); ++i) {
    const std::string& name = dataSet.Fields(i).FieldName();
    bool listed = filter.Count() == 0;
    for (const std::string& entry : filter.Items) {
      listed = listed || platform::text::SameText(entry, name);
    }
    if (listed) written.push_back(i);
  }
  return written;
}

// One item of the sub-table list, with what the relation table says of it.
struct SubTable {
  std::string Name;
  std::string FieldList;
  std::string RelationField;
  std::string Prefix;
  std::string KeyField;
};

std::vector<SubTable> SubTablesOf(const std::string& tableName, const std::string& subTables) {
  std::vector<SubTable> result;
  if (subTables.empty()) return result;
  const TZelmDatabaseRelations relations;
  for (const std::string& item : SplitList(subTables, "+").Items) {
    const StringList parts = SplitList(item, ":");
    if (parts.Count() == 0) continue;
    SubTable& subTable = result.emplace_back();
    subTable.Name = parts.Items[0];
    subTable.FieldList =
        platform::text::WithoutCharacters(parts.Count() > 1 ? parts.Items[1] : "*", "\r\n;");
    subTable.RelationField = relations.GetRelationField(tableName, subTable.Name);
    subTable.Prefix = relations.GetRelationPrefix(tableName, subTable.Name);
    subTable.KeyField = relations.GetKeyField(tableName);
  }
  return result;
}

// The record's value that the sub-table's relation field holds, as SQL text.
std::string KeyValueText(DataSet& dataSet, const SubTable& subTable) {
  const Field& key = dataSet.FieldByName(subTable.KeyField);
  if (subTable.KeyField == "RecId") return std::to_string(key.AsInteger());
  return platform::db::QuotedSQLStr(subTable.Prefix + key.AsString());
}

void WriteExport(JsonWriter& json, const std::string& tableName, DataSet& dataSet,
                 const std::string& subTables, const std::string& fieldFilter);

void WriteSubTable(JsonWriter& json, DataSet& dataSet, const SubTable& subTable) {
  Query query(dataSet.GetDatabase());
  if (!TKestrixServer::TableExists(query, subTable.Name)) return;
  if (subTable.RelationField.empty()) return;
  platform::db::OpenSQL(query, "SELECT " + subTable.FieldList + " FROM " + subTable.Name +
                                   " WHERE " + subTable.RelationField + " = " +
                                   KeyValueText(dataSet, subTable));
  json.Name(subTable.Name);
  WriteExport(json, subTable.Name, query, "", "");
}

// Returns whether a field was written: a record without one is left out.
bool WriteRecord(JsonWriter& json, DataSet& dataSet, const std::vector<int>& fields,
                 const std::vector<SubTable>& subTables) {
  json.BeginObject();
  for (int i : fields) {
    const Field& field = dataSet.Fields(i);
    json.Name(field.FieldName());
    WriteFieldValue(json, field);
  }
  for (const SubTable& subTable : subTables) WriteSubTable(json, dataSet, subTable);
  json.EndObject();
  return !fields.empty();
}

// A large export would otherwise grow its text by doubling, holding the old and the new
// text at once; after the first records the size of the rest is foreseeable.
constexpr int kSampleRecords = 64;
constexpr std::size_t kMaxReserve = std::size_t{256} << 20;

void ReserveForAll(JsonWriter& json, std::size_t recordsStart, int written, int total) {
  const std::size_t perRecord = (json.Here().Length - recordsStart) / written + 1;
  const std::size_t expected = recordsStart + perRecord * static_cast<std::size_t>(total);
  // A margin for longer records further on and the few bytes callers wrap around it; no
  // more than kMaxReserve on a guess, in case the first records were unusually large.
  json.Reserve(std::min(expected + expected / 8 + 256, kMaxReserve));
}

void WriteExport(JsonWriter& json, const std::string& tableName, DataSet& dataSet,
                 const std::string& subTables, const std::string& fieldFilter) {
  json.BeginObject();
  json.Name("succeed");
  json.Boolean(dataSet.Active());
  if (dataSet.Active()) {
    json.Name("RecordCount");
    json.Integer(dataSet.RecordCount());
  }
  json.Name("Records");
  json.BeginArray();
  if (dataSet.Active()) {
    const std::vector<int> fields = WrittenFields(dataSet, fieldFilter);
    const std::vector<SubTable> items = SubTablesOf(tableName, subTables);
    const std::size_t recordsStart = json.Here().Length;
    for (int counter = 0; counter < dataSet.RecordCount(); ++counter) {
      if (counter == kSampleRecords) {
        ReserveForAll(json, recordsStart, kSampleRecords, dataSet.RecordCount());
      }
      const JsonWriter::Mark beforeRecord = json.Here();
      if (!WriteRecord(json, dataSet, fields, items)) json.Rewind(beforeRecord);
      dataSet.Next();
    }
  }
  json.EndArray();
  json.EndObject();
}

}  // namespace

std::string TKestrixServer::DataSetToJSON(const std::string& tableName, DataSet& dataSet,
                                          const std::string& subTables,
                                          const std::string& fieldFilter) {
  JsonWriter json;
  WriteExport(json, tableName, dataSet, subTables, fieldFilter);
  return json.Take();
}

bool TKestrixServer::TableExists(Query& query, const std::string& tableName) {
  platform::db::OpenSQL(query, "SELECT Optionsname FROM Einstellungen TOP 1");
  platform::db::Database& database = query.GetDatabase();
  const std::string wanted = platform::text::LowerCase(tableName);
  for (const std::string& name : database.GetSession().GetTableNames(database.RemoteDatabase)) {
    if (platform::text::LowerCase(name) == wanted) return true;
  }
  return false;
}
