#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include "platform/http/ConnectionThreads.h"
#include "platform/http/Http.h"
#include "platform/http/Messages.h"

namespace platform::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// A connected socket as a synchronous stream; owns the descriptor.
class SocketStream {
 public:
  explicit SocketStream(int fd) : fd_(fd) {}
  ~SocketStream() { ::close(fd_); }
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  // Reads after this moment fail as timed out, however often the peer sends a byte.
  void SetReadDeadline(std::chrono::steady_clock::duration fromNow) {
    readDeadline_ = std::chrono::steady_clock::now() + fromNow;
  }

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, error_code& error) {
    auto buffer = *asio::buffer_sequence_begin(buffers);
    for (;;) {
      if (std::chrono::steady_clock::now() > readDeadline_) {
        return Failure(error, asio::error::timed_out);
      }
      ssize_t received = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (received > 0) return Success(error, received);
      if (received == 0) return Failure(error, asio::error::eof);
      if (errno != EINTR)
        return Failure(error, error_code(errno, boost::system::system_category()));
    }
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    error_code error;
    std::size_t count = read_some(buffers, error);
    if (error) throw boost::system::system_error(error);
    return count;
  }
  // Gathers the buffers into one system call, so that the head and the body of an answer
  // leave in the same segments and no small write waits for an acknowledgement.
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, error_code& error) {
    std::array<iovec, 16> pieces{};
    std::size_t count = 0;
    for (auto it = asio::buffer_sequence_begin(buffers);
         it != asio::buffer_sequence_end(buffers) && count < pieces.size(); ++it) {
      asio::const_buffer buffer = *it;
      if (buffer.size() == 0) continue;
      pieces[count++] = {const_cast<void*>(buffer.data()), buffer.size()};
    }
    msghdr message{};
    message.msg_iov = pieces.data();
    message.msg_iovlen = count;
    for (;;) {
      ssize_t sent = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
      if (sent >= 0) return Success(error, sent);
      if (errno != EINTR)
        return Failure(error, error_code(errno, boost::system::system_category()));
    }
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers) {
    error_code error;
    std::size_t count = write_some(buffers, error);
    if (error) throw boost::system::system_error(error);
    return count;
  }

  // Tells the peer the answer is complete. Input that arrived unread is taken off first:
  // closing a socket with unread input resets the connection, and the peer might lose
  // the answer (a refusal is written before the request is read).
  void ShutdownSend() {
    ::shutdown(fd_, SHUT_WR);
    char discarded[16 * 1024];
    for (int pieces = 0; pieces < 64; ++pieces) {
      if (::recv(fd_, discarded, sizeof discarded, MSG_DONTWAIT) <= 0) break;
    }
  }
  int Handle() const { return fd_; }

 private:
  static std::size_t Success(error_code& error, ssize_t count) {
    error = {};
    return static_cast<std::size_t>(count);
  }
  static std::size_t Failure(error_code& error, error_code failure) {
    error = failure;
    return 0;
  }
  int fd_;
  std::chrono::steady_clock::time_point readDeadline_ =
      std::chrono::steady_clock::time_point::max();
};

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
  void ShutdownSend() {}
  void SetReadDeadline(std::chrono::steady_clock::duration) {}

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

// The bytes of all request bodies being read or held at one time, so that many large
// requests together cannot exhaust the memory; a body that does not fit is refused.
class BodyBudget {
 public:
  bool Reserve(std::size_t bytes) {
    std::size_t used = used_.load();
    do {
      if (bytes > Limits::MaxBodyBytesInFlight - used) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return true;
  }
  void Release(std::size_t bytes) { used_ -= bytes; }

 private:
  std::atomic<std::size_t> used_{0};
};

BodyBudget& Bodies() {
  static BodyBudget budget;
  return budget;
}

// A body's share of the budget, returned when the request is done.
class BodyReservation {
 public:
  ~BodyReservation() {
    if (bytes_ > 0) Bodies().Release(bytes_);
  }
  // A chunked body's size is unknown: it counts as the largest a body may be.
  bool Take(std::optional<std::uint64_t> contentLength, bool chunked) {
    const std::size_t wanted = chunked ? Limits::MaxBodyBytes
                                       : static_cast<std::size_t>(std::min<std::uint64_t>(
                                             contentLength.value_or(0), Limits::MaxBodyBytes));
    if (wanted == 0) return true;
    if (!Bodies().Reserve(wanted)) return false;
    bytes_ = wanted;
    return true;
  }

