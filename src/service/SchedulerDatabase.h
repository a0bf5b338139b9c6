// The per-client reminder module: one client's appointment table held open over a
// database session of its own, watched by an alerting scheduler storage; a due reminder
// is pushed to every phone registered for the appointment's employee through the push
// gateway, and the appointment is marked as pushed. Everything runs on the service thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/db/Db.h"
#include "platform/httpclient/HttpClient.h"
#include "platform/scheduler/Scheduler.h"
#include "platform/threads/Threads.h"

// The calendar's event properties and the "Termine" columns that hold them; shared by the
// alerting storages and the appointment list's storage.
platform::scheduler::FieldMapping AppointmentFieldMapping();

// The employee an event belongs to (its custom field "Mitarbeiter"; -1 for everyone's);
// none when the field is empty or no number.
std::optional<int> EmployeeOf(const platform::scheduler::Event& event);

class TSchedulerDatabase {
 public:
  // The refresh timer ticks on the owner's loop (the service thread's) from now on.
  explicit TSchedulerDatabase(platform::threads::EventLoop& owner);
  ~TSchedulerDatabase();
  TSchedulerDatabase(const TSchedulerDatabase&) = delete;
  TSchedulerDatabase& operator=(const TSchedulerDatabase&) = delete;

  // Re-reads the appointment table so that the storage sees what other programs changed;
  // a session that failed is connected anew first.
  void QueryRefreshTimerTimer();
  // Pushes a due reminder to the employee's phones and marks the appointment as pushed.
  void cxSchedulerDBStorage1RemindersAlertReminder(const platform::scheduler::Event& reminder,
                                                   bool& handled);

  platform::threads::Timer QueryRefreshTimer;
  platform::httpclient::HttpClient http;

  // Set by the service start for a client with a connection key; none otherwise.
  std::unique_ptr<platform::db::Session> Session;
  std::unique_ptr<platform::db::Database> Database;
  std::unique_ptr<platform::db::Table> AppointmentTable;
  std::unique_ptr<platform::db::Query> Query;
  std::unique_ptr<platform::scheduler::SchedulerStorage> Storage;
  std::string ClientName;

 private:
  // Runs database work; a failure marks the session for a new connection at the next
  // tick before it goes on to the event log.
  template <typename Work>
  void WithSession(Work work);
  void Reconnect();
  bool AlreadyPushed(const std::string& key);
  void PushToPhones(const platform::scheduler::Event& event, int employee);
  void MarkPushed(const std::string& key);

  bool reconnectNeeded_ = false;
};
