#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "requests/ConnectionCap.h"

using namespace std::chrono_literals;

namespace {

constexpr auto NoWait = 0ms;

std::vector<ConnectionCap::Ticket> TakeAll(ConnectionCap& cap) {
  std::vector<ConnectionCap::Ticket> tickets;
  while (auto ticket = cap.Take(NoWait)) tickets.push_back(std::move(ticket));
  return tickets;
}

}  // namespace

TEST(ConnectionCap, LearnsThreeQuartersOfTheServersLimitOneConnectionAtATimeBefore) {
  struct Case {
    long long maxConnections;
    std::size_t cap;
  } cases[] = {{151, 113}, {8, 6}, {1, 1}, {0, 1}};
  for (const auto& c : cases) {
    ConnectionCap cap(0);
    EXPECT_TRUE(cap.NeedsServerLimit());
    EXPECT_EQ(TakeAll(cap).size(), 1u);

    cap.LearnServerLimit(c.maxConnections);
    EXPECT_FALSE(cap.NeedsServerLimit());
    EXPECT_EQ(TakeAll(cap).size(), c.cap) << c.maxConnections;
  }
}

TEST(ConnectionCap, ConfiguredCapNeedsNoServerLimit) {
  ConnectionCap cap(3);
  EXPECT_FALSE(cap.NeedsServerLimit());
  cap.LearnServerLimit(1000);
  EXPECT_EQ(TakeAll(cap).size(), 3u);
}

TEST(ConnectionCap, TakerWaitsForAConnectionGivenBackAndGivesUpAfterItsWait) {
  ConnectionCap cap(1);
  auto held = cap.Take(NoWait);
  ASSERT_TRUE(held);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(cap.Take(50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

  auto waiting = std::async(std::launch::async, [&cap] { return cap.Take(10s) != nullptr; });
  std::this_thread::sleep_for(20ms);
  held.reset();
  EXPECT_TRUE(waiting.get());
}
