#include <chrono>
#include <mutex>

#include "requests/KestrixRequest.h"
#include "service/KestrixServer.h"

namespace {

// How long one statement of a route that holds Lock may run: every other such route of
// every client waits for it meanwhile. A minute is far beyond any statement of those
// routes on a sound database; KESTRIX_STATEMENT_SECONDS may set it shorter (or longer).
constexpr int kLockedStatementSeconds = 60;
constexpr const char* kLockedStatementSecondsVariable = "KESTRIX_STATEMENT_SECONDS";

std::chrono::seconds LockedStatementLimit() {
  static const int seconds = platform::text::PositiveIntFromEnvironment(
      kLockedStatementSecondsVariable, kLockedStatementSeconds);
  return std::chrono::seconds(seconds);
}

using RouteHandler = void (TKestrixServer::*)(TKestrixRequest&);

struct Route {
  const char* Path;
  bool Prefix;     // the path's first characters equal Path; otherwise the whole path
  bool HoldsLock;  // runs one at a time across all connections
  RouteHandler Handler;
};

// Tested in this order after a successful login; the first match wins.
// clang-format off
const Route RouteChain[] = {
    {"/app/", true, false, &TKestrixServer::ServeAppRequest},
    {"/mpl/", true, false, &TKestrixServer::ServeAppRequest},
    {"/smartlogin", false, false, &TKestrixServer::RegisterPhone},
    {"/rest/", true, false, &TKestrixServer::HandleRestRequest},
    {"/jsonsql", false, false, &TKestrixServer::RunJsonQuery},
    {"/jtable", false, false, &TKestrixServer::HandleTableQuery},
    {"/messagecid", false, false, &TKestrixServer::GetAttachmentContent},
    {"/getsql", false, false, &TKestrixServer::ExportDelimitedQuery},
    {"/senddocument", false, false, &TKestrixServer::StoreDocument},
    {"/gettablenames", false, false, &TKestrixServer::ListTableNames},
    {"/getfieldnames", false, false, &TKestrixServer::ListFieldNames},
    {"/recyclemessage", false, true, &TKestrixServer::RecycleMessages},
    {"/recyclerecord", false, true, &TKestrixServer::RecycleRecords},
    {"/changemessage", false, true, &TKestrixServer::SetMessagesRead},
    {"/changerecord", false, true, &TKestrixServer::ChangeRecord},
    {"/messagesend", false, false, &TKestrixServer::SendInternalMessage},
    {"/appointments", false, true, &TKestrixServer::ListAppointments},
    {"/execsql", false, false, &TKestrixServer::ExecuteStatement},
    {"/jsonexecsql", false, false, &TKestrixServer::ExecuteStatementJson},
    {"/requestblob", false, false, &TKestrixServer::SendBlob},
    {"/getprocesspdf", false, false, &TKestrixServer::ExportDocumentPdf},
    {"/getprocessbase64", false, false, &TKestrixServer::ExportDocumentPdf},
};
// clang-format on

bool Matches(const Route& route, const std::string& document) {
  return route.Prefix ? document.rfind(route.Path, 0) == 0 : document == route.Path;
}

}  // namespace

void TKestrixServer::RunRouteChain(TKestrixRequest& r) {
  for (const Route& route : RouteChain) {
    if (!Matches(route, r.Request.Document)) continue;
    if (route.HoldsLock) {
      // While it waits for the lock, which may take long, the request holds no database
      // connection: the other requests of its client need them, their logins among them.
      r.ReleaseDatabase();
      std::lock_guard guard(Lock);
      if (!ConnectClientDatabase(r)) return;
      r.Session.SetStatementTimeLimit(LockedStatementLimit());
      (this->*route.Handler)(r);
    } else {
      (this->*route.Handler)(r);
    }
    return;
  }
}
