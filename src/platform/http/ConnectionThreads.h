// Inside the HTTP layer: every connection gets a thread of its own at once. A thread
// that has finished its connection waits a while for the next one before it ends, so
// under load the cost of making a thread per connection is saved.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::http::detail {

class ConnectionThreads {
 public:
  explicit ConnectionThreads(std::chrono::seconds idleLife);
  ~ConnectionThreads() { Stop(); }
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  // Runs work on an idle thread or a new one; raises std::system_error when no thread
  // can be made.
  void Run(std::function<void()> work);
  // Ends the idle threads and waits until every thread has finished its work. A thread
  // may still be on its way out then; it touches only state it shares, so this object
  // may be destroyed at once.
  void Stop();

 private:
  struct Worker {
    std::condition_variable wake;
    std::function<void()> work;
  };
  // Shared by the object and every thread, and freed by whichever lets go last.
  struct State {
    std::chrono::seconds idleLife;
    std::mutex mutex;
    std::condition_variable allEnded;
    std::vector<Worker*> idle;
    std::size_t threads = 0;
    bool stopping = false;
  };

  static void WorkerMain(const std::shared_ptr<State>& state, std::function<void()> work);
  static bool WaitForWork(State& state, std::unique_lock<std::mutex>& guard, Worker& self);

  std::shared_ptr<State> state_;
};

}  // namespace platform::http::detail
