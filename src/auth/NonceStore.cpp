#include <algorithm>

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

std::string TKestrixServer::NewNonce() {
  std::lock_guard guard(Lock);
  LastNonce.clear();
  platform::threads::Synchronize([this] { CreateNonce(); });
  return LastNonce;
}

// Runs on the main thread while the asking connection thread holds Lock. Stale nonces
// are dropped here too, so that requests that never answer a challenge cannot grow the
// list without bound.
void TKestrixServer::CreateNonce() {
  TDateTime now = platform::text::Now();
  std::erase_if(NonceList, [now](const auto& entry) { return !IsFresh(*entry, now); });

  auto record = std::make_unique<TZelmDigestNonce>();
  record->Nonce = NonceFromGuid(platform::text::NewGuidText());
  record->Issued = now;
  LastNonce = record->Nonce;
  NonceList.push_back(std::move(record));
}

// The nonce is consumed when found, whether or not the response is right, and the
// hashes are computed also when it was not found.
bool TZelmDigestResult::IsValid() {
  std::lock_guard guard(KestrixServer->Lock);
  auto& list = KestrixServer->NonceList;
  TDateTime now = platform::text::Now();
  bool found = false;
  for (auto it = list.end(); it != list.begin();) {
    --it;
    if (!IsFresh(**it, now)) {
      it = list.erase(it);
    } else if ((*it)->Nonce == Nonce) {
      list.erase(it);
      found = true;
      break;
    }
  }

  std::string ha1 = Md5Hex(UserName + ":" + Realm + ":" + Password);
  std::string ha2 = Md5Hex(Method + ":" + Uri);
  std::string expected = Md5Hex(ha1 + ":" + Nonce + ":" + ha2);
  return found && expected == Response;
}
