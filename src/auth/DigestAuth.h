// Digest authentication in the form of RFC 2069: the parsed parameters of one request
// and the record of one issued nonce.
#pragma once

#include <string>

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
