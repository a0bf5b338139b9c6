// The Digest header of the Authorization line: parsed into the connection's free slot,
// then checked against a nonce store that holds no nonce the header could name.
#include <memory>
#include <string>

#include "auth/DigestAuth.h"
#include "fuzz/FuzzCheck.h"
#include "service/KestrixServer.h"

using fuzz_support::Require;

namespace {

// The nonce check reads the service module's store.
TKestrixServer& ServiceModule() {
  static const std::unique_ptr<TKestrixServer> module = [] {
    auto created = std::make_unique<TKestrixServer>();
    KestrixServer = created.get();
    return created;
  }();
  return *module;
}

void CheckParameters(const TZelmDigestResult& result, const std::string& text) {
  for (const std::string* field : {&result.UserName, &result.Realm, &result.Nonce, &result.Uri,
                                   &result.Response, &result.Opaque}) {
    Require(field->size() <= text.size(), "a parameter is a piece of the header");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ServiceModule();
  const std::string text(fuzz_support::AsText(data, size));
  platform::http::HttpContext context;
  TKestrixServer::ParseDigestAuthorization(context, text);
  if (platform::text::Trim(text).empty()) {
    Require(context.Data == nullptr, "a blank header gives no parameters");
    return 0;
  }
  auto* result = dynamic_cast<TZelmDigestResult*>(context.Data.get());
  Require(result != nullptr, "a header gives its parameters");
  CheckParameters(*result, text);
  result->Password = "geheim";
  result->Method = "GET";
  Require(!result->IsValid(), "no header is valid without a nonce the store issued");
  return 0;
}
