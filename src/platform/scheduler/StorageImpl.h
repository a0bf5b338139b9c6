// What a SchedulerStorage holds. Internal to the layer.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

#include "platform/scheduler/EventRows.h"
#include "platform/scheduler/Scheduler.h"

namespace platform::scheduler {

namespace detail {

// How the reminder timer's ticks reach the storage. The storage cuts the link before it
// goes; the mutex makes it wait for a check that is running on the loop's thread.
struct ReminderLink {
  std::mutex Mutex;
  SchedulerStorage* Storage = nullptr;
};

}  // namespace detail

class SchedulerStorage::Impl {
 public:
  explicit Impl(threads::EventLoop* loop) : reminderLoop(loop) {}

  // Activates or stops the timer; a storage without loop has none.
  void RunReminderTimer(SchedulerStorage& storage, bool run);
  // Stops the timer for good, waiting for a check that is running.
  void EndReminderTimer();

  threads::EventLoop* const reminderLoop;
  db::DataSet* dataSet = nullptr;

  // The rows are replaced whole, while GetEvents or a reminder check on another thread may
  // read them; expanding a series also updates what its rule remembers.
  mutable std::mutex rowsMutex;
  detail::EventRows rows;

  std::atomic<bool> remindersActive{false};
  std::unique_ptr<threads::Timer> reminderTimer;
  std::shared_ptr<detail::ReminderLink> reminderLink;
};

}  // namespace platform::scheduler
