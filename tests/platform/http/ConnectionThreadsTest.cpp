// The threads that serve connections: each thread takes its connection itself, the pool
// grows while connections keep threads busy, a thread done with its connection waits for
// the next or parks, parked threads end after their idle life, and Stop ends them all.
#include "platform/http/ConnectionThreads.h"
#include "support/Latches.h"

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

using platform::http::detail::ConnectionThreads;
using namespace std::chrono_literals;

namespace {

using testing_support::Count;
using testing_support::Gate;
using testing_support::kPatience;

// Parked threads that would outlive every test unless Stop ends them.
constexpr std::chrono::seconds kLongIdleLife = 1h;

// Counts the pool's threads as they take their first turn and as they end: their
// thread-local objects go as they end.
Count startedThreads;
Count endedThreads;
struct Membership {
  bool counted = false;
  ~Membership() {
    if (counted) endedThreads.Add();
  }
};
thread_local Membership membership;

void CountThisThread() {
  if (membership.counted) return;
  membership.counted = true;
  startedThreads.Add();
}

// Stands in for the listening socket: connections are queued work, and a wait ends when
// one comes or the doorway closes.
class Doorway {
 public:
  void Come(std::function<void()> work) {
    std::lock_guard guard(mutex_);
    queue_.push_back(std::move(work));
    changed_.notify_one();
  }
  void Close() {
    std::lock_guard guard(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  void Reopen() {
    std::lock_guard guard(mutex_);
    closed_ = false;
  }

  ConnectionThreads::Turn TakeAndServe(ConnectionThreads::Thread& thread) {
    CountThisThread();
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [this] { return !queue_.empty() || closed_; });
    if (queue_.empty()) return ConnectionThreads::Turn::Closed;
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();
    guard.unlock();
    thread.Taken();
    work();
    return ConnectionThreads::Turn::Served;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool closed_ = false;
};

// The kernel's state letter of one of our threads ('S' while it sleeps in a wait).
char StateOfThread(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto nameEnd = line.rfind(')');
  return nameEnd == std::string::npos || nameEnd + 2 >= line.size() ? '?' : line[nameEnd + 2];
}

bool WaitUntilAsleep(pid_t thread) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (StateOfThread(thread) != 'S') {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// How many of the pool's threads are alive, once it stays so for a moment.
int SettledAliveThreads(int startedBefore, int endedBefore) {
  int alive = -1;
  for (auto deadline = std::chrono::steady_clock::now() + kPatience;
       std::chrono::steady_clock::now() < deadline;) {
    const int now = (startedThreads.Value() - startedBefore) - (endedThreads.Value() - endedBefore);
    if (now == alive) return alive;
    alive = now;
    std::this_thread::sleep_for(100ms);
  }
  return alive;
}

class ConnectionThreadsTest : public ::testing::Test {
 protected:
  ConnectionThreads& MakeThreads(std::size_t spare, std::chrono::seconds idleLife) {
    ConnectionThreads& threads = pools_.emplace_back(
        spare, idleLife,
        [this](ConnectionThreads::Thread& thread) { return doorway.TakeAndServe(thread); });
    threads.Start();
    return threads;
  }
  bool StopsWithinPatience(ConnectionThreads& threads) {
    doorway.Close();
    auto stopping = std::async(std::launch::async, [&] { threads.Stop(); });
    return stopping.wait_for(kPatience) == std::future_status::ready;
  }
  int StartedSinceStart() { return startedThreads.Value() - startedBefore_; }
  int EndedSinceStart() { return endedThreads.Value() - endedBefore_; }
  int AliveThreads() { return SettledAliveThreads(startedBefore_, endedBefore_); }

  Doorway doorway;

 private:
  int startedBefore_ = startedThreads.Value();
  int endedBefore_ = endedThreads.Value();
  std::deque<ConnectionThreads> pools_;
};

// Each connection waits for all the others: a connection left waiting for a free thread
// would hold all of them up.
TEST_F(ConnectionThreadsTest, EveryConnectionGetsAThreadAtOnce) {
  constexpr int kConnections = 16;
  Count arrived;
  Count finished;
  ConnectionThreads& threads = MakeThreads(1, kLongIdleLife);
  for (int i = 0; i < kConnections; ++i) {
    doorway.Come([&] {
      arrived.Add();
      if (arrived.WaitFor(kConnections)) finished.Add();
    });
  }
  EXPECT_TRUE(arrived.WaitFor(kConnections));
  EXPECT_TRUE(finished.WaitFor(kConnections));
  EXPECT_TRUE(StopsWithinPatience(threads));
}

TEST_F(ConnectionThreadsTest, SpareThreadsWaitFromTheStart) {
  ConnectionThreads& threads = MakeThreads(3, kLongIdleLife);
  EXPECT_EQ(AliveThreads(), 3);
  EXPECT_TRUE(StopsWithinPatience(threads));
  EXPECT_EQ(AliveThreads(), 0);
}

TEST_F(ConnectionThreadsTest, StopWaitsForBusyConnectionsToFinish) {
  constexpr int kConnections = 3;
  Count started;
  Count finished;
  Gate gate;
  ConnectionThreads& threads = MakeThreads(1, kLongIdleLife);
  for (int i = 0; i < kConnections; ++i) {
    doorway.Come([&] {
      started.Add();
      gate.Enter();
      finished.Add();
    });
  }
  ASSERT_TRUE(started.WaitFor(kConnections));
  doorway.Close();
  auto stopping = std::async(std::launch::async, [&] { threads.Stop(); });
  // A Stop that did not wait would be back long before this.
  EXPECT_EQ(stopping.wait_for(50ms), std::future_status::timeout);
  gate.Open();
  ASSERT_EQ(stopping.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(finished.Value(), kConnections);
  // Stop is back once the work is done; the threads end right after.
  EXPECT_EQ(AliveThreads(), 0);
}

// Threads done with their connections wait for the next one or park; Stop ends both
// kinds, and Start makes a pool that works again.
TEST_F(ConnectionThreadsTest, StopEndsWaitingAndParkedThreadsAndStartWorksAgain) {
  constexpr int kConnections = 6;
  Count started;
  Count finished;
  std::mutex kernelIdsMutex;
  std::vector<pid_t> kernelIds;
  ConnectionThreads& threads = MakeThreads(2, kLongIdleLife);
  for (int i = 0; i < kConnections; ++i) {
    doorway.Come([&] {
      {
        std::lock_guard guard(kernelIdsMutex);
        kernelIds.push_back(::gettid());
      }
      started.Add();
      started.WaitFor(kConnections);  // keeps them apart: one thread each
      finished.Add();
    });
  }
  ASSERT_TRUE(finished.WaitFor(kConnections));
  {
    std::lock_guard guard(kernelIdsMutex);
    for (pid_t thread : kernelIds) ASSERT_TRUE(WaitUntilAsleep(thread));
  }
  EXPECT_GT(AliveThreads(), kConnections);
  EXPECT_TRUE(StopsWithinPatience(threads));
  EXPECT_EQ(AliveThreads(), 0);

  doorway.Reopen();
  threads.Start();
  Count ran;
  doorway.Come([&] { ran.Add(); });
  EXPECT_TRUE(ran.WaitFor(1));
  EXPECT_TRUE(StopsWithinPatience(threads));
}

// One connection after another, each after the thread of the one before is back, never
// needs more threads than the spare one and the one that takes its place.
TEST_F(ConnectionThreadsTest, ConnectionsOneAfterAnotherReuseTheThreads) {
  constexpr int kConnections = 20;
  ConnectionThreads& threads = MakeThreads(1, kLongIdleLife);
  std::set<std::thread::id> servedBy;
  pid_t lastKernelId = 0;
  Count done;
  for (int connection = 1; connection <= kConnections; ++connection) {
    doorway.Come([&] {
      servedBy.insert(std::this_thread::get_id());
      lastKernelId = ::gettid();
      done.Add();
    });
    ASSERT_TRUE(done.WaitFor(connection));
    ASSERT_TRUE(WaitUntilAsleep(lastKernelId));
  }
  EXPECT_LE(servedBy.size(), 2u);
  EXPECT_LE(StartedSinceStart(), 2);
  EXPECT_EQ(EndedSinceStart(), 0);
  EXPECT_TRUE(StopsWithinPatience(threads));
}

// The pool shrinks back to its spare threads once the parked ones' idle life is over.
TEST_F(ConnectionThreadsTest, ParkedThreadsEndAfterTheirIdleLife) {
  constexpr int kConnections = 8;
  Count started;
  Gate gate;
  ConnectionThreads& threads = MakeThreads(2, 0s);
  for (int i = 0; i < kConnections; ++i) {
    doorway.Come([&] {
      started.Add();
      gate.Enter();
    });
  }
  ASSERT_TRUE(started.WaitFor(kConnections));
  gate.Open();
  EXPECT_EQ(AliveThreads(), 2);
  EXPECT_GE(EndedSinceStart(), kConnections - 2);
  // What is left still takes connections.
  Count ran;
  doorway.Come([&] { ran.Add(); });
  EXPECT_TRUE(ran.WaitFor(1));
  EXPECT_TRUE(StopsWithinPatience(threads));
}

// Stop returns once every thread has ended, its thread-local objects gone (the process
// may end right after, and a thread still on its way out would race the teardown), and
// the owner may destroy the object at once.
TEST(ConnectionThreadsLifetime, StopJoinsEveryThreadAndTheObjectMayGoAtOnce) {
  for (int round = 0; round < 200; ++round) {
    Doorway doorway;
    auto threads = std::make_unique<ConnectionThreads>(
        2, 0s, [&](ConnectionThreads::Thread& thread) { return doorway.TakeAndServe(thread); });
    threads->Start();
    Count ran;
    for (int i = 0; i < 3; ++i) doorway.Come([&] { ran.Add(); });
    ASSERT_TRUE(ran.WaitFor(3));
    doorway.Close();
    threads->Stop();
    ASSERT_EQ(startedThreads.Value(), endedThreads.Value()) << "round " << round;
    threads.reset();
  }
}

}  // namespace
