// Inside the HTTP layer: the threads that serve connections. Each thread waits for the
// next connection to serve itself and serves it to its end, so no thread hands a request
// to another, and an answer that needs nothing else costs no thread switch. A few
// threads wait at any time (the spare count); a thread done with its connection waits
// for the next one when fewer do, and otherwise parks. When a
// thread takes a connection and leaves none waiting, a parked thread takes its place,
// or a new one starts: so the pool grows with the connections open at one time. A
// thread parked for its whole idle life ends, and is joined by the next thread that
// starts or at the stop, so no thread outlives the pool.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform::http::detail {

class ConnectionThreads {
 public:
  // What one turn of a thread came to.
  enum class Turn {
    Served,  // a connection came and has been served
    Closed,  // no connection will come any more
  };
  class Thread;
  // One turn: waits for a connection and serves it, calling Taken() of the thread as
  // soon as the connection is there. Must not throw.
  using TakeAndServe = std::function<Turn(Thread&)>;

  ConnectionThreads(std::size_t spare, std::chrono::seconds idleLife, TakeAndServe turn);
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  // Starts the spare threads; raises std::system_error when a thread cannot be made.
  void Start();
  // Ends the parked threads and joins every thread: the owner first makes every wait
  // for a connection end with Closed. No thread of the pool runs any more afterwards,
  // not even its thread-local destructors.
  void Stop();

 private:
  struct Parked {
    std::condition_variable wake;
    bool called = false;
  };
  // Shared by the object and every thread, and freed by whichever lets go last.
  struct State {
    // Only an owner that never stopped the pool leaves threads here; they run on.
    ~State();
    std::size_t spare;
    std::chrono::seconds idleLife;
    TakeAndServe turn;
    std::atomic<std::size_t> waiting{0};  // threads in a turn without a connection yet
    std::mutex mutex;
    std::condition_variable allEnded;
    std::vector<Parked*> parked;  // the last to park is called first
    std::unordered_map<std::thread::id, std::thread> running;
    std::vector<std::thread> ended;  // done with the pool; joined by the next start or Stop
    bool stopping = false;
  };

  static void StartThread(const std::shared_ptr<State>& state);
  static void ThreadMain(const std::shared_ptr<State>& state);
  static bool WaitAgain(State& state);
  static bool Park(State& state);
  static bool LeaveWaiting(State& state);
  static void CallOrStartThread(const std::shared_ptr<State>& state);
  static void JoinEnded(std::vector<std::thread> ended);

  std::shared_ptr<State> state_;
};

// A thread of the pool as its turn sees it.
class ConnectionThreads::Thread {
 public:
  // The turn has its connection: the thread no longer waits, and when it was the last
  // one waiting, another takes its place (quietly none when no thread can be made).
  void Taken();

 private:
  friend class ConnectionThreads;
  explicit Thread(const std::shared_ptr<State>& state) : state_(state) {}
  const std::shared_ptr<State>& state_;
  bool taken_ = false;
};

}  // namespace platform::http::detail
