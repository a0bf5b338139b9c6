// The client's side of an HTTP Digest login as the service expects it (realm "Login",
// opaque "zelmware", no qop): the nonce of a 401 challenge and the Authorization line.
#pragma once

#include <string>

#include "integration/support/ServerProcess.h"

namespace testing_support {

// The nonce of a 401 challenge's header line; empty without one.
std::string NonceOf(const HttpAnswer& answer);

struct DigestInput {
  std::string user = "anna", password = "geheim", method = "GET", uri, nonce;
  std::string realm = "Login";
};

// The response hash of RFC 2069.
std::string DigestResponse(const DigestInput& in);
// The parameters of the Authorization line, with the given response.
std::string DigestParameters(const DigestInput& in, const std::string& response);
// "Authorization: Digest ..." with the right response.
std::string DigestHeader(const DigestInput& in);

}  // namespace testing_support
