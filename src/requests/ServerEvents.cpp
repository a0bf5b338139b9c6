#include "service/KestrixServer.h"

using platform::http::CommandType;
using platform::http::HttpContext;
using platform::http::HttpRequestInfo;
using platform::http::HttpResponseInfo;

void TKestrixServer::IdHTTPServer1CommandGet(HttpContext& context, HttpRequestInfo& request,
                                             HttpResponseInfo& response) {
  HandleRequest(context, request, platform::text::UpperCase(request.Command), response);
}

// OPTIONS is the browsers' preflight and needs no client and no login; a method the
// service does not serve gets the server's empty answer.
void TKestrixServer::IdHTTPServer1CommandOther(HttpContext& context, HttpRequestInfo& request,
                                               HttpResponseInfo& response) {
  switch (request.CommandType) {
    case CommandType::Options:
      AddCrossOriginLines(response);
      response.SetResponseNo(200);
      response.ResponseText = "OK";
      break;
    case CommandType::Delete:
      HandleRequest(context, request, "DELETE", response);
      break;
    case CommandType::Put:
      HandleRequest(context, request, "PUT", response);
      break;
    default:
      break;
  }
}

// Every scheme counts as handled, so the server never decodes a Basic header itself
// and never refuses a scheme.
bool TKestrixServer::IdHTTPServer1ParseAuthentication(HttpContext& context,
                                                      const std::string& authType,
                                                      const std::string& authData) {
  if (platform::text::LowerCase(platform::text::Trim(authType)) == "digest") {
    ParseDigestAuthorization(context, authData);
  }
  return true;
}

// Multipart bodies get a memory stream of their own; every other body lands in the
// server's own memory stream, so either way the whole body is held in memory.
void TKestrixServer::IdHTTPServer1CreatePostStream(HttpContext&, const std::string& headers,
                                                   std::optional<std::string>& postStream) {
  if (headers.find("multipart/form-data") != std::string::npos) postStream.emplace();
}
