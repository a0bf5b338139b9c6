#include "platform/http/ConnectionThreads.h"

#include <algorithm>
#include <thread>

namespace platform::http::detail {

void ConnectionThreads::Run(std::function<void()> work) {
  std::lock_guard guard(mutex_);
  if (!idle_.empty()) {
    Worker* worker = idle_.back();
    idle_.pop_back();
    worker->work = std::move(work);
    worker->wake.notify_one();
    return;
  }
  ++threads_;
  try {
    std::thread([this, work = std::move(work)]() mutable { WorkerMain(std::move(work)); }).detach();
  } catch (...) {
    --threads_;
    throw;
  }
}

void ConnectionThreads::Stop() {
  std::unique_lock guard(mutex_);
  stopping_ = true;
  for (Worker* worker : idle_) worker->wake.notify_one();
  idle_.clear();
  allEnded_.wait(guard, [this] { return threads_ == 0; });
  stopping_ = false;
}

void ConnectionThreads::WorkerMain(std::function<void()> work) {
  Worker self;
  std::unique_lock guard(mutex_, std::defer_lock);
  do {
    work();
    work = nullptr;
    guard.lock();
    if (!WaitForWork(guard, self)) break;
    work = std::move(self.work);
    self.work = nullptr;
    guard.unlock();
  } while (true);
  --threads_;
  // Wakes Stop only once this thread no longer touches the object.
  std::notify_all_at_thread_exit(allEnded_, std::move(guard));
}

// Called and returning with the lock held; false when the thread should end.
bool ConnectionThreads::WaitForWork(std::unique_lock<std::mutex>& guard, Worker& self) {
  if (stopping_) return false;
  idle_.push_back(&self);
  self.wake.wait_for(guard, idleLife_, [&] { return self.work || stopping_; });
  if (self.work) return true;
  idle_.erase(std::remove(idle_.begin(), idle_.end(), &self), idle_.end());
  return false;
}

}  // namespace platform::http::detail
