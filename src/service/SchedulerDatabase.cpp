#include "service/SchedulerDatabase.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "platform/registry/Registry.h"

using platform::db::QuotedSQLStr;
using platform::registry::Access;
using platform::registry::Registry;
using platform::scheduler::Event;
using platform::text::TDateTime;

namespace {

constexpr unsigned kRefreshInterval = 5 * 60 * 1000;
constexpr const char* kPhonesKey = "Software\\Zelmware\\Smartphones";
constexpr const char* kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
constexpr const char* kAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
// A gateway that does not answer holds the service thread, and with it every client's
// reminders and the service's stop, for no longer than this.
constexpr std::chrono::seconds kPushConnectTimeout{5};
constexpr std::chrono::seconds kPushTimeout{10};

std::string TwoDigits(int value) {
  return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
}

// "hh:nn Uhr" for today, "dd.mm., hh:nn Uhr" for another day.
std::string TimeText(TDateTime start) {
  const platform::text::DateTimeParts when = platform::text::DecodeDateTime(start);
  const platform::text::DateTimeParts today = platform::text::DecodeDateTime(platform::text::Now());
  std::string text = TwoDigits(when.Hour) + ":" + TwoDigits(when.Minute) + " Uhr";
  const bool sameDay =
      when.Year == today.Year && when.Month == today.Month && when.Day == today.Day;
  if (!sameDay) text = TwoDigits(when.Day) + "." + TwoDigits(when.Month) + "., " + text;
  return text;
}

// The gateway's host (and port) as the machine is set up.
std::string PushHost() {
  const char* host = std::getenv("KESTRIX_PUSH_HOST");
  if (!host || !*host)
    throw std::runtime_error("Kein Push-Gateway eingestellt (KESTRIX_PUSH_HOST)");
  return host;
}

bool ReadAsPushed(const Event& event) {
  const platform::scheduler::CustomFieldValue pushed = event.GetCustomFieldValueByName("Pushed");
  return !pushed.IsNull && (pushed.Text == "1" || platform::text::SameText(pushed.Text, "true"));
}

std::string PushURL(const std::string& kind, const std::string& id, const Event& event) {
  const std::string message = platform::text::ReplaceAll(
      "Terminerinnerung: " + event.Caption + " um " + TimeText(event.Start), "&", "%26");
  return "http://" + PushHost() + "/pushNotification.php?k=" + kind + "&id=" + id +
         "&message=" + message + "&badge=0";
}

}  // namespace

platform::scheduler::FieldMapping AppointmentFieldMapping() {
  platform::scheduler::FieldMapping mapping;
  mapping.ActualFinish = "ActualFinish";
  mapping.ActualStart = "ActualStart";
  mapping.Caption = "Betreff";
  mapping.GroupID = "GroupID";
  mapping.EventType = "EventType";
  mapping.Finish = "EndDatum";
  mapping.ID = "Key";
  mapping.LabelColor = "ColorBasis";
  mapping.Location = "Ort";
  mapping.Message = "Langtext";
  mapping.Options = "Optionen";
  mapping.ParentID = "ParentID";
  mapping.RecurrenceIndex = "RecurrenceIndex";
  mapping.RecurrenceInfo = "RecurrenceInfo";
  mapping.ReminderDate = "ReminderDate";
  mapping.ReminderMinutesBeforeStart = "Vorlauf";
  mapping.ReminderResourcesData = "ReminderRessourceData";
  mapping.ResourceID = "RessourceID";
  mapping.Start = "Datum";
  mapping.State = "Status";
  mapping.TaskCompleteField = "TaskComplete";
  mapping.TaskIndexField = "TaskIndex";
  mapping.TaskLinksField = "TaskLinks";
  mapping.TaskStatusField = "TaskStatus";
  return mapping;
}

