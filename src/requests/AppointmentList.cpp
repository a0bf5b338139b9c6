// The appointment list: the employee's own and everyone's appointments from 20 days back
// to a year ahead, series expanded into their occurrences, as a script object for a
// calendar widget (unquoted keys, single-quoted texts).
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "requests/KestrixRequest.h"
#include "service/KestrixServer.h"
#include "service/SchedulerDatabase.h"

using platform::scheduler::Event;
using platform::scheduler::SchedulerStorage;
using platform::text::ReplaceAll;

namespace {

constexpr const char* kAnswerType = "application/json; charset=UTF-8";
// A list reads no more rows than its window may hold events: a calendar beyond that is
// refused before its rows become events, and the server sends one row too many at most.
constexpr std::size_t kMaxRows = platform::scheduler::Limits::MaxWindowEvents;
// ActualStart and ActualFinish span a whole series, so every series that still has
// occurrences in the window comes along.
const std::string kAppointmentsStatement =
    "SELECT * FROM Termine WHERE ActualStart >= CURRENT_DATE - 20 OR "
    "ActualFinish >= CURRENT_DATE - 20 LIMIT " +
    std::to_string(kMaxRows + 1);
constexpr int kDaysBack = 20;
constexpr int kDaysAhead = 365;
constexpr int kEveryone = -1;

// The shared storage holds the request's rows only while this lives.
class StorageBinding {
 public:
  StorageBinding(SchedulerStorage& storage, platform::db::DataSet& dataSet) : storage_(storage) {
    storage_.SetDataSource(&dataSet);
  }
  ~StorageBinding() { storage_.SetDataSource(nullptr); }
  StorageBinding(const StorageBinding&) = delete;
  StorageBinding& operator=(const StorageBinding&) = delete;

 private:
  SchedulerStorage& storage_;
};

// A text inside single quotes: backslashes doubled, then every apostrophe escaped.
std::string Escaped(const std::string& text) {
  return ReplaceAll(ReplaceAll(text, "\\", "\\\\"), "'", "\\'");
}

// Escaped, and on one line: CRs dropped, each LF a blank.
std::string Folded(const std::string& text) {
  return ReplaceAll(ReplaceAll(Escaped(text), "\r", ""), "\n", " ");
}

std::string Quoted(const std::string& text) {
  return "'" + text + "'";
}

std::string Item(const Event& event, int employee) {
  const bool occurrence = event.RecurrenceIndex >= 0;
  const std::string movable = occurrence ? "false" : "true";
  return "{RecId: " + Quoted(Escaped(event.ID)) +
         ", description: " + Quoted(Folded(event.Message)) +
         ", location: " + Quoted(Folded(event.Location)) +
         ", subject: " + Quoted(Folded(event.Caption)) +
         ", calendar: " + Quoted(employee == kEveryone ? "global" : "persönlich") +
         ", start: " + Quoted(TKestrixServer::DateTimeToUTCString(event.Start)) +
         ", end: " + Quoted(TKestrixServer::DateTimeToUTCString(event.Finish)) +
         ", resizeable: " + movable + ", draggable: " + movable +
         ", readOnly: " + (occurrence ? "true" : "false") + "}";
}

}  // namespace

void TKestrixServer::ListAppointments(TKestrixRequest& r) {
  platform::db::OpenSQL(r.Query, kAppointmentsStatement);
  if (static_cast<std::size_t>(r.Query.RecordCount()) > kMaxRows) {
    throw std::runtime_error("Zu viele Termine in der Terminliste: mehr als " +
                             std::to_string(kMaxRows));
  }
  const StorageBinding binding(cxSchedulerUserStorage, r.Query);

  const double today = std::floor(platform::text::Now());
  const std::vector<Event> events =
      cxSchedulerUserStorage.GetEvents(today - kDaysBack, today + kDaysAhead);
  std::string answer = r.Callback + "({records: [";
  bool first = true;
  for (const Event& event : events) {
    // An appointment without employee belongs to nobody, so nobody gets it.
    const std::optional<int> employee = EmployeeOf(event);
    if (!employee || (*employee != r.UserRecId && *employee != kEveryone)) continue;
    if (!first) answer += ",";
    first = false;
    answer += Item(event, *employee);
  }
  r.Response.ContentType = kAnswerType;
  r.Response.ContentText = std::move(answer) + "], succeed: true})";
}
