// The scheduler layer: calendar events over the rows of an appointment dataset, with
// recurring series expanded, and reminders that fall due.
//
// What the system's code may rely on:
// - a storage reads every row of its bound dataset (SetDataSource, FullRefresh) through
//   its field mapping and custom field names; a mapped or custom column the dataset lacks
//   reads as empty (null);
// - EventType 0 is a plain appointment; 1 a series pattern whose RecurrenceInfo holds an
//   iCalendar RRULE value (with or without "RRULE:"), its Start/Finish being the first
//   occurrence; 3 a deleted and 4 a changed occurrence of the pattern whose ID equals
//   their ParentID, at their RecurrenceIndex (0 = the first occurrence); a changed
//   occurrence is a row of its own with its own ID, times and texts;
// - series are expanded in local wall-clock time (an occurrence keeps its time of day
//   across clock changes) by libical; every occurrence is an event of its own carrying
//   the pattern's ID, texts and custom fields, its own Start and Finish (the pattern's
//   duration) and its RecurrenceIndex (>= 0); plain appointments have RecurrenceIndex -1;
// - GetEvents lists every event that touches the window, in the order of the rows, a
//   series' occurrences in time order where the pattern stands;
// - with reminders active and a handler bound, a timer on the storage's loop checks every
//   KESTRIX_REMINDER_SECONDS seconds (default 60) and alerts, once per check, every event
//   with flag 4 in Options whose reminder moment has come: ReminderDate, else Start; for a
//   series its latest occurrence whose moment has come, ReminderDate keeping its distance
//   to the start; alerts repeat at every check for as long as the reminder is due. The
//   checks stop while the loop's thread is held (a paused service).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/Db.h"
#include "platform/text/Text.h"
#include "platform/threads/Threads.h"

namespace platform::scheduler {

// The column that each event property is read from; empty for a property not mapped.
struct FieldMapping {
  std::string ActualFinish, ActualStart, Caption, GroupID, EventType, Finish, ID, LabelColor,
      Location, Message, Options, ParentID, RecurrenceIndex, RecurrenceInfo, ReminderDate,
      ReminderMinutesBeforeStart, ReminderResourcesData, ResourceID, Start, State,
      TaskCompleteField, TaskIndexField, TaskLinksField, TaskStatusField;
};

// A custom field's value as the row held it: null, or the field's text (AsString).
struct CustomFieldValue {
  bool IsNull = true;
  std::string Text;
};

// Options flags.
constexpr int kOptionAllDay = 1;
constexpr int kOptionEnabled = 2;
constexpr int kOptionReminder = 4;

struct Event {
  std::string ID;
  std::string Caption;
  std::string Location;
  std::string Message;
  text::TDateTime Start = 0;
  text::TDateTime Finish = 0;
  int EventType = 0;
  int RecurrenceIndex = -1;
  int Options = 0;
  std::optional<text::TDateTime> ReminderDate;
  // In the order of the storage's CustomFields.
  std::vector<std::pair<std::string, CustomFieldValue>> CustomFields;

  // Null when the storage has no custom field of that name (compared without regard to case).
  CustomFieldValue GetCustomFieldValueByName(const std::string& name) const;
};

class SchedulerStorage {
 public:
  // Reminder checks run as a timer on reminderLoop; none without a loop.
  explicit SchedulerStorage(threads::EventLoop* reminderLoop = nullptr);
  ~SchedulerStorage();
  SchedulerStorage(const SchedulerStorage&) = delete;
  SchedulerStorage& operator=(const SchedulerStorage&) = delete;

  FieldMapping FieldNames;
  std::vector<std::string> CustomFields;
  // Series whose ActualStart..ActualFinish misses a window are not expanded for it.
  bool UseActualTimeRange = false;

  // Binds the dataset and reads its rows, from the first; nullptr unbinds and empties the
  // storage. The dataset must be open and outlive the binding.
  void SetDataSource(db::DataSet* dataSet);
  // Reads the bound dataset's rows again, after the dataset was re-read.
  void FullRefresh();

  // Every event that touches [start, finish): it starts before finish and ends after
  // start, or it has no length and starts in the window.
  std::vector<Event> GetEvents(text::TDateTime start, text::TDateTime finish) const;

  // Alerts are raised while active and a handler is bound; handled is false on entry.
  std::function<void(const Event& event, bool& handled)> OnAlertReminder;
  void SetRemindersActive(bool active);
  bool RemindersActive() const;
  // One reminder check at the given local time, as the timer runs it.
  void CheckReminders(text::TDateTime now);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// The occurrence starts of a series: RRULE text (with or without "RRULE:") expanded from
// its first start, in local wall-clock time, up to and excluding `until`; at most
// `limit` starts. Raises std::invalid_argument for a rule libical cannot read.
std::vector<text::TDateTime> ExpandRecurrence(const std::string& rule, text::TDateTime firstStart,
                                              text::TDateTime until, std::size_t limit);

}  // namespace platform::scheduler
