// Inside the HTTP layer: turning a parsed request into the request object and the
// response object into the bytes on the wire.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "platform/http/Http.h"

namespace platform::http::detail {

using BeastRequest = boost::beast::http::request<boost::beast::http::string_body>;

// The parameters that the request object of a parsed request will hold: the "&"-separated
// pieces of a form body and of the query, counted without making them.
std::size_t ParameterCount(const BeastRequest& parsed, std::string_view body);
// The most memory that a form body's decoded text and parameters take beside the body
// itself: each byte at most twice (as UTF-8), and each piece's own text. 0 for any other
// body.
std::size_t DecodedFormBytes(const BeastRequest& parsed, std::string_view body);

// The request object of a parsed request whose body has been taken out; hasBody tells
// whether a length or chunks were announced.
void DecodeRequest(const BeastRequest& parsed, bool hasBody, std::string body,
                   HttpRequestInfo& request);

// The header block of a request as one text, "Name: value" lines separated by CR LF.
std::string HeaderText(const BeastRequest& parsed);

// The answer's bytes: status line, header lines, blank line; the body comes separately.
// Body is the part of the response's text that is sent (without a copy); the answer
// cannot be copied or moved, so that the view stays on the text it holds.
struct EncodedAnswer {
  EncodedAnswer(std::string head, std::string text, std::size_t bodyStart)
      : Head(std::move(head)),
        Text(std::move(text)),
        Body(std::string_view(Text).substr(bodyStart)) {}
  EncodedAnswer(const EncodedAnswer&) = delete;
  EncodedAnswer& operator=(const EncodedAnswer&) = delete;

  std::string Head;
  std::string Text;       // the text that Body lies in
  std::string_view Body;  // empty when the response has a stream or answers HEAD
};
EncodedAnswer EncodeAnswer(HttpResponseInfo& response, const std::string& serverSoftware,
                           bool headOnly);

// A point in time as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string HttpDate(std::time_t time);

// A short complete answer for requests refused before any event runs.
std::string RefusalAnswer(int responseNo, const std::string& serverSoftware);

}  // namespace platform::http::detail
