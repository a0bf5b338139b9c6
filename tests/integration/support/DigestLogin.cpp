#include "integration/support/DigestLogin.h"

#include "auth/CMD5.h"

namespace testing_support {

namespace {

std::string Md5(const std::string& text) {
  return CMD5(text.c_str()).GetHexDigest();
}

}  // namespace

std::string NonceOf(const HttpAnswer& answer) {
  std::string header = answer.Header("www-authenticate");
  std::size_t start = header.find("nonce=\"");
  if (start == std::string::npos) return "";
  start += 7;
  return header.substr(start, header.find('"', start) - start);
}

std::string DigestResponse(const DigestInput& in) {
  return Md5(Md5(in.user + ":" + in.realm + ":" + in.password) + ":" + in.nonce + ":" +
             Md5(in.method + ":" + in.uri));
}

std::string DigestParameters(const DigestInput& in, const std::string& response) {
  return "username=\"" + in.user + "\", realm=\"" + in.realm + "\", nonce=\"" + in.nonce +
         "\", uri=\"" + in.uri + "\", response=\"" + response + "\", opaque=\"zelmware\"";
}

std::string DigestHeader(const DigestInput& in) {
  return "Authorization: Digest " + DigestParameters(in, DigestResponse(in));
}

}  // namespace testing_support