 private:
  std::size_t bytes_ = 0;
};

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
  Pipeline(const HttpServerEvents& events, const std::string& serverSoftware)
      : events_(events), serverSoftware_(serverSoftware) {}

  // One connection's life: read, handle, write.
  template <class Stream>
  void Serve(Stream& stream, HttpContext& context, const std::string& remoteIP) {
    beast::flat_buffer buffer;
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(Limits::MaxHeaderBytes);
    parser.body_limit(Limits::MaxBodyBytes);

    // Read the header block.
    error_code error;
    stream.SetReadDeadline(Limits::HeaderDeadline);
    bhttp::read_header(stream, buffer, parser, error);
    if (error) return Refuse(stream, error);
    BodyReservation reservation;
    const auto announced = parser.content_length();
    if (!reservation.Take(announced ? std::optional<std::uint64_t>(*announced) : std::nullopt,
                          parser.chunked())) {
      return Refuse(stream, 503);
    }

    // Let the events see the credentials and supply the body's stream.
    ParseAuthentication(context, parser.get());
    bool hasBody = parser.content_length().has_value() || parser.chunked();
    std::optional<std::string> postStream;
    if (hasBody && events_.OnCreatePostStream) {
      events_.OnCreatePostStream(context, detail::HeaderText(parser.get()), postStream);
    }

    // Read the body.
    if (!parser.is_done()) {
      if (ExpectsContinue(parser.get())) WriteAll(stream, "HTTP/1.1 100 Continue\r\n\r\n");
      stream.SetReadDeadline(Limits::BodyDeadline);
      bhttp::read(stream, buffer, parser, error);
      if (error) return Refuse(stream, error);
    }

    // Handle the request and write the answer.
    HttpRequestInfo request;
    std::string body = std::move(parser.get().body());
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
    if (response.ContentStream && request.CommandType != CommandType::Head) {
      WriteStream(stream, *response.ContentStream);
    }
    stream.ShutdownSend();
  }

 private:
  template <class Stream>
  void Refuse(Stream& stream, const error_code& error) {
    if (int status = RefusalFor(error)) Refuse(stream, status);
  }
  template <class Stream>
  void Refuse(Stream& stream, int status) {
    WriteAll(stream, detail::RefusalAnswer(status, serverSoftware_));
    stream.ShutdownSend();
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
  }

  const HttpServerEvents& events_;
  const std::string& serverSoftware_;
};

void SetTimeout(int fd, int option, std::chrono::seconds timeout) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(timeout.count());
  ::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
}

}  // namespace

class HttpServer::Impl {
 public:
  explicit Impl(HttpServer& server) : owner(server) {}

  void Activate() {
    acceptor = OpenAcceptor(owner.DefaultPort);
    active = true;
    // Several threads accept on the one socket, so that new connections never queue
    // behind the hand-over of the previous one.
    for (unsigned i = 0; i < AcceptThreads; ++i) listeners.emplace_back([this] { AcceptLoop(); });
  }

  void Deactivate() {
    active = false;
    ::shutdown(acceptor->native_handle(), SHUT_RDWR);
    for (auto& listener : listeners) listener.join();
    listeners.clear();
    acceptor.reset();
    std::unique_lock guard(mutex);
    // Idle connections would hold the wait until their read times out.
    for (const auto& [id, fd] : openSockets) ::shutdown(fd, SHUT_RD);
    idle.wait(guard, [this] { return activeConnections == 0; });
    guard.unlock();
    threads.Stop();
  }

