#include <sstream>

#include "platform/registry/Registry.h"
#include "service/KestrixServer.h"

using platform::http::HttpContext;
using platform::http::HttpRequestInfo;
using platform::http::HttpResponseInfo;
using platform::registry::Access;
using platform::registry::Registry;
using platform::text::StringList;

namespace {

constexpr const char* ClientsKey = "Software\\Zelmware\\MORXMailer\\clients\\";

bool IsAppPath(const std::string& document) {
  return document.compare(0, 5, "/app/") == 0 || document.compare(0, 5, "/mpl/") == 0;
}

// "/app/" + client + "/" + user + "/" + password + "/" + script names its client in the
// path, and the path wins over "m"; a shorter path keeps "m".
std::string ClientFromAppPath(const std::string& document, std::string clientName) {
  StringList segments;
  TKestrixServer::SplitQuoted(segments, document, "/", '\'', '\\');
  if (segments.Count() > 4) clientName = segments.Items[2];
  return clientName;
}

std::string JsonString(const std::string& value) {
  std::string result = "\"";
  for (unsigned char c : value) {
    switch (c) {
      case '"':
        result += "\\\"";
        break;
      case '\\':
        result += "\\\\";
        break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          result += escape;
        } else {
          result += static_cast<char>(c);
        }
    }
  }
  return result + "\"";
}

}  // namespace

void TKestrixServer::AddCrossOriginLines(HttpResponseInfo& response) {
  response.CustomHeaders.Add("Access-Control-Allow-Origin: *");
  response.CustomHeaders.Add("Access-Control-Allow-Methods: GET,PUT,POST,DELETE");
  response.CustomHeaders.Add("Access-Control-Allow-Headers: Content-Type, Authorization");
}

void TKestrixServer::HandleRequest(HttpContext& context, HttpRequestInfo& request,
                                   const std::string& method, HttpResponseInfo& response) {
  (void)context;
  (void)method;
  AddCrossOriginLines(response);

  std::string clientName = GetParamValue(request.Params, "m");
  if (IsAppPath(request.Document)) clientName = ClientFromAppPath(request.Document, clientName);

  Registry registry(Access::Read);

  if (request.Document == "/clientlist") return AnswerClientList(response);

  if (platform::text::Trim(clientName).empty()) {
    response.ContentText = "NO CLIENT";
    return;
  }

  if (!registry.OpenKeyReadOnly(ClientsKey + clientName)) return;

  // The client's database connection, the login and the routes follow here.
}

void TKestrixServer::AnswerClientList(HttpResponseInfo& response) {
  response.ContentType = "application/json; charset=utf-8";
  std::vector<std::string> clients;
  {
    Registry registry(Access::Read);
    if (registry.OpenKeyReadOnly(ClientsKey)) clients = registry.GetKeyNames();
  }
  std::string body = "[";
  for (std::size_t i = 0; i < clients.size(); ++i) {
    if (i > 0) body += ",";
    body += JsonString(clients[i]);
  }
  response.ContentText = body + "]";
}
