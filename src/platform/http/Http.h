// The HTTP layer: an HTTP/1.1 server with a thread per connection and one request per
// connection (the connection closes after the answer).
//
// What the system's code may rely on:
// - four events per request, called on the connection's thread: ParseAuthentication
//   (for an Authorization header), CreatePostStream (before a body is read), then
//   CommandGet for HEAD/GET/POST or CommandOther for every other method;
// - the request object arrives decoded (Command, Document, Params, ...) and the answer
//   is whatever the events leave in the response object; the server writes it with
//   Content-Length, "Connection: close", Date and the Server banner, and a body without
//   a content type as "text/plain" with "X-Content-Type-Options: nosniff";
// - an exception that leaves an event becomes status 500 with its message as the body;
// - limits on the header block, the body (its size and its number of parameters) and
//   the number of open connections (in all and from one peer) are answered with 431,
//   413 and 429, and the bodies in flight (in all and from one peer) with 503, before
//   any event runs; a header not complete in time, or a body that arrives too slowly,
//   ends the connection without an answer;
// - SmartServeFile answers with a file (content type from the MIME table, sent as an
//   attachment, 304 for a fresh If-Modified-Since).
// No type of the underlying HTTP library appears here.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "platform/text/Text.h"

namespace platform::http {

// Every limit of the server, in one place.
struct Limits {
  static constexpr std::size_t MaxHeaderBytes = 64 * 1024;
  static constexpr std::size_t MaxBodyBytes = 64 * 1024 * 1024;
  static constexpr std::size_t MaxConnections = 512;
  // Open connections of one peer (an IPv4 address, an IPv6 /64 network): the others
  // always keep half of the places, as many as one busy peer may hold.
  static constexpr std::size_t MaxConnectionsPerPeer = MaxConnections / 2;
  // "&"-separated parameters of a form body and the query together; beyond it, 413.
  // Each becomes a text of its own, so a body of nothing but "&" would otherwise take
  // some 35 times its size in memory.
  static constexpr std::size_t MaxParameters = 10000;
  // Bodies of all requests at one time, with the decoded text and parameters of form
  // bodies (up to twice the body's bytes each); a body beyond it gets 503.
  static constexpr std::size_t MaxBodyBytesInFlight = 512 * 1024 * 1024;
  // The bodies of one peer, counted alike. Half, as of the connection places: one peer
  // may be a whole office behind one address and still send four bodies of the largest
  // size at once, while a peer that holds its bodies open leaves the others as much.
  static constexpr std::size_t MaxBodyBytesInFlightPerPeer = MaxBodyBytesInFlight / 2;
  // How long one read may wait; how long after the connection's accept the header must
  // be complete, and how long a body may take in all.
  static constexpr std::chrono::seconds ReadTimeout{60};
  static constexpr std::chrono::seconds HeaderDeadline{30};
  static constexpr std::chrono::seconds BodyDeadline{600};
  // The slowest a body may arrive: after its first window, every window must bring the
  // minimum rate's bytes.
  static constexpr std::size_t MinBodyBytesPerSecond = 1024;
  static constexpr std::chrono::seconds BodyRateWindow{10};
  static constexpr std::chrono::seconds WriteTimeout{60};
  // How long a connection's thread waits for the next connection before it ends.
  static constexpr std::chrono::seconds IdleThreadLife{30};
  // An answer body from this size on gives the memory freed after it back to the system
  // (malloc_trim): the many small blocks of the work behind such an answer would otherwise
  // stay with the process. Trimming costs a few milliseconds, little beside such an answer,
  // and nothing for the small answers that make up the load.
  static constexpr std::size_t TrimAfterAnswerBytes = 8 * 1024 * 1024;
};

enum class CommandType { Head, Get, Post, Delete, Put, Trace, Options, Unknown };

// Something an event keeps in the connection's free slot; freed with the connection.
class ContextData {
 public:
  virtual ~ContextData() = default;
};

// One connection.
struct HttpContext {
  std::unique_ptr<ContextData> Data;  // free slot; a new value frees the old one
  unsigned short LocalPort = 0;       // the port the connection came in on
};

struct HttpRequestInfo {
  std::string Command;  // the method in upper case; X-HTTP-Method-Override wins
  platform::http::CommandType CommandType = CommandType::Unknown;
  std::string Document;     // the path, percent-decoded, without the query
  text::StringList Params;  // "name=value" pieces: form body first, then query
  std::string QueryParams;  // the query as sent
  std::string FormParams;   // an application/x-www-form-urlencoded body, one char per byte
  std::optional<std::string> PostStream;  // any other body (absent without length/chunks)
  std::string ContentType;
  text::StringList RawHeaders;  // "Name: value" lines as received
  std::string RemoteIP;
  std::string Version;  // "HTTP/1.1"
};

// German status phrase of a status number ("OK", "Nicht autorisiert", ...).
std::string StatusPhrase(int responseNo);

// A content type without its charset parameter; other parameters stay.
std::string WithoutCharset(const std::string& contentType);
// The value of the content type's charset parameter; empty when it has none.
std::string CharsetOf(const std::string& contentType);

// The MIME table: the content type of a file name's extension, without regard to case;
// "application/octet-stream" for an extension the table does not know.
std::string MimeTypeOf(const std::string& fileName);

class HttpResponseInfo {
 public:
  int ResponseNo() const { return responseNo_; }
  // Sets the status and its standard phrase; ResponseText may be changed afterwards.
  void SetResponseNo(int number);

