// Inside the HTTP layer: something the connections hold at one time, counted in all and
// for each peer, so that no peer takes more than its share and the others keep the rest:
// the places of the open connections, the bytes of the bodies in flight.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace platform::http::detail {

class PeerShares {
 public:
  PeerShares(std::size_t cap, std::size_t capOfPeer) : cap_(cap), capOfPeer_(capOfPeer) {}
  PeerShares(const PeerShares&) = delete;
  PeerShares& operator=(const PeerShares&) = delete;

  // Whether the amount fits now, within all and within the peer's share.
  bool HasRoomFor(const std::string& peer, std::size_t amount);
  // Takes nothing, and says false, when the amount does not fit.
  bool Take(const std::string& peer, std::size_t amount);
  // Gives back what the peer took.
  void GiveBack(const std::string& peer, std::size_t amount);

 private:
  bool Fits(std::size_t ofPeer, std::size_t amount) const;

  const std::size_t cap_;
  const std::size_t capOfPeer_;
  std::mutex mutex_;
  std::size_t held_ = 0;
  std::unordered_map<std::string, std::size_t> byPeer_;  // peers that hold some only
};

// What one connection holds of the shares, grown as it needs more and given back in
// full when the object goes, however the connection ends.
class HeldShare {
 public:
  HeldShare(PeerShares& shares, std::string peer) : shares_(shares), peer_(std::move(peer)) {}
  ~HeldShare();
  HeldShare(const HeldShare&) = delete;
  HeldShare& operator=(const HeldShare&) = delete;

  // False, holding as before, when the shares have no room for the growth.
  bool GrowTo(std::size_t amount);

 private:
  PeerShares& shares_;
  const std::string peer_;
  std::size_t held_ = 0;
};

}  // namespace platform::http::detail
