// Inside the HTTP layer: every connection gets a thread of its own at once. A thread
// that has finished its connection waits a while for the next one before it ends, so
// under load the cost of making a thread per connection is saved.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace platform::http::detail {

class ConnectionThreads {
 public:
  explicit ConnectionThreads(std::chrono::seconds idleLife) : idleLife_(idleLife) {}
  ~ConnectionThreads() { Stop(); }
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  // Runs work on an idle thread or a new one; raises std::system_error when no thread
  // can be made.
  void Run(std::function<void()> work);
  // Ends the idle threads and waits until every thread has ended.
  void Stop();

 private:
  struct Worker {
    std::condition_variable wake;
    std::function<void()> work;
  };

  void WorkerMain(std::function<void()> work);
  bool WaitForWork(std::unique_lock<std::mutex>& guard, Worker& self);

  std::chrono::seconds idleLife_;
  std::mutex mutex_;
  std::condition_variable allEnded_;
  std::vector<Worker*> idle_;
  std::size_t threads_ = 0;
  bool stopping_ = false;
};

}  // namespace platform::http::detail
