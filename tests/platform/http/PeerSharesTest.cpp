// What the connections hold, in all and of each peer: a peer gets no more than its
// share while another still gets room, all together no more than the cap, a refusal
// takes nothing, and what a connection held comes back in full when it goes.
#include "platform/http/PeerShares.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

using platform::http::detail::HeldShare;
using platform::http::detail::PeerShares;

namespace {

constexpr std::size_t Cap = 100;
constexpr std::size_t CapOfPeer = 60;

TEST(PeerSharesTest, EachTakeFitsWithinThePeersShareAndWithinAll) {
  struct Step {
    const char* peer;
    std::size_t amount;
    bool taken;
  };
  PeerShares shares(Cap, CapOfPeer);
  for (const Step& step : {
           Step{"a", 60, true},   // the whole share of a peer
           Step{"a", 1, false},   // beyond it
           Step{"b", 41, false},  // within the share of b, beyond all
           Step{"b", 40, true},   // the refusal took nothing
           Step{"c", 1, false},   // all are taken: nothing for a new peer
       }) {
    SCOPED_TRACE(std::string(step.peer) + " " + std::to_string(step.amount));
    EXPECT_EQ(shares.HasRoomFor(step.peer, step.amount), step.taken);
    EXPECT_EQ(shares.Take(step.peer, step.amount), step.taken);
  }
  shares.GiveBack("a", 60);
  EXPECT_TRUE(shares.HasRoomFor("c", 60));
  EXPECT_FALSE(shares.HasRoomFor("b", 21));
  EXPECT_TRUE(shares.Take("b", 20));
}

TEST(PeerSharesTest, AHeldShareGrowsWithinRoomAndGoesBackInFullWhenItGoes) {
  PeerShares shares(Cap, CapOfPeer);
  {
    HeldShare first(shares, "a");
    EXPECT_TRUE(first.GrowTo(30));
    EXPECT_TRUE(first.GrowTo(10));  // holds what it holds
    std::optional<HeldShare> second(std::in_place, shares, "a");
    EXPECT_TRUE(second->GrowTo(30));
    EXPECT_FALSE(first.GrowTo(31));  // the peer's share is taken
    EXPECT_TRUE(shares.HasRoomFor("b", Cap - CapOfPeer));
    EXPECT_FALSE(shares.HasRoomFor("a", 1));
    second.reset();
    EXPECT_TRUE(first.GrowTo(60));
  }
  EXPECT_TRUE(shares.Take("a", CapOfPeer));
  EXPECT_TRUE(shares.Take("b", Cap - CapOfPeer));
}

}  // namespace
