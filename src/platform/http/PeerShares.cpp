#include "platform/http/PeerShares.h"

namespace platform::http::detail {

// Neither subtraction wraps: neither count ever exceeds its cap.
bool PeerShares::Fits(std::size_t ofPeer, std::size_t amount) const {
  return amount <= cap_ - held_ && amount <= capOfPeer_ - ofPeer;
}

bool PeerShares::HasRoomFor(const std::string& peer, std::size_t amount) {
  // Most requests have no body: they need not wait for the lock.
  if (amount == 0) return true;
  std::lock_guard guard(mutex_);
  const auto ofPeer = byPeer_.find(peer);
  return Fits(ofPeer == byPeer_.end() ? 0 : ofPeer->second, amount);
}

bool PeerShares::Take(const std::string& peer, std::size_t amount) {
  std::lock_guard guard(mutex_);
  const auto ofPeer = byPeer_.try_emplace(peer, 0).first;
  const bool fits = Fits(ofPeer->second, amount);
  if (fits) {
    held_ += amount;
    ofPeer->second += amount;
  }
  if (ofPeer->second == 0) byPeer_.erase(ofPeer);
  return fits;
}

void PeerShares::GiveBack(const std::string& peer, std::size_t amount) {
  std::lock_guard guard(mutex_);
  held_ -= amount;
  const auto ofPeer = byPeer_.find(peer);
  ofPeer->second -= amount;
  if (ofPeer->second == 0) byPeer_.erase(ofPeer);
}

HeldShare::~HeldShare() {
  if (held_ > 0) shares_.GiveBack(peer_, held_);
}

bool HeldShare::GrowTo(std::size_t amount) {
  if (amount <= held_) return true;
  if (!shares_.Take(peer_, amount - held_)) return false;
  held_ = amount;
  return true;
}

}  // namespace platform::http::detail
