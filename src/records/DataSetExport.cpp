// A dataset as the JSON export of the JSON routes: "succeed", "RecordCount" and one
// object per record whose members are the typed field values, optionally followed by
// the rows of the record's sub-tables (one level deep, selected through the relation
// table). The text is written as it goes, straight into the answer string; values are
// read in place and formatted without allocating.
//
// A unidirectional dataset knows its count only after its last record: its export leaves
// the count out of the head at first and completes the head last, in room kept in front.
//
// Blob and memo bytes are encoded from memory; no work file is needed for them.
#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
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
std::string OneLine(std::string_view text) {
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

bool BreaksLines(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return c == '\r' || c == '\n' || c == '\t'; });
}

void WriteOneLine(JsonWriter& json, std::string_view text) {
  if (BreaksLines(text)) return json.String(OneLine(text));
  json.String(text);
}

std::string_view StoredBytes(const Field& field) {
  const std::string_view bytes = field.ServerText();  // a blob's or memo's text is its bytes
  if (field.Size() > kLongBlobDeclaredSize) return bytes.substr(0, kLongBlobCut);
  return bytes;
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
      return json.Base64(StoredBytes(field));
    case FieldType::ftDate:
    case FieldType::ftDateTime:
      return json.String(TKestrixServer::DateTimeToUTCText(field.AsDateTime()).View());
    case FieldType::ftString:
    case FieldType::ftSmallint:
    case FieldType::ftLargeint:
    case FieldType::ftUnknown:
      // Their text is the server's own, read in place.
      return WriteOneLine(json, field.ServerText());
    default:
      // Decimals and times in their regional text.
      return WriteOneLine(json, field.AsString());
  }
}

// A field that the export writes, with its name already written as a JSON string: the
// names recur in every record.
struct WrittenField {
  Field* Value;
  std::string QuotedName;
};

// The fields that the filter lets through; every field without one.
std::vector<WrittenField> WrittenFields(DataSet& dataSet, const std::string& fieldFilter) {
  StringList filter;
  if (!platform::text::Trim(fieldFilter).empty()) filter = SplitList(fieldFilter, ",");
  std::vector<WrittenField> written;
  for (int i = 0; i < dataSet.FieldCount(); ++i) {
    Field& field = dataSet.Fields(i);
    bool listed = filter.Count() == 0;
    for (const std::string& entry : filter.Items) {
      listed = listed || platform::text::SameText(entry, field.FieldName());
    }
    if (listed) written.push_back({&field, platform::text::JsonQuote(field.FieldName())});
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
bool WriteRecord(JsonWriter& json, DataSet& dataSet, const std::vector<WrittenField>& fields,
                 const std::vector<SubTable>& subTables) {
  json.BeginObject();
  for (const WrittenField& field : fields) {
    json.QuotedName(field.QuotedName);
    WriteFieldValue(json, *field.Value);
  }
  for (const SubTable& subTable : subTables) WriteSubTable(json, dataSet, subTable);
  json.EndObject();
  return !fields.empty();
}

// A large export would otherwise grow its text by doubling, holding the old and the new
// text at once. After the first records the size of the rest is foreseeable from the
// count. Where the count is not known before the end, address space for the largest text
// foreseen is reserved instead: the system gives memory to its pages only as the text
// reaches them, and the text never moves.
constexpr int kSampleRecords = 64;
constexpr std::size_t kMaxReserve = std::size_t{256} << 20;

void ReserveForAll(JsonWriter& json, std::size_t recordsStart, DataSet& dataSet) {
  if (dataSet.Unidirectional) return json.Reserve(kMaxReserve);
  const std::size_t perRecord = (json.Here().Length - recordsStart) / kSampleRecords + 1;
  const std::size_t expected =
      recordsStart + perRecord * static_cast<std::size_t>(dataSet.RecordCount());
  // A margin for longer records further on and the few bytes callers wrap around it; no
  // more than kMaxReserve on a guess, in case the first records were unusually large.
  json.Reserve(std::min(expected + expected / 8 + 256, kMaxReserve));
}

// The members before the records: "succeed", and "RecordCount" when the count is given.
void WriteHead(JsonWriter& json, bool succeeded, std::optional<int> recordCount) {
  json.BeginObject();
  json.Name("succeed");
  json.Boolean(succeeded);
  if (recordCount) {
    json.Name("RecordCount");
    json.Integer(*recordCount);
  }
  json.Name("Records");
  json.BeginArray();
}

// What the head of a unidirectional dataset's export gains at its end.
constexpr std::size_t kRoomForCount =
    std::string_view("\"RecordCount\":,").size() + std::numeric_limits<int>::digits10 + 2;

void WriteRecords(JsonWriter& json, DataSet& dataSet, const std::vector<WrittenField>& fields,
                  const std::vector<SubTable>& subTables) {
  const std::size_t recordsStart = json.Here().Length;
  for (int counter = 0; !dataSet.Eof(); ++counter) {
    if (counter == kSampleRecords) ReserveForAll(json, recordsStart, dataSet);
    const JsonWriter::Mark beforeRecord = json.Here();
    if (!WriteRecord(json, dataSet, fields, subTables)) json.Rewind(beforeRecord);
    dataSet.Next();
  }
}

void WriteExport(JsonWriter& json, const std::string& tableName, DataSet& dataSet,
                 const std::string& subTables, const std::string& fieldFilter) {
  const bool active = dataSet.Active();
  const bool countAtEnd = active && dataSet.Unidirectional;
  if (countAtEnd && !json.Text().empty()) {
    throw std::logic_error("a unidirectional dataset's export must begin the text");
  }
  const std::size_t headStart = json.Here().Length;
  WriteHead(json, active,
            active && !countAtEnd ? std::optional(dataSet.RecordCount()) : std::nullopt);
  const std::size_t headLength = json.Here().Length - headStart;
  if (active) {
    WriteRecords(json, dataSet, WrittenFields(dataSet, fieldFilter),
                 SubTablesOf(tableName, subTables));
  }
  json.EndArray();
  json.EndObject();
  if (countAtEnd) {
    JsonWriter head;
    WriteHead(head, true, dataSet.RecordCount());
    json.ReplaceFront(headLength, head.Text());
  }
}

}  // namespace

std::string TKestrixServer::DataSetToJSON(const std::string& tableName, DataSet& dataSet,
                                          const std::string& subTables,
                                          const std::string& fieldFilter) {
  JsonWriter json(kRoomForCount);
  WriteExport(json, tableName, dataSet, subTables, fieldFilter);
  return json.Take();
}

platform::text::TextWithRoom TKestrixServer::DataSetToJSONText(const std::string& tableName,
                                                               DataSet& dataSet,
                                                               const std::string& subTables,
                                                               const std::string& fieldFilter,
                                                               std::size_t roomInFront) {
  JsonWriter json(kRoomForCount + roomInFront);
  WriteExport(json, tableName, dataSet, subTables, fieldFilter);
  return json.TakeWithRoom();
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
