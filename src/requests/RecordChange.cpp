// The record change route: the fields of one record of any table written from form
// pairs, the record created first when asked to. Appointments ("Termine") take the
// calendar's own field names and are addressed by their text key.
#include <string>
#include <vector>

#include "requests/KestrixRequest.h"
#include "service/KestrixServer.h"

using platform::db::ExecSQL;
using platform::db::Field;
using platform::db::FieldType;
using platform::db::OpenSQL;
using platform::db::QuotedSQLStr;
using platform::text::StringList;

namespace {

constexpr const char* kAppointments = "Termine";

// The calendar's names of appointment fields and the columns they stand for.
struct AppointmentName {
  const char* Sent;
  const char* Column;
};
constexpr AppointmentName kAppointmentNames[] = {
    {"description", "Langtext"}, {"calendar", "Mitarbeiter"}, {"end", "EndDatum"},
    {"start", "Datum"},          {"location", "Ort"},         {"subject", "Betreff"},
};

struct ChangeTarget {
  std::string Table;
  std::string RecId;  // as sent; the new record's after a create
  std::string Id;     // an appointment's key; the new one after a create
  bool IsAppointment() const { return Table == kAppointments; }
};

struct FieldPair {
  std::string Name;
  std::string Value;
};

ChangeTarget ReadTarget(const TKestrixRequest& r) {
  ChangeTarget target;
  // The name goes into every statement as sent, less ";", line feeds and blanks.
  target.Table = platform::text::WithoutCharacters(r.Param("tableName"), "; \n");
  target.RecId = r.Param("RecId");
  target.Id = r.Param("id");
  return target;
}

// "RecId" is compared with "0" as text: empty, "-1", "+5" and " 5" sort before it.
bool AsksForNewRecord(const ChangeTarget& target, const std::string& createNew) {
  return target.RecId < "0" || (target.IsAppointment() && target.Id.empty()) || createNew == "yes";
}

// ---- creating the record ----

// A row that holds only a fresh SynchId and is found again by it; an appointment gets the
// calendar's defaults and that SynchId as its key.
void CreateRecord(TKestrixRequest& r, ChangeTarget& target) {
  const std::string guid = platform::text::NewGuidText();
  ExecSQL(r.Query,
          "INSERT INTO " + target.Table + " (SynchId) VALUES (" + QuotedSQLStr(guid) + ")");
  if (target.IsAppointment()) {
    // 536870912 is the calendar's default colour.
    ExecSQL(r.Query,
            "UPDATE Termine SET Key = SynchId, RecurrenceIndex = 0 - 1, Optionen = 2, "
            "ColorBasis = 536870912, Status = 2 WHERE SynchId = " +
                QuotedSQLStr(guid));
    target.Id = guid;
  }
  OpenSQL(r.Query, "SELECT RecId FROM " + target.Table + " WHERE SynchId = " + QuotedSQLStr(guid));
  target.RecId = std::to_string(r.Query.FieldByName("RecId").AsInteger());
}

// ---- the SET list ----

std::vector<FieldPair> ReadFieldPairs(TKestrixRequest& r) {
  StringList lines;
  TKestrixServer::ParseFormParams(r.Request, lines);
  std::vector<FieldPair> pairs;
  for (const std::string& line : lines.Items) {
    const std::size_t separator = line.find('=');
    if (separator == std::string::npos) {
      pairs.push_back({});
    } else {
      pairs.push_back(
          {line.substr(0, separator), TKestrixServer::URLDecode(line.substr(separator + 1))});
    }
  }
  return pairs;
}

// The calendar's names become columns; "calendar" says only whether the appointment is
// everyone's or the employee's own.
void MapAppointmentName(FieldPair& pair, int userRecId) {
  for (const AppointmentName& name : kAppointmentNames) {
    if (pair.Name != name.Sent) continue;
    if (pair.Name == "calendar")
      pair.Value = pair.Value == "global" ? "-1" : std::to_string(userRecId);
    pair.Name = name.Column;
    return;
  }
}

bool IsWritable(const Field* field, const std::string& name) {
  if (!field || field->ReadOnly()) return false;
  const std::string lower = platform::text::LowerCase(name);
  return lower != "recid" && lower != "letzterkontakt";
}

std::string BooleanValue(const std::string& value) {
  return platform::text::LowerCase(value) == "true" || value == "1" ? "true" : "false";
}

// The SQL value of a pair for the column's type; empty for a type that is not written.
std::string SqlValue(FieldType type, const std::string& value) {
  using platform::db::DateTimeToAnsiStr;
  using platform::db::DateToAnsiStr;
  switch (type) {
    case FieldType::ftBoolean:
      return BooleanValue(value);
    case FieldType::ftInteger:
      return std::to_string(platform::text::StrToIntDef(value, -1));
    case FieldType::ftFloat:
      return platform::db::FloatToSQLStr(TKestrixServer::StrToFloatDot(value));
    case FieldType::ftDate:
      return QuotedSQLStr(DateToAnsiStr(TKestrixServer::InternetStrToDateTime(value)));
    case FieldType::ftDateTime:
      return QuotedSQLStr(DateTimeToAnsiStr(TKestrixServer::InternetStrToDateTime(value), true));
    case FieldType::ftString:
    case FieldType::ftMemo:
      return QuotedSQLStr(value);
    case FieldType::ftBlob:
      return "CAST(" + QuotedSQLStr(value) + " AS MEMO)";
    default:
      return {};
  }
}

// One item per pair that names a writable column, in the order of the pairs; the
// catalogue is the open query over the table.
std::vector<std::string> SetItems(TKestrixRequest& r, const ChangeTarget& target,
                                  std::vector<FieldPair> pairs) {
  std::vector<std::string> items;
  for (FieldPair& pair : pairs) {
    if (target.IsAppointment()) MapAppointmentName(pair, r.UserRecId);
    const Field* field = r.Query.FindField(pair.Name);
    if (!IsWritable(field, pair.Name)) continue;
    const std::string value = SqlValue(field->DataType(), pair.Value);
    if (!value.empty()) items.push_back(pair.Name + " = " + value);
  }
  return items;
}

// ---- writing ----

void UpdateRecord(TKestrixRequest& r, const ChangeTarget& target, const std::string& setList) {
  if (target.IsAppointment()) {
    const std::string key = QuotedSQLStr(target.Id);
    ExecSQL(r.Query, "UPDATE " + target.Table + " SET " + setList + " WHERE Key = " + key);
    // The calendar reads a plain appointment's time range from these columns.
    ExecSQL(r.Query, "UPDATE " + target.Table +
                         " SET ActualStart = Datum, ActualFinish = EndDatum WHERE Key = " + key +
                         " AND RecurrenceIndex < 0");
  } else {
    ExecSQL(r.Query, "UPDATE " + target.Table + " SET " + setList + " WHERE RecId = " +
                         std::to_string(platform::text::StrToIntDef(target.RecId, -1)));
  }
}

}  // namespace

void TKestrixServer::ChangeRecord(TKestrixRequest& r) {
  ChangeTarget target = ReadTarget(r);
  const std::string createNew = r.Param("createnew");
  if (!target.Table.empty()) {
    if (AsksForNewRecord(target, createNew)) CreateRecord(r, target);
    OpenSQL(r.Query, "SELECT * FROM " + target.Table + " TOP 1");
    const std::vector<std::string> items = SetItems(r, target, ReadFieldPairs(r));
    if (!items.empty()) UpdateRecord(r, target, platform::text::Join(items, ", "));
  }
  AnswerSucceeded(r);
}