std::optional<int> EmployeeOf(const Event& event) {
  const platform::scheduler::CustomFieldValue value =
      event.GetCustomFieldValueByName("Mitarbeiter");
  constexpr int kNoNumber = -2147483647 - 1;
  if (value.IsNull) return std::nullopt;
  const int employee = platform::text::StrToIntDef(value.Text, kNoNumber);
  if (employee == kNoNumber) return std::nullopt;
  return employee;
}

TSchedulerDatabase::TSchedulerDatabase(platform::threads::EventLoop& owner)
    : QueryRefreshTimer(owner) {
  http.UserAgent = kUserAgent;
  http.Accept = kAccept;
  http.ConnectTimeout = kPushConnectTimeout;
  http.Timeout = kPushTimeout;
  QueryRefreshTimer.OnTimer = [this] { QueryRefreshTimerTimer(); };
  QueryRefreshTimer.SetInterval(kRefreshInterval);
  QueryRefreshTimer.SetEnabled(true);
}

TSchedulerDatabase::~TSchedulerDatabase() {
  QueryRefreshTimer.SetEnabled(false);
  if (Storage) Storage->SetRemindersActive(false);
}

template <typename Work>
void TSchedulerDatabase::WithSession(Work work) {
  try {
    work();
  } catch (const platform::db::DbError&) {
    reconnectNeeded_ = true;
    throw;
  }
}

// A session that failed (the server restarted, or dropped an idle connection) connects
// anew; reminders would otherwise stop for good.
void TSchedulerDatabase::Reconnect() {
  WithSession([this] {
    Session->SetActive(false);
    Session->SetActive(true);
  });
  reconnectNeeded_ = false;
}

void TSchedulerDatabase::QueryRefreshTimerTimer() {
  if (!AppointmentTable) return;
  if (reconnectNeeded_) Reconnect();
  WithSession([this] { AppointmentTable->Open(); });
  Storage->FullRefresh();
}

void TSchedulerDatabase::cxSchedulerDBStorage1RemindersAlertReminder(const Event& reminder,
                                                                     bool& handled) {
  const std::optional<int> employee = EmployeeOf(reminder);
  if (!employee) throw std::runtime_error("Termin " + reminder.ID + " gehört keinem Mitarbeiter");
  // What read as pushed at the last refresh stays pushed: every reminder that ever fell due
  // alerts at every check, and asking the database about each would grow with the years.
  if (ReadAsPushed(reminder)) {
    handled = true;
    return;
  }
  if (reconnectNeeded_) Reconnect();
  if (!AlreadyPushed(reminder.ID)) PushToPhones(reminder, *employee);
  handled = true;
}

bool TSchedulerDatabase::AlreadyPushed(const std::string& key) {
  bool pushed = false;
  WithSession([&] {
    platform::db::OpenSQL(*Query, "SELECT Pushed FROM Termine WHERE Key = " + QuotedSQLStr(key));
    pushed = !Query->IsEmpty() && Query->FieldByName("Pushed").AsBoolean();
  });
  return pushed;
}

void TSchedulerDatabase::MarkPushed(const std::string& key) {
  WithSession([&] {
    platform::db::ExecSQL(*Query,
                          "UPDATE Termine SET Pushed = true WHERE Key = " + QuotedSQLStr(key));
  });
}

// Every phone of this client and employee that has a push address gets the notice; the
// appointment is marked after each request.
void TSchedulerDatabase::PushToPhones(const Event& event, int employee) {
  Registry registry(Access::Read);
  if (!registry.OpenKeyReadOnly(kPhonesKey)) return;
  for (const std::string& phone : registry.GetKeyNames()) {
    registry.CloseKey();
    if (!registry.OpenKeyReadOnly(std::string(kPhonesKey) + "\\" + phone)) continue;
    if (registry.ReadString("Mandant") != ClientName) continue;
    if (registry.ReadInteger("UserId") != employee) continue;
    if (!registry.ValueExists("PushId")) continue;
    const std::string url =
        PushURL(registry.ReadString("PushKind"), registry.ReadString("PushId"), event);
    http.Get(platform::httpclient::EncodeURL(url));
    MarkPushed(event.ID);
  }
}
