#include "requests/ConnectionCap.h"

#include <algorithm>

#include "platform/text/Text.h"

namespace {

// A positive number in the environment variable, or 0 for the server's share.
unsigned ConfiguredCap() {
  return static_cast<unsigned>(
      platform::text::PositiveIntFromEnvironment(ConnectionCapLimits::Variable, 0));
}

}  // namespace

ConnectionCap::Ticket ConnectionCap::Take(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  if (!released_.wait_for(lock, wait, [this] { return held_ < cap_; })) return nullptr;
  ++held_;
  return Ticket(this);
}

void ConnectionCap::Release() {
  {
    std::lock_guard lock(mutex_);
    --held_;
  }
  released_.notify_one();
}

bool ConnectionCap::NeedsServerLimit() {
  std::lock_guard lock(mutex_);
  return !learned_;
}

void ConnectionCap::LearnServerLimit(long long maxConnections) {
  const long long share = maxConnections * ConnectionCapLimits::ServerShareNumerator /
                          ConnectionCapLimits::ServerShareDenominator;
  {
    std::lock_guard lock(mutex_);
    if (learned_) return;
    cap_ = static_cast<unsigned>(std::clamp<long long>(share, 1, 1'000'000));
    learned_ = true;
  }
  released_.notify_all();
}

ClientConnectionCaps::ClientConnectionCaps() : configured_(ConfiguredCap()) {}

// Client names compare without regard to case, as their registry keys do.
ConnectionCap& ClientConnectionCaps::ForClient(const std::string& clientName) {
  const std::string key = platform::text::LowerCase(clientName);
  std::lock_guard lock(mutex_);
  auto& cap = caps_[key];
  if (!cap) cap = std::make_unique<ConnectionCap>(configured_);
  return *cap;
}
