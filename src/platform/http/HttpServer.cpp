#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include "platform/http/ConnectionThreads.h"
#include "platform/http/Doorway.h"
#include "platform/http/Http.h"
#include "platform/http/Listener.h"
#include "platform/http/Messages.h"
#include "platform/http/Pacing.h"
#include "platform/http/PeerShares.h"
#include "platform/http/SocketStream.h"

namespace platform::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using boost::system::error_code;

namespace {

// Raw request bytes in, raw answer bytes out: the pipeline without a socket.
class MemoryStream {
 public:
  explicit MemoryStream(std::string input) : input_(std::move(input)) {}

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, error_code& error) {
    if (position_ >= input_.size()) {
      error = asio::error::eof;
      return 0;
    }
    error = {};
    std::size_t copied = asio::buffer_copy(
        buffers, asio::buffer(input_.data() + position_, input_.size() - position_));
    position_ += copied;
    return copied;
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    error_code error;
    return read_some(buffers, error);
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, error_code& error) {
    error = {};
    std::size_t written = 0;
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers);
         ++it) {
      Output.append(static_cast<const char*>((*it).data()), (*it).size());
      written += (*it).size();
    }
    return written;
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers) {
    error_code error;
    return write_some(buffers, error);
  }
  void EndAfterAnswer() {}
  void EndAfterRefusal() {}
  void SetReadDeadline(std::chrono::steady_clock::time_point) {}
  void RequireInputRate(std::size_t, std::chrono::seconds) {}

  std::string Output;

 private:
  std::string input_;
  std::size_t position_ = 0;
};

// What a failed read answers: a limit gets its 4xx, a malformed request 400, and a
// connection that ended or timed out nothing at all.
int RefusalFor(const error_code& error) {
  if (error == bhttp::error::header_limit) return 431;
  if (error == bhttp::error::body_limit) return 413;
  if (error.category() == bhttp::make_error_code(bhttp::error::bad_method).category() &&
      error != bhttp::error::end_of_stream && error != bhttp::error::partial_message) {
    return 400;
  }
  return 0;
}

// The bytes of all request bodies being read or held at one time, in all and of each
// peer, so that many large requests together cannot exhaust the memory and one peer
// cannot take it all; a body that does not fit is refused. Only bytes that have come
// count, so that announcing a body holds nothing.
detail::PeerShares& Bodies() {
  static detail::PeerShares budget(Limits::MaxBodyBytesInFlight,
                                   Limits::MaxBodyBytesInFlightPerPeer);
  return budget;
}

// What an announced body would take of the budget once it has come; a chunked body's
// size is unknown until its bytes come.
std::size_t AnnouncedBodyBytes(std::uint64_t contentLength) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(contentLength, Limits::MaxBodyBytes));
}

bool ExpectsContinue(const detail::BeastRequest& message) {
  auto expect = message.find(bhttp::field::expect);
  return expect != message.end() &&
         text::SameText(text::Trim(std::string(expect->value())), "100-continue");
}

template <class Stream>
void WriteAll(Stream& stream, const std::string& bytes) {
  error_code ignored;
  asio::write(stream, asio::buffer(bytes), ignored);
}

template <class Stream>
void WriteStream(Stream& stream, std::istream& body) {
  char chunk[64 * 1024];
  while (body) {
    body.read(chunk, sizeof chunk);
    std::streamsize count = body.gcount();
    if (count <= 0) break;
    error_code error;
    asio::write(stream, asio::buffer(chunk, static_cast<std::size_t>(count)), error);
    if (error) return;
  }
}

class Pipeline {
 public:
  Pipeline(const HttpServerEvents& events, const std::string& serverSoftware,
           const detail::Pacing& pacing)
      : events_(events), serverSoftware_(serverSoftware), pacing_(pacing) {}

