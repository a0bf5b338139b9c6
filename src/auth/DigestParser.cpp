#include "service/KestrixServer.h"

using platform::http::HttpContext;
using platform::text::StringList;
using platform::text::Trim;

namespace {

bool IsQuotedByEscapes(const std::string& value) {
  return !value.empty() && value.front() == '"' && value.back() == '"';
}

void StoreParameter(TZelmDigestResult& result, const std::string& name, const std::string& value) {
  if (name == "username") {
    result.UserName = value;
  } else if (name == "realm") {
    result.Realm = value;
  } else if (name == "nonce") {
    result.Nonce = value;
  } else if (name == "uri") {
    result.Uri = value;
  } else if (name == "response") {
    result.Response = value;
  } else if (name == "opaque") {
    result.Opaque = value;
  }
}

}  // namespace

// Only the parameters of RFC 2069 are kept; "qop", "nc", "cnonce" and the rest are
// ignored, so a client that computes the RFC 2617 form fails the check later.
void TKestrixServer::ParseDigestAuthorization(HttpContext& context, const std::string& text) {
  if (Trim(text).empty()) return;

  StringList items;
  SplitQuoted(items, text, ",", '"', '\\');
  auto result = std::make_unique<TZelmDigestResult>();
  for (const std::string& rawItem : items.Items) {
    std::string item = Trim(rawItem);
    std::size_t equals = item.find('=');
    if (equals == std::string::npos) continue;
    std::string name = Trim(item.substr(0, equals));
    std::string value = item.substr(equals + 1);
    // The split has removed plain quotes already; these were written with backslashes.
    if (IsQuotedByEscapes(value)) {
      value = value.size() >= 2 ? Trim(value.substr(1, value.size() - 2)) : "";
    }
    StoreParameter(*result, name, value);
  }
  context.Data = std::move(result);
}