  HttpServer& owner;
  std::atomic<bool> active{false};

 private:
  // All interfaces, IPv6 and IPv4 together where the machine has IPv6.
  std::unique_ptr<tcp::acceptor> OpenAcceptor(unsigned short port) {
    auto result = std::make_unique<tcp::acceptor>(io);
    error_code error;
    result->open(tcp::v6(), error);
    if (!error) result->set_option(asio::ip::v6_only(false), error);
    tcp::endpoint endpoint(error ? tcp::v4() : tcp::v6(), port);
    if (error) {
      result = std::make_unique<tcp::acceptor>(io);
      result->open(tcp::v4());
    }
    result->set_option(asio::socket_base::reuse_address(true));
    result->bind(endpoint);
    result->listen(asio::socket_base::max_listen_connections);
    return result;
  }

  void AcceptLoop() {
    while (active) {
      tcp::socket socket(io);
      error_code error;
      acceptor->accept(socket, error);
      if (error) {
        if (!active) break;
        // Out of descriptors: give running connections a moment to finish.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      StartConnection(socket);
    }
  }

  void StartConnection(tcp::socket& socket) {
    error_code error;
    std::string remoteIP = socket.remote_endpoint(error).address().to_string();
    unsigned short localPort = socket.local_endpoint(error).port();
    auto stream = std::make_shared<SocketStream>(socket.release());
    SetTimeout(stream->Handle(), SO_RCVTIMEO, Limits::ReadTimeout);
    SetTimeout(stream->Handle(), SO_SNDTIMEO, Limits::WriteTimeout);
    std::uint64_t id = 0;
    if (!Admit(*stream, id)) return RefuseConnection(*stream);
    try {
      threads.Run([this, stream, id, remoteIP, localPort]() mutable {
        ServeSocket(stream, id, remoteIP, localPort);
      });
    } catch (const std::system_error&) {
      RefuseConnection(*stream);
      ForgetSocket(id);
      stream.reset();
      ConnectionEnded();
    }
  }

  // Counts the connection in, unless the server already holds as many as it may.
  bool Admit(const SocketStream& stream, std::uint64_t& id) {
    std::lock_guard guard(mutex);
    if (activeConnections >= Limits::MaxConnections) return false;
    id = nextId++;
    ++activeConnections;
    openSockets[id] = stream.Handle();
    return true;
  }

  void RefuseConnection(SocketStream& stream) {
    WriteAll(stream, detail::RefusalAnswer(429, owner.ServerSoftware));
    stream.ShutdownSend();
  }

  void ServeSocket(std::shared_ptr<SocketStream>& stream, std::uint64_t id,
                   const std::string& remoteIP, unsigned short localPort) {
    // A failure outside the events (no memory for a body, say) ends this connection only.
    try {
      HttpContext context;
      context.LocalPort = localPort;
      Pipeline(owner.Events, owner.ServerSoftware).Serve(*stream, context, remoteIP);
    } catch (...) {
    }
    // Forgotten before the descriptor closes, so a stop never shuts a reused number.
    ForgetSocket(id);
    stream.reset();
    ConnectionEnded();
  }

  void ForgetSocket(std::uint64_t id) {
    std::lock_guard guard(mutex);
    openSockets.erase(id);
  }

  void ConnectionEnded() {
    std::lock_guard guard(mutex);
    --activeConnections;
    idle.notify_all();
  }

  asio::io_context io;
  std::unique_ptr<tcp::acceptor> acceptor;
  static constexpr unsigned AcceptThreads = 4;
  std::vector<std::thread> listeners;
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t activeConnections = 0;
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, int> openSockets;
  detail::ConnectionThreads threads{Limits::IdleThreadLife};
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
  Pipeline(Events, ServerSoftware).Serve(stream, context, "127.0.0.1");
  return stream.Output;
}

}  // namespace platform::http
