// The threads layer: event loops owned by one thread each, hand-over of work to a loop's
// thread with waiting (the classic Synchronize), and timers that tick on their loop.
//
// What the system's code may rely on:
// - PostAndWait runs the work on the loop's thread and returns when it has run; called
//   on that thread it runs the work directly; an exception of the work reaches the caller;
// - an exception that escapes posted work or a timer tick goes to the loop's
//   OnException and the loop (and the timer) go on;
// - the process has one main loop (MainThreadLoop), run by the entry's thread.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace platform::threads {

class EventLoop {
 public:
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Runs posted work and timers on the calling thread until Stop; work posted before
  // Stop still runs before Run returns.
  void Run();
  // Closes the loop: from now on Post drops its work and PostAndWait raises
  // std::runtime_error, so that no thread waits for work that would never run. Run opens
  // it again.
  void Stop();
  void Post(std::function<void()> work);
  void PostAndWait(const std::function<void()>& work);
  bool InOwnerThread() const;

  // Receives exceptions that escape posted work and timer ticks; default: standard error.
  std::function<void(const std::exception&)> OnException;

 private:
  void RunHandlers(const std::function<void()>& run);
  bool TryPost(std::function<void()> work);

  friend class Timer;
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// The main thread's loop.
EventLoop& MainThreadLoop();
// Runs work on the main thread and waits for it.
void Synchronize(const std::function<void()>& work);

// A repeating timer on one loop; Interval in milliseconds. Changes may come from any thread.
class Timer {
 public:
  explicit Timer(EventLoop& owner);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void SetInterval(unsigned milliseconds);
  unsigned Interval() const;
  void SetEnabled(bool enabled);
  bool Enabled() const;
  std::function<void()> OnTimer;

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::threads
