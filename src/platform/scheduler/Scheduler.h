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
// - the work is bounded (Limits): libical examines every period of a rule's frequency
//   (every hour of an hourly rule) whether it matches or not, so a series is searched no
//   further than the end asked for and than MaxSeriesSteps periods or occurrences from its
//   first start (the rest of it is not listed); rules with more than one occurrence an hour
//   are not expanded; one GetEvents or reminder check that needs more than MaxPassSteps
//   steps, or a window with more than MaxWindowEvents events, raises LimitExceeded;
// - with reminders active and a handler bound, a timer on the storage's loop checks every
//   KESTRIX_REMINDER_SECONDS seconds (default 60) and alerts, once per check, every event
//   with flag 4 in Options whose reminder moment has come: ReminderDate, else Start; for a
//   series its latest occurrence whose moment has come, ReminderDate keeping its distance
//   to the start; alerts repeat at every check for as long as the reminder is due. The
//   checks stop while the loop's thread is held (a paused service). A check whose series
//   exceed MaxPassSteps still alerts the due events found, then raises LimitExceeded.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/Db.h"
#include "platform/text/Text.h"
#include "platform/threads/Threads.h"

namespace platform::scheduler {

// What one series, one window and one reminder check may cost. libical takes some 3 µs
// for each period of a rule it examines, found or not; the bounds lie far above a real
// calendar and keep the worst list or check at a few seconds and its events at some
// 100 MB.
struct Limits {
  // Periods of a series' frequency, and occurrences, searched from its first start: an
  // hourly series lists its first 14 months (the list's window and more), a daily one 27
  // years, and a rule that never matches costs some 35 ms at most.
  static constexpr std::size_t MaxSeriesSteps = 10000;
  // Steps of all series of one GetEvents or one reminder check, each period searched and
  // each occurrence counting one: 200 weekly and 100 daily series that began five years
  // ago take about 500 000.
  static constexpr std::size_t MaxPassSteps = 1000000;
  // Events of one window, all employees together: 260 a day over the appointment list's
  // 385 days; each event is a copy of its row (some 1 KB with the custom fields).
  static constexpr std::size_t MaxWindowEvents = 100000;
};

// A window or a reminder check beyond one of the Limits; the message says which.
class LimitExceeded : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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
// `limit` starts, and no more than one series may take (Limits). Raises
// std::invalid_argument for a rule libical cannot read.
std::vector<text::TDateTime> ExpandRecurrence(const std::string& rule, text::TDateTime firstStart,
                                              text::TDateTime until, std::size_t limit);

}  // namespace platform::scheduler
