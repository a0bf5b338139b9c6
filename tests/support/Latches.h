// What concurrency tests synchronise their threads with. Every wait is bounded by
// kPatience, so that a fault fails a test instead of hanging it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testing_support {

// Long enough for any healthy step on a loaded machine.
inline constexpr std::chrono::seconds kPatience{5};

// A number that threads raise and wait for.
class Count {
 public:
  void Add() {
    std::lock_guard guard(mutex_);
    ++value_;
    changed_.notify_all();
  }
  bool WaitFor(int target) {
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, kPatience, [&] { return value_ >= target; });
  }
  int Value() {
    std::lock_guard guard(mutex_);
    return value_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int value_ = 0;
};

// Holds whichever thread enters it until it is opened.
class Gate {
 public:
  void Open() {
    std::lock_guard guard(mutex_);
    opened_ = true;
    changed_.notify_all();
  }
  void Enter() {
    std::unique_lock guard(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait_for(guard, kPatience, [this] { return opened_; });
  }
  bool WaitUntilEntered() {
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, kPatience, [this] { return entered_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool opened_ = false;
};

}  // namespace testing_support
