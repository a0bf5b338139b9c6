// The threads that serve connections: one at once for every connection, a finished one
// kept for the next, and Stop that ends them all.
#include "platform/http/ConnectionThreads.h"
#include "support/Latches.h"

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using platform::http::detail::ConnectionThreads;
using namespace std::chrono_literals;

namespace {

using testing_support::Count;
using testing_support::Gate;
using testing_support::kPatience;

// Idle threads that would outlive every test unless Stop ends them.
constexpr std::chrono::seconds kLongIdleLife = 1h;

// Counts the end of the calling thread: its thread-local objects go as it ends.
Count endedThreads;
struct EndNotice {
  bool armed = false;
  ~EndNotice() {
    if (armed) endedThreads.Add();
  }
};
thread_local EndNotice endNotice;

void CountEndOfThisThread() {
  endNotice.armed = true;
}

// The kernel's state letter of one of our threads ('S' while it sleeps in a wait).
char StateOfThread(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto nameEnd = line.rfind(')');
  return nameEnd == std::string::npos || nameEnd + 2 >= line.size() ? '?' : line[nameEnd + 2];
}

// A thread that finished its work goes to sleep waiting for the next; nothing else it
// does afterwards sleeps, since nobody else holds the lock it takes.
bool WaitUntilAsleep(pid_t thread) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (StateOfThread(thread) != 'S') {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

bool StopsWithinPatience(ConnectionThreads& threads) {
  auto stopping = std::async(std::launch::async, [&] { threads.Stop(); });
  return stopping.wait_for(kPatience) == std::future_status::ready;
}

class ConnectionThreadsTest : public ::testing::Test {
 protected:
  ConnectionThreads& MakeThreads(std::chrono::seconds idleLife) {
    return threads_.emplace_back(idleLife);
  }
  int EndedSinceStart() { return endedThreads.Value() - endedBefore_; }
  bool WaitForEnded(int count) { return endedThreads.WaitFor(endedBefore_ + count); }

 private:
  int endedBefore_ = endedThreads.Value();
  std::deque<ConnectionThreads> threads_;
};

// Each connection waits for all the others: a connection left waiting for a free thread
// would hold all of them up.
TEST_F(ConnectionThreadsTest, EveryConnectionGetsAThreadAtOnce) {
  constexpr int kConnections = 16;
  Count arrived;
  Count finished;
  ConnectionThreads& threads = MakeThreads(kLongIdleLife);
  for (int i = 0; i < kConnections; ++i) {
    threads.Run([&] {
      arrived.Add();
      if (arrived.WaitFor(kConnections)) finished.Add();
    });
  }
  EXPECT_TRUE(arrived.WaitFor(kConnections));
  EXPECT_TRUE(StopsWithinPatience(threads));
  EXPECT_EQ(finished.Value(), kConnections);
}

TEST_F(ConnectionThreadsTest, StopWaitsForBusyConnectionsToFinish) {
  constexpr int kConnections = 3;
  Count started;
  Count finished;
  Gate gate;
  ConnectionThreads& threads = MakeThreads(kLongIdleLife);
  for (int i = 0; i < kConnections; ++i) {
    threads.Run([&] {
      CountEndOfThisThread();
      started.Add();
      gate.Enter();
      finished.Add();
    });
  }
  ASSERT_TRUE(started.WaitFor(kConnections));
  auto stopping = std::async(std::launch::async, [&] { threads.Stop(); });
  // A Stop that did not wait would be back long before this.
  EXPECT_EQ(stopping.wait_for(50ms), std::future_status::timeout);
  gate.Open();
  ASSERT_EQ(stopping.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(finished.Value(), kConnections);
  // Stop is back once the work is done; the threads end right after.
  EXPECT_TRUE(WaitForEnded(kConnections));
}

TEST_F(ConnectionThreadsTest, StopEndsIdleThreadsAtOnceAndRunWorksAgainAfterwards) {
  constexpr int kConnections = 3;
  Count started;
  Count finished;
  std::mutex kernelIdsMutex;
  std::vector<pid_t> kernelIds;
  ConnectionThreads& threads = MakeThreads(kLongIdleLife);
  for (int i = 0; i < kConnections; ++i) {
    threads.Run([&] {
      CountEndOfThisThread();
      {
        std::lock_guard guard(kernelIdsMutex);
        kernelIds.push_back(::gettid());
      }
      started.Add();
      started.WaitFor(kConnections);  // keeps them apart: one thread each
      finished.Add();
    });
  }
  // Asleep after their work means waiting for the next connection.
  ASSERT_TRUE(finished.WaitFor(kConnections));
  {
    std::lock_guard guard(kernelIdsMutex);
    for (pid_t thread : kernelIds) ASSERT_TRUE(WaitUntilAsleep(thread));
  }
  EXPECT_TRUE(StopsWithinPatience(threads));
  EXPECT_TRUE(WaitForEnded(kConnections));

  Count ran;
  threads.Run([&] { ran.Add(); });
  EXPECT_TRUE(ran.WaitFor(1));
  EXPECT_TRUE(StopsWithinPatience(threads));
}

TEST_F(ConnectionThreadsTest, AnIdleThreadTakesTheNextConnection) {
  ConnectionThreads& threads = MakeThreads(kLongIdleLife);
  Count done;
  std::thread::id first;
  pid_t firstKernelId = 0;
  threads.Run([&] {
    CountEndOfThisThread();
    first = std::this_thread::get_id();
    firstKernelId = ::gettid();
    done.Add();
  });
  for (int connection = 2; connection <= 4; ++connection) {
    ASSERT_TRUE(done.WaitFor(connection - 1));
    ASSERT_TRUE(WaitUntilAsleep(firstKernelId));
    std::thread::id servedBy;
    threads.Run([&] {
      servedBy = std::this_thread::get_id();
      done.Add();
    });
    ASSERT_TRUE(done.WaitFor(connection));
    EXPECT_EQ(servedBy, first) << "connection " << connection;
  }
  EXPECT_TRUE(StopsWithinPatience(threads));
  EXPECT_TRUE(WaitForEnded(1));
  EXPECT_EQ(EndedSinceStart(), 1);
}

TEST_F(ConnectionThreadsTest, AThreadEndsByItselfOnceItsIdleLifeIsOver) {
  ConnectionThreads& threads = MakeThreads(0s);
  Count ran;
  threads.Run([&] {
    CountEndOfThisThread();
    ran.Add();
  });
  EXPECT_TRUE(ran.WaitFor(1));
  EXPECT_TRUE(WaitForEnded(1));
  EXPECT_TRUE(StopsWithinPatience(threads));
}

// The owner destroys the object right after Stop, while threads that ended may still be
// on their way out: they must touch nothing of it any more. (Before, an ending thread
// woke Stop's condition after Stop had returned: a rare crash, and a race that
// ThreadSanitizer reported every time.)
TEST(ConnectionThreadsLifetime, DestroyingRightAfterStopIsSafe) {
  for (int round = 0; round < 200; ++round) {
    auto threads = std::make_unique<ConnectionThreads>(0s);
    Count ran;
    threads->Run([&] { ran.Add(); });
    ASSERT_TRUE(ran.WaitFor(1));
    threads->Stop();
    threads.reset();
  }
}

}  // namespace
