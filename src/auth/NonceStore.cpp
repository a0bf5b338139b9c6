#include "auth/CMD5.h"
#include "service/KestrixServer.h"

using platform::text::TDateTime;

namespace {

constexpr std::int64_t MillisecondsPerMinute = 60000;
constexpr std::int64_t NonceLifeMinutes = 6;

// Whole minutes between issue and now, in either direction: less than six is fresh.
bool IsFresh(const TZelmDigestNonce& nonce, TDateTime now) {
  return platform::text::MilliSecondsBetween(now, nonce.Issued) / MillisecondsPerMinute <
         NonceLifeMinutes;
}

std::string Md5Hex(const std::string& text) {
  CMD5 digest(text.c_str());
  return digest.GetHexDigest();
}

std::string NonceFromGuid(const std::string& guid) {
  std::string nonce;
  for (char c : guid) {
    if (c != '{' && c != '}') nonce += c;
  }
  return platform::text::LowerCase(nonce);
}

}  // namespace

// ---- the store ----

void TZelmNonceStore::Add(TZelmDigestNonce record, TDateTime now) {
  DropStale(now);
  if (Count() >= MaxNonces) Remove(entries_.begin());
  std::string nonce = record.Nonce;
  entries_.push_back(std::move(record));
  auto [slot, inserted] = byNonce_.try_emplace(std::move(nonce), std::prev(entries_.end()));
  // A nonce issued twice is found once, as its newer record.
  if (!inserted) {
    entries_.erase(slot->second);
    slot->second = std::prev(entries_.end());
  }
}

bool TZelmNonceStore::Consume(const std::string& nonce, TDateTime now) {
  DropStale(now);
  auto found = byNonce_.find(nonce);
  if (found == byNonce_.end()) return false;
  const bool fresh = IsFresh(*found->second, now);
  Remove(found->second);
  return fresh;
}

std::vector<std::string> TZelmNonceStore::Nonces() const {
  std::vector<std::string> nonces;
  nonces.reserve(entries_.size());
  for (const auto& entry : entries_) nonces.push_back(entry.Nonce);
  return nonces;
}

void TZelmNonceStore::DropStale(TDateTime now) {
  while (!entries_.empty() && !IsFresh(entries_.front(), now)) Remove(entries_.begin());
}

void TZelmNonceStore::Remove(Entries::iterator entry) {
  byNonce_.erase(entry->Nonce);
  entries_.erase(entry);
}

// ---- issue and check ----

std::string TKestrixServer::NewNonce() {
  std::lock_guard guard(NonceLock);
  LastNonce.clear();
  platform::threads::Synchronize([this] { CreateNonce(); });
  return LastNonce;
}

// Runs on the main thread while the asking connection thread holds NonceLock.
void TKestrixServer::CreateNonce() {
  TDateTime now = platform::text::Now();
  TZelmDigestNonce record{.Nonce = NonceFromGuid(platform::text::NewGuidText()), .Issued = now};
  LastNonce = record.Nonce;
  NonceList.Add(std::move(record), now);
}

// The nonce is consumed when found, whether or not the response is right, and the
// hashes are computed also when it was not found.
bool TZelmDigestResult::IsValid() {
  std::lock_guard guard(KestrixServer->NonceLock);
  const bool found = KestrixServer->NonceList.Consume(Nonce, platform::text::Now());

  std::string ha1 = Md5Hex(UserName + ":" + Realm + ":" + Password);
  std::string ha2 = Md5Hex(Method + ":" + Uri);
  std::string expected = Md5Hex(ha1 + ":" + Nonce + ":" + ha2);
  return found && expected == Response;
}
