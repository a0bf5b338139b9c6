// Digest authentication in the form of RFC 2069: the parsed parameters of one request
// and the record of one issued nonce.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/http/Http.h"
#include "platform/text/Text.h"

// The Digest parameters of one request; kept in the connection's free slot until the
// dispatcher's check discards it.
class TZelmDigestResult : public platform::http::ContextData {
 public:
  std::string UserName;
  std::string Realm;
  std::string Nonce;
  std::string Uri;
  std::string Response;
  std::string Opaque;
  std::string Password;  // the employee's stored password, set by the dispatcher
  std::string Method;    // the request's method, set by the dispatcher

  // True when the nonce is in the store and fresh and the response is right; consumes
  // the nonce. Password and Method must be set.
  bool IsValid();
};

// One issued nonce: 36 characters of a lower-case GUID without braces, and when it was
// issued (local time).
struct TZelmDigestNonce {
  std::string Nonce;
  platform::text::TDateTime Issued = 0;
};

// The issued nonces, found by their text and kept in issue order, so that issuing and
// checking cost the same however many challenges go unanswered. Stale nonces leave from
// the oldest end at every issue and check; a full store drops its oldest nonce for a
// new one, so that a flood of challenges cannot grow it without bound.
class TZelmNonceStore {
 public:
  static constexpr std::size_t MaxNonces = 100000;

  // Drops what went stale by now, and the oldest nonce when the store is full.
  void Add(TZelmDigestNonce record, platform::text::TDateTime now);
  // Whether the nonce was there and fresh; it leaves the store either way.
  bool Consume(const std::string& nonce, platform::text::TDateTime now);

  std::size_t Count() const { return byNonce_.size(); }
  bool IsEmpty() const { return byNonce_.empty(); }
  // The nonces in issue order, oldest first.
  std::vector<std::string> Nonces() const;

 private:
  using Entries = std::list<TZelmDigestNonce>;
  void DropStale(platform::text::TDateTime now);
  void Remove(Entries::iterator entry);

  Entries entries_;  // issue order, oldest first
  std::unordered_map<std::string, Entries::iterator> byNonce_;
};
