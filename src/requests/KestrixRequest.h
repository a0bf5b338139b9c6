// The state of one request as the dispatcher builds it and every route reads it. Made
// afresh for each request and private to it; destroyed in the common exit, the query
// first and the registry object last.
#pragma once

#include <memory>
#include <string>

#include "platform/db/Db.h"
#include "platform/http/Http.h"
#include "platform/registry/Registry.h"
#include "requests/ConnectionCap.h"

class TKestrixServer;

struct TKestrixRequest {
  TKestrixRequest(platform::http::HttpContext& context, platform::http::HttpRequestInfo& request,
                  std::string method, platform::http::HttpResponseInfo& response)
      : Context(context), Request(request), Response(response), Method(std::move(method)) {}

  platform::http::HttpContext& Context;
  platform::http::HttpRequestInfo& Request;
  platform::http::HttpResponseInfo& Response;
  std::string Method;  // "GET", "HEAD", "POST", "DELETE" or "PUT"
  std::string ClientName;

  // Declared in this order so that they are freed as the common exit frees them:
  // query, database, session, its place under the client's connection cap, registry
  // object.
  platform::registry::Registry Registry{platform::registry::Access::Read};
  ConnectionCap::Ticket DatabaseTicket;
  platform::db::Session Session;
  platform::db::Database Database{Session};
  platform::db::Query Query{Database};

  // Closes the database connection and gives its place back, for a request that needs
  // it no more.
  void ReleaseDatabase();

  // The request parameter's value (TKestrixServer::GetParamValue); empty when absent.
  std::string Param(const std::string& name) const;

  std::string DataDir;
  int UserRecId = -1;
  std::string UserName;
  std::string UserPassword;
  std::string Callback;
};

// Opens the dataset; one that fails to open (no such table, a bad filter or statement)
// stays closed, and its export says so.
void OpenQuietly(platform::db::DataSet& dataSet);
// The export of a dataset opened quietly (TKestrixServer::DataSetToJSONText). A
// unidirectional dataset may still fail while its rows arrive, which closes it: that
// counts as a failure to open.
platform::text::TextWithRoom ExportQuietly(TKestrixServer& server, const std::string& tableName,
                                           platform::db::DataSet& dataSet,
                                           const std::string& subTables,
                                           const std::string& fieldFilter, std::size_t roomInFront);

// A text with room in front as the answer's body: handed over whole, sent from where the
// text begins.
void SetContentText(platform::http::HttpResponseInfo& response, platform::text::TextWithRoom text);

// The answer of the routes that change records: "callback({"succeed": true})" as
// "application/json", the same whatever was changed.
void AnswerSucceeded(TKestrixRequest& r);
