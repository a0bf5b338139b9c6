/*
 * Checks an event loop and a timer driven by it, with the loop always run on a thread of the
 * test's own so that posted work crosses threads. RunningLoop starts Run on construction and stops
 * the loop before joining on destruction, so no test leaves a thread behind. Results and
 * exceptions come back through PostAndWait, while failures that escape posted work or timer ticks
 * go to OnException and the loop carries on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/threads/Threads.h"

using namespace platform::threads;

namespace {

// A loop run by a thread of the test's own.
class RunningLoop {
 public:
  // The thread starts at once, which works only because loop is declared before thread_ and so is
  // built before Run is called on it.
  RunningLoop() : thread_([this] { loop.Run(); }) {}
  ~RunningLoop() {
    // Stop must come before join: without it Run keeps looping and join never returns.
    loop.Stop();
    thread_.join();
  }
  EventLoop loop;

 private:
  std::thread thread_;
};

TEST(EventLoop, PostAndWaitRunsOnTheOwnerAndPassesExceptionsBack) {
  RunningLoop running;
  std::thread::id ranOn;
  running.loop.PostAndWait([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_FALSE(running.loop.InOwnerThread());

  EXPECT_THROW(running.loop.PostAndWait([] { throw std::runtime_error("boom"); }),
               std::runtime_error);
  // The loop survives and a call from its own thread runs directly instead of waiting.
  bool nestedRan = false;
  running.loop.PostAndWait([&] { running.loop.PostAndWait([&] { nestedRan = true; }); });
  EXPECT_TRUE(nestedRan);
}

TEST(EventLoop, EscapingExceptionsGoToOnExceptionAndTheLoopGoesOn) {
  EventLoop loop;
  std::atomic<int> reported{0};
  loop.OnException = [&](const std::exception&) { ++reported; };
  std::thread runner([&] { loop.Run(); });
  loop.Post([] { throw std::runtime_error("first"); });
  // Work runs in order, so once this returns the throwing work has run and been reported, and
  // reported can be checked without sleeping.
  loop.PostAndWait([] {});
  EXPECT_EQ(reported, 1);
  loop.Stop();
  runner.join();
}

TEST(Timer, TicksRepeatedlyAndGoesOnAfterAFailingTick) {
  RunningLoop running;
  std::atomic<int> ticks{0};
  std::atomic<int> failures{0};
  running.loop.OnException = [&](const std::exception&) { ++failures; };
  Timer timer(running.loop);
  timer.OnTimer = [&] {
    if (++ticks == 1) throw std::runtime_error("tick failed");
  };
  timer.SetInterval(10);
  timer.SetEnabled(true);
  // Polls for at most about a second (200 × 5 ms) until three ticks were seen.
  for (int i = 0; i < 200 && ticks < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  timer.SetEnabled(false);
  EXPECT_GE(ticks, 3);
  EXPECT_EQ(failures, 1);

  int stoppedAt = ticks;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // A tick already under way when the timer was disabled may still count, hence one more is
  // allowed.
  EXPECT_LE(ticks, stoppedAt + 1);
}

}  // namespace
