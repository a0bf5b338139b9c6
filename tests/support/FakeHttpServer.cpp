#include "support/FakeHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kListenBacklog = 64;
// A request head longer than this is no request the tests send; the connection is dropped.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
// How long a client may take to send its head, and to take the answer.
constexpr milliseconds kIoPatience{5'000};
constexpr milliseconds kForever{-1};
constexpr std::string_view kEndOfHead = "\r\n\r\n";
constexpr std::string_view kLineEnd = "\r\n";

[[noreturn]] void ThrowSystemError(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Whether `fd` became readable (or closed) within `timeout` before `stopFd` did.
bool WaitUntilReadable(int fd, int stopFd, milliseconds timeout) {
  pollfd watched[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    int waitMs = -1;
    if (timeout >= milliseconds::zero()) {
      const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
      waitMs = static_cast<int>(std::max<milliseconds::rep>(0, left.count()));
    }
    const int ready = ::poll(watched, 2, waitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || watched[1].revents != 0) return false;
    return watched[0].revents != 0;
  }
}

// The request's head without the blank line, or nothing when the client sends no whole
// head in time, sends too much, or the server stops.
std::optional<std::string> ReadHead(int fd, int stopFd) {
  const Clock::time_point deadline = Clock::now() + kIoPatience;
  std::string received;
  char buffer[4096];
  std::size_t end;
  while ((end = received.find(kEndOfHead)) == std::string::npos) {
    if (received.size() > kMaxHeadBytes) return std::nullopt;
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    if (left <= milliseconds::zero() || !WaitUntilReadable(fd, stopFd, left)) return std::nullopt;
    const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return std::nullopt;
    received.append(buffer, static_cast<std::size_t>(count));
  }
  received.resize(end);
  return received;
}

// The request line splits at its first and last space, so that a target with a space in
// it still arrives whole.
FakeHttpRequest ParseHead(std::string_view head) {
  FakeHttpRequest request;
  std::size_t lineEnd = head.find(kLineEnd);
  const std::string_view requestLine = head.substr(0, lineEnd);
  const std::size_t first = requestLine.find(' ');
  const std::size_t last = requestLine.rfind(' ');
  request.Method = requestLine.substr(0, first);
  if (first != std::string_view::npos && last > first) {
    request.Target = requestLine.substr(first + 1, last - first - 1);
    request.Version = requestLine.substr(last + 1);
  }
  while (lineEnd != std::string_view::npos) {
    const std::size_t start = lineEnd + kLineEnd.size();
    lineEnd = head.find(kLineEnd, start);
    request.Headers.emplace_back(head.substr(start, lineEnd - start));
  }
  return request;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;  // the client has gone or stopped reading; nobody to tell
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

}  // namespace

// ---- descriptors ----

FakeHttpServer::Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FakeHttpServer::Descriptor::Descriptor(Descriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

FakeHttpServer::Descriptor& FakeHttpServer::Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// ---- starting and stopping ----

FakeHttpServer::FakeHttpServer() {
  listener_ = Descriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener_.Get() < 0) ThrowSystemError("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // the system picks a free port
  if (::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ThrowSystemError("bind");
  }
  if (::listen(listener_.Get(), kListenBacklog) != 0) ThrowSystemError("listen");
  socklen_t length = sizeof address;
  if (::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ThrowSystemError("getsockname");
  }
  port_ = ntohs(address.sin_port);

  int stopPipe[2];
  if (::pipe2(stopPipe, O_CLOEXEC) != 0) ThrowSystemError("pipe2");
  stopRead_ = Descriptor(stopPipe[0]);
  stopWrite_ = Descriptor(stopPipe[1]);

  acceptor_ = std::thread(&FakeHttpServer::AcceptConnections, this);
}

FakeHttpServer::~FakeHttpServer() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // The byte is never read, so the pipe stays readable for every poll() from now on.
  const char stop = 0;
  while (::write(stopWrite_.Get(), &stop, 1) < 0 && errno == EINTR) {
  }
  acceptor_.join();
  // With the acceptor gone, no connection thread can be added any more.
  for (std::thread& connection : connections_) connection.join();
}

std::string FakeHttpServer::HostAndPort() const {
  return "127.0.0.1:" + std::to_string(port_);
}

// ---- connections ----

void FakeHttpServer::AcceptConnections() {
  while (WaitUntilReadable(listener_.Get(), stopRead_.Get(), kForever)) {
    Descriptor connection(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.Get() < 0) continue;  // the client gave up before it was accepted
    // Bounds a write to a client that stopped reading, so that the destructor can join.
    timeval sendPatience{static_cast<time_t>(kIoPatience.count() / 1000), 0};
    ::setsockopt(connection.Get(), SOL_SOCKET, SO_SNDTIMEO, &sendPatience, sizeof sendPatience);
    std::lock_guard guard(mutex_);
    connections_.emplace_back(&FakeHttpServer::Serve, this, std::move(connection));
  }
}

// One connection's life: read the head, record it, hold the answer back, write it, close.
void FakeHttpServer::Serve(Descriptor connection) {
  const std::optional<std::string> head = ReadHead(connection.Get(), stopRead_.Get());
  if (!head) return;
  Record(ParseHead(*head));
  const std::optional<std::string> answer = AnswerAfterDelay();
  if (!answer) return;
  WriteAll(connection.Get(), *answer);
  ::shutdown(connection.Get(), SHUT_WR);
}

void FakeHttpServer::Record(FakeHttpRequest request) {
  {
    std::lock_guard guard(mutex_);
    requests_.push_back(std::move(request));
  }
  changed_.notify_all();
}

std::optional<std::string> FakeHttpServer::AnswerAfterDelay() {
  std::unique_lock guard(mutex_);
  if (changed_.wait_for(guard, delay_, [this] { return stopping_; })) return std::nullopt;
  return statusLine_ + "\r\nContent-Length: " + std::to_string(body_.size()) +
         "\r\nConnection: close\r\n\r\n" + body_;
}

// ---- what the tests set and read ----

std::vector<FakeHttpRequest> FakeHttpServer::Requests() const {
  std::lock_guard guard(mutex_);
  return requests_;
}

bool FakeHttpServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock guard(mutex_);
  return changed_.wait_for(guard, timeout, [&] { return requests_.size() >= count; });
}

void FakeHttpServer::ClearRequests() {
  std::lock_guard guard(mutex_);
  requests_.clear();
}

void FakeHttpServer::SetAnswer(std::string statusLine, std::string body) {
  std::lock_guard guard(mutex_);
  statusLine_ = std::move(statusLine);
  body_ = std::move(body);
}

void FakeHttpServer::SetDelay(std::chrono::milliseconds delay) {
  std::lock_guard guard(mutex_);
  delay_ = delay;
}

}  // namespace testing_support
