// The recycle and read-mark routes: messages and records moved into the employee's
// recycle bin, appointments deleted, messages marked read; each for the records that
// the request lists in "records[]".
#include <string>
#include <vector>

#include "requests/KestrixRequest.h"
#include "service/KestrixServer.h"

namespace {

constexpr const char* kRecordLine = "records[]";
constexpr const char* kMessages = "Nachrichten";
constexpr const char* kAppointments = "Termine";

// The values of the "records[]" lines, in the order sent; the name is compared exactly.
std::vector<std::string> RecordList(const TKestrixRequest& r) {
  std::vector<std::string> values;
  for (const std::string& line : r.Request.Params.Items) {
    const std::size_t separator = line.find('=');
    if (separator != std::string::npos && line.compare(0, separator, kRecordLine) == 0) {
      values.push_back(line.substr(separator + 1));
    }
  }
  return values;
}

// A record named by its number: the value read as an integer, -1 when it is none.
std::string RecordNumber(const std::string& value) {
  return std::to_string(platform::text::StrToIntDef(value, -1));
}

}  // namespace

void TKestrixServer::RecycleMessages(TKestrixRequest& r) {
  for (const std::string& value : RecordList(r)) {
    RecycleRecord(r.DataDir, r.UserRecId, r.Query, kMessages, RecordNumber(value), "Betreff");
  }
  AnswerSucceeded(r);
}

void TKestrixServer::RecycleRecords(TKestrixRequest& r) {
  const std::string table = r.Param("table");
  for (const std::string& value : RecordList(r)) {
    if (table == kAppointments) {
      // Appointments go outright: no recycle-bin entry, no deletion row.
      platform::db::ExecSQL(r.Query,
                            "DELETE FROM Termine WHERE Key = " + platform::db::QuotedSQLStr(value));
    } else {
      RecycleRecord(r.DataDir, r.UserRecId, r.Query, table, RecordNumber(value), "Suchbegriff");
    }
  }
  AnswerSucceeded(r);
}

void TKestrixServer::SetMessagesRead(TKestrixRequest& r) {
  for (const std::string& value : RecordList(r)) {
    platform::db::ExecSQL(
        r.Query, "UPDATE Nachrichten SET Gelesen = true WHERE RecId = " + RecordNumber(value));
  }
  AnswerSucceeded(r);
}
