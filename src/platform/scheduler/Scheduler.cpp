// The storage: binding a dataset, and the events of a window.
#include "platform/scheduler/Scheduler.h"

#include "platform/scheduler/StorageImpl.h"

namespace platform::scheduler {

namespace {

// With UseActualTimeRange: the overall range of a series lies wholly before or after the
// window. Its end counts as inside, since an occurrence without length may stand there.
bool MissesWindow(const detail::EventRow& pattern, text::TDateTime start, text::TDateTime finish) {
  if (!pattern.ActualStart || !pattern.ActualFinish) return false;
  return *pattern.ActualStart >= finish || *pattern.ActualFinish < start;
}

// Adds an event of the window, as long as the window may hold it.
void AddEvent(std::vector<Event>& events, Event event) {
  if (events.size() >= Limits::MaxWindowEvents) {
    throw LimitExceeded("Zu viele Termine im Zeitraum: mehr als " +
                        std::to_string(Limits::MaxWindowEvents));
  }
  events.push_back(std::move(event));
}

// The series' occurrences that touch the window and that no row replaces.
void AddOccurrences(const detail::EventRows& rows, const detail::EventRow& pattern,
                    text::TDateTime start, text::TDateTime finish, detail::StepBudget& budget,
                    std::vector<Event>& events) {
  if (!pattern.Rule) return;
  pattern.Rule->Expand(
      pattern.Values.Start, finish, budget,
      [&](std::size_t index, text::TDateTime occurrenceStart) {
        if (occurrenceStart >= finish) return false;
        const int recurrenceIndex = static_cast<int>(index);
        if (rows.IsReplaced(pattern.Values.ID, recurrenceIndex)) return true;
        const text::TDateTime occurrenceFinish = detail::OccurrenceFinish(pattern, occurrenceStart);
        if (detail::Touches(occurrenceStart, occurrenceFinish, start, finish)) {
          AddEvent(events, detail::OccurrenceOf(pattern, recurrenceIndex, occurrenceStart));
        }
        return true;
      });
}

}  // namespace

CustomFieldValue Event::GetCustomFieldValueByName(const std::string& name) const {
  for (const auto& [fieldName, value] : CustomFields) {
    if (text::SameText(fieldName, name)) return value;
  }
  return {};
}

SchedulerStorage::SchedulerStorage(threads::EventLoop* reminderLoop)
    : impl_(std::make_unique<Impl>(reminderLoop)) {}

SchedulerStorage::~SchedulerStorage() {
  impl_->EndReminderTimer();
}

// The rows are read before the binding changes, so that a dataset that fails to read
// leaves the storage as it was.
void SchedulerStorage::SetDataSource(db::DataSet* dataSet) {
  detail::EventRows rows;
  if (dataSet) rows = detail::ReadEventRows(*dataSet, FieldNames, CustomFields);
  const std::lock_guard lock(impl_->rowsMutex);
  impl_->dataSet = dataSet;
  impl_->rows = std::move(rows);
}

void SchedulerStorage::FullRefresh() {
  detail::EventRows rows;
  if (impl_->dataSet) rows = detail::ReadEventRows(*impl_->dataSet, FieldNames, CustomFields);
  const std::lock_guard lock(impl_->rowsMutex);
  impl_->rows = std::move(rows);
}

std::vector<Event> SchedulerStorage::GetEvents(text::TDateTime start,
                                               text::TDateTime finish) const {
  const std::lock_guard lock(impl_->rowsMutex);
  const detail::EventRows& rows = impl_->rows;
  std::vector<Event> events;
  detail::StepBudget budget;
  for (const detail::EventRow& row : rows.Rows) {
    const Event& values = row.Values;
    switch (values.EventType) {
      case detail::kPlainEvent:
      case detail::kChangedOccurrence:
        if (detail::Touches(values.Start, values.Finish, start, finish)) AddEvent(events, values);
        break;
      case detail::kPattern:
        if (UseActualTimeRange && MissesWindow(row, start, finish)) break;
        AddOccurrences(rows, row, start, finish, budget, events);
        break;
      default:
        // Deleted occurrences only take theirs out of the series; other types are not
        // written by the system.
        break;
    }
  }
  return events;
}

}  // namespace platform::scheduler
