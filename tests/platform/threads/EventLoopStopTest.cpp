// Stopping a loop while other threads still hand work to it: what was handed over before
// still runs, nobody is left waiting for work that will never run, and Run opens the loop
// again.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/Threads.h"
#include "support/Latches.h"

using namespace platform::threads;
using namespace std::chrono_literals;

namespace {

using testing_support::Gate;
using testing_support::kPatience;

// Run on a thread of the test's own; the future tells when Run has returned.
std::future<void> RunOnOwnThread(EventLoop& loop) {
  return std::async(std::launch::async, [&loop] { loop.Run(); });
}

// Occupies the loop's thread until the gate opens, so that the test decides what is
// queued when the loop gets on.
void HoldLoop(EventLoop& loop, Gate& gate) {
  loop.Post([&gate] { gate.Enter(); });
  ASSERT_TRUE(gate.WaitUntilEntered());
}

bool Refused(EventLoop& loop, const std::function<void()>& work) {
  try {
    loop.PostAndWait(work);
  } catch (const std::runtime_error&) {
    return true;
  }
  return false;
}

// Run reopens the loop from its own thread; until it got there, PostAndWait is refused.
void PostAndWaitOnceReopened(EventLoop& loop, const std::function<void()>& work) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (Refused(loop, work)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the loop did not open again";
    std::this_thread::yield();
  }
}

enum class StoppedBy { AnotherThread, TheLoopsOwnWork };

std::string NameOf(StoppedBy stopper) {
  return stopper == StoppedBy::AnotherThread ? "FromAnotherThread" : "FromTheLoopsOwnWork";
}

void PrintTo(StoppedBy stopper, std::ostream* out) {
  *out << NameOf(stopper);
}

class EventLoopStopTest : public ::testing::TestWithParam<StoppedBy> {};

TEST_P(EventLoopStopTest, WorkPostedBeforeStopRunsBeforeRunReturns) {
  EventLoop loop;
  Gate gate;
  std::vector<int> ran;  // touched by the loop's thread only until Run has returned
  auto running = RunOnOwnThread(loop);
  HoldLoop(loop, gate);
  if (GetParam() == StoppedBy::TheLoopsOwnWork) loop.Post([&loop] { loop.Stop(); });
  for (int i = 1; i <= 3; ++i) loop.Post([&ran, i] { ran.push_back(i); });
  if (GetParam() == StoppedBy::AnotherThread) loop.Stop();
  gate.Open();
  ASSERT_EQ(running.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(Stop, EventLoopStopTest,
                         ::testing::Values(StoppedBy::AnotherThread, StoppedBy::TheLoopsOwnWork),
                         [](const auto& info) { return NameOf(info.param); });

TEST(EventLoopStop, AWaiterWhoseWorkIsRunningWhenStopComesIsReleased) {
  EventLoop loop;
  Gate gate;
  auto running = RunOnOwnThread(loop);
  auto waiter = std::async(std::launch::async, [&] { loop.PostAndWait([&] { gate.Enter(); }); });
  ASSERT_TRUE(gate.WaitUntilEntered());
  loop.Stop();
  gate.Open();
  ASSERT_EQ(waiter.wait_for(kPatience), std::future_status::ready);
  EXPECT_NO_THROW(waiter.get());
  EXPECT_EQ(running.wait_for(kPatience), std::future_status::ready);
}

// Whether the waiter's work got into the loop before Stop closed it is up to the threads,
// so each round accepts either order but insists on the one outcome that fits it: queued
// in time means it runs and the waiter returns; too late means the waiter hears so at once.
TEST(EventLoopStop, AWaiterRacingStopIsEitherServedOrRefusedNeverLeftWaiting) {
  int served = 0;
  for (int round = 0; round < 50; ++round) {
    EventLoop loop;
    Gate gate;
    bool ran = false;  // written by the loop's thread, read after Run returned
    auto running = RunOnOwnThread(loop);
    HoldLoop(loop, gate);
    std::promise<void> posting;
    auto waiter = std::async(std::launch::async, [&] {
      posting.set_value();
      return Refused(loop, [&ran] { ran = true; });
    });
    posting.get_future().wait();
    loop.Stop();
    gate.Open();
    ASSERT_EQ(waiter.wait_for(kPatience), std::future_status::ready) << "round " << round;
    const bool refused = waiter.get();
    ASSERT_EQ(running.wait_for(kPatience), std::future_status::ready) << "round " << round;
    EXPECT_NE(ran, refused) << "round " << round;
    served += ran ? 1 : 0;
  }
  RecordProperty("served", served);
}

TEST(EventLoopStop, PostAndWaitAfterStopIsRefusedAtOnceEvenWhileTheLoopIsBusy) {
  EventLoop loop;
  Gate gate;
  bool ran = false;
  auto running = RunOnOwnThread(loop);
  HoldLoop(loop, gate);
  loop.Stop();
  // The loop's thread is still held: waiting for it would last until the gate opens.
  auto refused = std::async(std::launch::async, [&] { return Refused(loop, [&] { ran = true; }); });
  EXPECT_EQ(refused.wait_for(kPatience), std::future_status::ready);
  gate.Open();
  EXPECT_TRUE(refused.get());
  ASSERT_EQ(running.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(Refused(loop, [&] { ran = true; })) << "after Run returned";
  EXPECT_FALSE(ran);
}

TEST(EventLoopStop, PostAfterStopIsDroppedAndRunAgainOpensTheLoop) {
  EventLoop loop;
  auto running = RunOnOwnThread(loop);
  loop.PostAndWait([] {});  // Run has begun: a Stop before it would be undone by Run
  loop.Stop();
  ASSERT_EQ(running.wait_for(kPatience), std::future_status::ready);

  bool dropped = false;
  loop.Post([&] { dropped = true; });

  running = RunOnOwnThread(loop);
  std::thread::id ranOn;
  PostAndWaitOnceReopened(loop, [&] { ranOn = std::this_thread::get_id(); });
  EXPECT_NE(ranOn, std::this_thread::get_id());
  bool posted = false;
  loop.Post([&] { posted = true; });
  loop.PostAndWait([] {});  // the loop runs work in order: anything queued earlier is done
  EXPECT_TRUE(posted);
  EXPECT_FALSE(dropped);
  loop.Stop();
  EXPECT_EQ(running.wait_for(kPatience), std::future_status::ready);
}

}  // namespace
