#include "platform/registry/Registry.h"
#include "requests/AppPath.h"
#include "requests/CallbackName.h"
#include "requests/KestrixRequest.h"
#include "service/KestrixServer.h"

using platform::http::HttpContext;
using platform::http::HttpRequestInfo;
using platform::http::HttpResponseInfo;
using platform::text::StringList;

namespace {

// An app path with its file's path names its client, and the path wins over "m"; a
// shorter path keeps "m".
std::string ClientFromAppPath(const std::string& document, std::string clientName) {
  const StringList segments = AppPathSegments(document);
  if (segments.Count() > AppPasswordSegment) clientName = segments.Items[AppClientSegment];
  return clientName;
}

// The database server's own limit on connections, asked once per client.
long long ServerMaxConnections(platform::db::Database& database) {
  platform::db::Query query(database);
  platform::db::OpenSQL(query, "SELECT @@max_connections");
  return query.Fields(0).AsLargeInt();
}

void AnswerDatabaseBusy(HttpResponseInfo& response) {
  response.SetResponseNo(503);
  response.CustomHeaders.Add("Retry-After: " +
                             std::to_string(ConnectionCapLimits::RetryAfterSeconds));
}

}  // namespace

void TKestrixServer::AddCrossOriginLines(HttpResponseInfo& response) {
  response.CustomHeaders.Add("Access-Control-Allow-Origin: *");
  response.CustomHeaders.Add("Access-Control-Allow-Methods: GET,PUT,POST,DELETE");
  response.CustomHeaders.Add("Access-Control-Allow-Headers: Content-Type, Authorization");
}

// Every way out of here passes the common exit: the request state frees its query,
// database, session and registry object, also on an exception.
void TKestrixServer::HandleRequest(HttpContext& context, HttpRequestInfo& request,
                                   const std::string& method, HttpResponseInfo& response) {
  AddCrossOriginLines(response);
  TKestrixRequest r(context, request, method, response);

  r.ClientName = GetParamValue(request.Params, "m");
  r.ClientName = ClientFromAppPath(request.Document, r.ClientName);

  if (request.Document == "/clientlist") return AnswerClientList(r);

  if (platform::text::Trim(r.ClientName).empty()) {
    response.ContentText = "NO CLIENT";
    return;
  }

  if (!OpenClientDatabase(r)) return;
  if (!AuthenticateRequest(r)) return;
  RunRouteChain(r);
}

bool TKestrixServer::OpenClientDatabase(TKestrixRequest& r) {
  auto& registry = r.Registry;
  // A backslash would name another key than a client's: "\" alone opens the list of
  // clients itself, whose empty settings mean the machine's database without any login.
  if (r.ClientName.find('\\') != std::string::npos) return false;
  if (!registry.OpenKeyReadOnly(MailerClientsKey + r.ClientName)) return false;

  if (!ConnectClientDatabase(r)) return false;
  r.DataDir = registry.ReadString("dbdir");

  r.Callback = CleanCallbackName(GetParamValue(r.Request.Params, "callback"));
  if (r.Callback.empty()) r.Callback = "callback";
  return true;
}

// The request's registry object has the client's key open.
bool TKestrixServer::ConnectClientDatabase(TKestrixRequest& r) {
  ConnectionCap& cap = DatabaseConnections.ForClient(r.ClientName);
  r.DatabaseTicket = cap.Take(ConnectionCapLimits::Wait);
  if (!r.DatabaseTicket) {
    AnswerDatabaseBusy(r.Response);
    return false;
  }
  ConnectClient(r.Registry, r.Session, r.Database);
  if (cap.NeedsServerLimit()) cap.LearnServerLimit(ServerMaxConnections(r.Database));
  return true;
}

void TKestrixServer::AnswerClientList(TKestrixRequest& r) {
  r.Response.ContentType = "application/json; charset=utf-8";
  std::vector<std::string> clients;
  if (r.Registry.OpenKeyReadOnly(MailerClientsKey)) {
    clients = r.Registry.GetKeyNames();
    r.Registry.CloseKey();
  }
  std::string body = "[";
  for (std::size_t i = 0; i < clients.size(); ++i) {
    if (i > 0) body += ",";
    body += platform::text::JsonQuote(clients[i]);
  }
  r.Response.ContentText = body + "]";
}