  // One connection's life: read, handle, write. Its body counts for the peer network.
  template <class Stream>
  void Serve(Stream& stream, HttpContext& context, const std::string& remoteIP,
             const std::string& peer, std::chrono::steady_clock::time_point acceptedAt) {
    beast::flat_buffer buffer;
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(Limits::MaxHeaderBytes);
    parser.body_limit(Limits::MaxBodyBytes);

    // Read the header block.
    error_code error;
    stream.SetReadDeadline(acceptedAt + pacing_.HeaderDeadline);
    bhttp::read_header(stream, buffer, parser, error);
    if (error) return Refuse(stream, error);
    const std::uint64_t announced = parser.content_length().value_or(0);
    if (!Bodies().HasRoomFor(peer, AnnouncedBodyBytes(announced))) return Refuse(stream, 503);

    // Let the events see the credentials and supply the body's stream.
    ParseAuthentication(context, parser.get());
    bool hasBody = parser.content_length().has_value() || parser.chunked();
    std::optional<std::string> postStream;
    if (hasBody && events_.OnCreatePostStream) {
      events_.OnCreatePostStream(context, detail::HeaderText(parser.get()), postStream);
    }

    // Read the body.
    detail::HeldShare reservation(Bodies(), peer);
    if (!parser.is_done()) {
      if (ExpectsContinue(parser.get())) WriteAll(stream, "HTTP/1.1 100 Continue\r\n\r\n");
      stream.SetReadDeadline(std::chrono::steady_clock::now() + Limits::BodyDeadline);
      stream.RequireInputRate(Limits::MinBodyBytesPerSecond, pacing_.BodyRateWindow);
      while (!parser.is_done()) {
        bhttp::read_some(stream, buffer, parser, error);
        if (error) return Refuse(stream, error);
        if (!reservation.GrowTo(parser.get().body().size())) return Refuse(stream, 503);
      }
    }

    // Handle the request and write the answer.
    HttpRequestInfo request;
    std::string body = std::move(parser.get().body());
    // Before any parameter is made: each costs more than its "&", and its text up to
    // twice its bytes.
    if (detail::ParameterCount(parser.get(), body) > Limits::MaxParameters) {
      return Refuse(stream, 413);
    }
    if (!reservation.GrowTo(body.size() + detail::DecodedFormBytes(parser.get(), body))) {
      return Refuse(stream, 503);
    }
    detail::DecodeRequest(parser.get(), hasBody, std::move(body), request);
    request.RemoteIP = remoteIP;
    HttpResponseInfo response;
    Dispatch(context, request, response);
    auto answer =
        detail::EncodeAnswer(response, serverSoftware_, request.CommandType == CommandType::Head);
    error_code ignored;
    asio::write(
        stream,
        std::array<asio::const_buffer, 2>{asio::buffer(answer.Head), asio::buffer(answer.Body)},
        ignored);
    answerBodyBytes_ = answer.Body.size();
    if (response.ContentStream && request.CommandType != CommandType::Head) {
      WriteStream(stream, *response.ContentStream);
    }
    stream.EndAfterAnswer();
  }

  // The size of the answer body written from memory; 0 before and without one.
  std::size_t AnswerBodyBytes() const { return answerBodyBytes_; }

 private:
  template <class Stream>
  void Refuse(Stream& stream, const error_code& error) {
    if (int status = RefusalFor(error)) Refuse(stream, status);
  }
  template <class Stream>
  void Refuse(Stream& stream, int status) {
    WriteAll(stream, detail::RefusalAnswer(status, serverSoftware_));
    stream.EndAfterRefusal();
  }

  void ParseAuthentication(HttpContext& context, const detail::BeastRequest& message) {
    auto authorization = message.find(bhttp::field::authorization);
    if (authorization == message.end() || !events_.OnParseAuthentication) return;
    std::string value(authorization->value());
    std::size_t blank = value.find(' ');
    std::string scheme = value.substr(0, blank);
    std::string data = blank == std::string::npos ? "" : value.substr(blank + 1);
    events_.OnParseAuthentication(context, scheme, data);
  }

  // An exception of an event becomes status 500 with its message; what the event had
  // set (content type, header lines) stays.
  void Dispatch(HttpContext& context, HttpRequestInfo& request, HttpResponseInfo& response) {
    bool commandGet = request.CommandType == CommandType::Head ||
                      request.CommandType == CommandType::Get ||
                      request.CommandType == CommandType::Post;
    const auto& handler = commandGet ? events_.OnCommandGet : events_.OnCommandOther;
    try {
      if (handler) handler(context, request, response);
    } catch (const std::exception& e) {
      FailWith(response, e.what());
    } catch (...) {
      FailWith(response, "");
    }
  }

  static void FailWith(HttpResponseInfo& response, const std::string& message) {
    response.SetResponseNo(500);
    response.ContentStream.reset();
    response.ContentText = message;
    response.ContentTextStart = 0;
  }

  const HttpServerEvents& events_;
  const std::string& serverSoftware_;
  const detail::Pacing& pacing_;
  std::size_t answerBodyBytes_ = 0;
};

