// The HTTP client layer: plain GET requests through libcurl, for the push gateway.
//
// What the system's code may rely on:
// - EncodeURL makes a URL sendable as the push gateway expects it: in the part after the
//   first "?", a "#" and everything after it are dropped, and every character below code
//   33, from 127 (DEL) on, and each of * < > # % " { } | \ ^ [ ] ` becomes the percent-encoded
//   bytes of its UTF-8 form (upper-case hex); everything else stays (& = + ? / : ; , ' ( )
//   ! $ @ among them); the part before the "?" stays as it is;
// - Get sends one GET for the URL as given, with the client's user agent and accept
//   header, and returns the answer's body; a transfer that fails (no connection, a
//   time-out) or an answer status of 400 or more raises HttpClientError with a message
//   that says why ("HTTP/1.1 404 Not Found" for a status);
// - a request never waits longer than ConnectTimeout to connect and Timeout in all.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

namespace platform::httpclient {

class HttpClientError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string EncodeURL(const std::string& url);

class HttpClient {
 public:
  std::string UserAgent;
  std::string Accept;
  std::chrono::milliseconds ConnectTimeout{10'000};
  std::chrono::milliseconds Timeout{30'000};

  std::string Get(const std::string& url);
};

}  // namespace platform::httpclient
