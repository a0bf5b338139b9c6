// Reminders: which events are due at a moment, and the timer that checks.
#include <algorithm>
#include <exception>
#include <limits>

#include "platform/scheduler/Scheduler.h"
#include "platform/scheduler/StorageImpl.h"

namespace platform::scheduler {

namespace {

constexpr const char* kReminderSecondsVariable = "KESTRIX_REMINDER_SECONDS";
constexpr int kDefaultReminderSeconds = 60;
// The most the timer's interval (unsigned milliseconds) holds.
constexpr unsigned kMaxReminderSeconds = std::numeric_limits<unsigned>::max() / 1000;

unsigned ReminderIntervalMilliseconds() {
  const int seconds =
      text::PositiveIntFromEnvironment(kReminderSecondsVariable, kDefaultReminderSeconds);
  return std::min(static_cast<unsigned>(seconds), kMaxReminderSeconds) * 1000;
}

bool HasReminder(const Event& event) {
  return (event.Options & kOptionReminder) != 0;
}

// The latest occurrence whose reminder moment has come and that no row replaces. The
// expansion ends at `now`, so a series that began long ago costs at most a series' steps.
std::optional<Event> DueOccurrence(const detail::EventRows& rows, const detail::EventRow& pattern,
                                   text::TDateTime now, detail::StepBudget& budget) {
  if (!pattern.Rule) return std::nullopt;
  const Event& values = pattern.Values;
  // How long before its start an occurrence reminds, as the pattern's ReminderDate does.
  const std::int64_t lead = values.ReminderDate ? detail::ToMilliseconds(values.Start) -
                                                      detail::ToMilliseconds(*values.ReminderDate)
                                                : 0;
  const std::int64_t nowMilliseconds = detail::ToMilliseconds(now);
  std::optional<std::pair<int, text::TDateTime>> latest;
  pattern.Rule->Expand(values.Start, detail::FromMilliseconds(nowMilliseconds + lead), budget,
                       [&](std::size_t index, text::TDateTime start) {
                         if (detail::ToMilliseconds(start) - lead > nowMilliseconds) return false;
                         const int recurrenceIndex = static_cast<int>(index);
                         if (!rows.IsReplaced(values.ID, recurrenceIndex)) {
                           latest.emplace(recurrenceIndex, start);
                         }
                         return true;
                       });
  if (!latest) return std::nullopt;
  return detail::OccurrenceOf(pattern, latest->first, latest->second);
}

// Every event whose reminder is due at `now`, in the order of the rows. Once the series
// have taken the check's steps, the later series are passed over and the plain events
// still come; `overrun` then holds the failure.
std::vector<Event> DueReminders(const detail::EventRows& rows, text::TDateTime now,
                                std::exception_ptr& overrun) {
  std::vector<Event> due;
  detail::StepBudget budget;
  for (const detail::EventRow& row : rows.Rows) {
    const Event& values = row.Values;
    if (!HasReminder(values)) continue;
    switch (values.EventType) {
      case detail::kPlainEvent:
      case detail::kChangedOccurrence:
        if (values.ReminderDate.value_or(values.Start) <= now) due.push_back(values);
        break;
      case detail::kPattern:
        if (overrun) break;
        try {
          if (std::optional<Event> occurrence = DueOccurrence(rows, row, now, budget)) {
            due.push_back(std::move(*occurrence));
          }
        } catch (const LimitExceeded&) {
          overrun = std::current_exception();
        }
        break;
      default:
        break;
    }
  }
  return due;
}

}  // namespace

void SchedulerStorage::Impl::RunReminderTimer(SchedulerStorage& storage, bool run) {
  if (!reminderLoop || (!run && !reminderTimer)) return;
  if (!reminderTimer) {
    reminderLink = std::make_shared<detail::ReminderLink>();
    reminderLink->Storage = &storage;
    reminderTimer = std::make_unique<threads::Timer>(*reminderLoop);
    reminderTimer->OnTimer = [link = reminderLink] {
      const std::lock_guard lock(link->Mutex);
      if (link->Storage) link->Storage->CheckReminders(text::Now());
    };
  }
  if (run) reminderTimer->SetInterval(ReminderIntervalMilliseconds());
  reminderTimer->SetEnabled(run);
}

void SchedulerStorage::Impl::EndReminderTimer() {
  remindersActive = false;
  if (!reminderTimer) return;
  reminderTimer->SetEnabled(false);
  // On the loop's own thread no check runs beside this one.
  if (reminderLoop->InOwnerThread()) {
    reminderLink->Storage = nullptr;
  } else {
    const std::lock_guard lock(reminderLink->Mutex);
    reminderLink->Storage = nullptr;
  }
}

void SchedulerStorage::SetRemindersActive(bool active) {
  impl_->remindersActive = active;
  impl_->RunReminderTimer(*this, active);
}

bool SchedulerStorage::RemindersActive() const {
  return impl_->remindersActive;
}

void SchedulerStorage::CheckReminders(text::TDateTime now) {
  if (!impl_->remindersActive || !OnAlertReminder) return;
  std::vector<Event> due;
  // One reminder that fails (an unreachable phone gateway, say), or series beyond the
  // check's steps, must not keep the others from going out at every check; the first
  // failure is reported after the rest.
  std::exception_ptr firstFailure;
  {
    const std::lock_guard lock(impl_->rowsMutex);
    due = DueReminders(impl_->rows, now, firstFailure);
  }
  // The handler may use the storage (GetEvents, even SetDataSource, or bind another
  // handler), so no lock is held and the handler called is a copy.
  const auto alert = OnAlertReminder;
  for (const Event& event : due) {
    if (!impl_->remindersActive) break;
    bool handled = false;
    try {
      alert(event, handled);
    } catch (const std::exception&) {
      if (!firstFailure) firstFailure = std::current_exception();
    }
  }
  if (firstFailure) std::rethrow_exception(firstFailure);
}

}  // namespace platform::scheduler