// Once a large answer and its request are gone.
void GiveBackFreedMemory(std::size_t answerBodyBytes) {
  if (answerBodyBytes >= Limits::TrimAfterAnswerBytes) malloc_trim(0);
}

}  // namespace

class HttpServer::Impl {
 public:
  explicit Impl(HttpServer& server) : owner(server) {}

  void Activate() {
    auto newListener = std::make_unique<detail::Listener>(owner.DefaultPort);
    auto newStop = std::make_unique<detail::StopSignal>();
    doorway = std::make_unique<detail::Doorway>(*newListener, *newStop, pacing.HeaderDeadline);
    listener = std::move(newListener);
    stop = std::move(newStop);
    active = true;
    try {
      threads.Start();
    } catch (...) {
      Deactivate();
      throw;
    }
  }

  // Connections waiting for input end as their input runs dry, waiting threads once no
  // connection waits any more; threads with a request finish it first.
  void Deactivate() {
    active = false;
    stop->Raise();
    listener->Close();
    doorway->Stop();
    threads.Stop();
    doorway.reset();
    listener.reset();
    stop.reset();
  }

  HttpServer& owner;
  std::atomic<bool> active{false};
  const detail::Pacing pacing = detail::Pacing::FromEnvironment();

 private:
  using Threads = detail::ConnectionThreads;
  using Arrival = detail::Doorway::Arrival;

  // One turn of a connection thread: it serves the connection whose request it sees
  // come, and refuses on its way the connections beyond the limit.
  Threads::Turn TakeAndServe(Threads::Thread& self) {
    for (;;) {
      Arrival arrival = doorway->Next();
      switch (arrival.What) {
        case Arrival::Kind::Request:
          self.Taken();
          ServeConnection(*arrival.Connection);
          return Threads::Turn::Served;
        case Arrival::Kind::OverLimit:
          RefuseConnection(*arrival.Connection);
          break;
        case Arrival::Kind::Closed:
          return Threads::Turn::Closed;
      }
    }
  }

  void ServeConnection(detail::OpenConnection& connection) {
    // The connection is closed before freed memory is given back.
    std::size_t answerBodyBytes = 0;
    {
      detail::SocketStream stream(connection.ReleaseSocket(), *stop);
      // A failure outside the events (no memory for a body, say) ends this connection only.
      try {
        HttpContext context;
        context.LocalPort = listener->Port();
        Pipeline pipeline(owner.Events, owner.ServerSoftware, pacing);
        pipeline.Serve(stream, context, detail::PeerAddressText(connection.Accepted()),
                       detail::PeerNetwork(connection.Accepted()), connection.AcceptedAt());
        answerBodyBytes = pipeline.AnswerBodyBytes();
      } catch (...) {
      }
    }
    GiveBackFreedMemory(answerBodyBytes);
  }

  void RefuseConnection(detail::OpenConnection& connection) {
    detail::SocketStream stream(connection.ReleaseSocket(), *stop);
    WriteAll(stream, detail::RefusalAnswer(429, owner.ServerSoftware));
    stream.EndAfterRefusal();
  }

  // A few threads wait for what comes, while the others serve or park: with few waiting,
  // a waiting thread is often still busy with one event when the next comes, and takes
  // it without a wake-up.
  static constexpr std::size_t WaitingThreads = 4;

  std::unique_ptr<detail::Listener> listener;
  std::unique_ptr<detail::StopSignal> stop;
  std::unique_ptr<detail::Doorway> doorway;
  Threads threads{WaitingThreads, Limits::IdleThreadLife,
                  [this](Threads::Thread& self) { return TakeAndServe(self); }};
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>(*this)) {}

HttpServer::~HttpServer() {
  SetActive(false);
}

void HttpServer::SetActive(bool active) {
  if (active == impl_->active) return;
  if (active) {
    impl_->Activate();
  } else {
    impl_->Deactivate();
  }
}

bool HttpServer::Active() const {
  return impl_->active;
}

std::string HttpServer::ServeRawRequest(const std::string& rawRequest, unsigned short localPort) {
  MemoryStream stream(rawRequest);
  HttpContext context;
  context.LocalPort = localPort;
  // Its requests all count as one peer.
  Pipeline(Events, ServerSoftware, impl_->pacing)
      .Serve(stream, context, "127.0.0.1", "127.0.0.1", std::chrono::steady_clock::now());
  return stream.Output;
}

}  // namespace platform::http