  // Answers with the file at path: status 304 without a body when the request's
  // If-Modified-Since lies less than 2 seconds from the file's last-write time; else
  // status 200, the MIME table's content type, Content-Disposition
  // 'attachment; filename="<name>";', Last-Modified and the file's bytes. Raises
  // std::runtime_error when the file cannot be opened.
  void SmartServeFile(HttpContext& context, const HttpRequestInfo& request,
                      const std::string& path);

  std::string ResponseText = "OK";
  std::string ContentType;
  std::string ContentText;
  // Where the body begins in ContentText: a large text whose beginning is written last
  // keeps room in front and is handed over whole, so that it never moves. Whoever
  // replaces ContentText sets it back to 0.
  std::size_t ContentTextStart = 0;
  std::unique_ptr<std::istream> ContentStream;  // wins over ContentText when set
  text::StringList CustomHeaders;               // "Name: value" lines, sent as added

 private:
  int responseNo_ = 200;
};

struct HttpServerEvents {
  std::function<void(HttpContext&, HttpRequestInfo&, HttpResponseInfo&)> OnCommandGet;
  std::function<void(HttpContext&, HttpRequestInfo&, HttpResponseInfo&)> OnCommandOther;
  // Given the Authorization header split at its first blank; the server itself never
  // decodes or refuses a scheme. Returns whether the event handled it.
  std::function<bool(HttpContext&, const std::string& scheme, const std::string& data)>
      OnParseAuthentication;
  // Given the header block as one text; may supply the stream that receives the body.
  // Every body is held in memory either way, so what it supplies changes nothing.
  std::function<void(HttpContext&, const std::string& headers,
                     std::optional<std::string>& postStream)>
      OnCreatePostStream;
};

class HttpServer {
 public:
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  unsigned short DefaultPort = 8089;
  std::string ServerSoftware;
  HttpServerEvents Events;

  // true: binds DefaultPort on all interfaces and accepts (raises when it cannot bind);
  // false: stops accepting, ends idle connections and waits for running requests.
  void SetActive(bool active);
  bool Active() const;

  // Runs one request given as raw bytes through the whole pipeline without a socket
  // and returns the raw answer; for tests and fuzzing.
  std::string ServeRawRequest(const std::string& rawRequest, unsigned short localPort = 0);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::http
