// Inside the HTTP layer: turning a parsed request into the request object and the
// response object into the bytes on the wire.
#pragma once

#include <ctime>
#include <string>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "platform/http/Http.h"

namespace platform::http::detail {

using BeastRequest = boost::beast::http::request<boost::beast::http::string_body>;

// The request object of a parsed request whose body has been taken out; hasBody tells
// whether a length or chunks were announced.
void DecodeRequest(const BeastRequest& parsed, bool hasBody, std::string body,
                   HttpRequestInfo& request);

// The header block of a request as one text, "Name: value" lines separated by CR LF.
std::string HeaderText(const BeastRequest& parsed);

// The answer's bytes: status line, header lines, blank line; the body comes separately.
struct EncodedAnswer {
  std::string Head;
  std::string Body;  // when the response has no stream
};
EncodedAnswer EncodeAnswer(HttpResponseInfo& response, const std::string& serverSoftware,
                           bool headOnly);

// A point in time as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string HttpDate(std::time_t time);

// A short complete answer for requests refused before any event runs.
std::string RefusalAnswer(int responseNo, const std::string& serverSoftware);

}  // namespace platform::http::detail
