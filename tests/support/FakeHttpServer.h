// An HTTP server that tests talk to instead of a real one. It listens on a free port of
// 127.0.0.1, serves each connection on a thread of its own, records each request's head
// exactly as it arrived, and answers every request with one status line and body (by
// default "HTTP/1.1 200 OK" and "OK"), after a delay if one is set, then closes the
// connection. The destructor stops it: no thread outlives it, however long its delay.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct FakeHttpRequest {
  std::string Method;
  std::string Target;  // the request-target's bytes exactly as they arrived
  std::string Version;
  std::vector<std::string> Headers;  // each header line as it arrived, without its CRLF
};

class FakeHttpServer {
 public:
  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::uint16_t Port() const { return port_; }
  std::string HostAndPort() const;

  std::vector<FakeHttpRequest> Requests() const;
  // Whether at least `count` requests have arrived, waiting up to `timeout` for them.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  void ClearRequests();

  // The status line without its CRLF, such as "HTTP/1.1 404 Not Found".
  void SetAnswer(std::string statusLine, std::string body);
  // How long the server holds each answer back after the request's head has arrived.
  void SetDelay(std::chrono::milliseconds delay);

 private:
  // A file descriptor that closes itself.
  class Descriptor {
   public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept;
    Descriptor& operator=(Descriptor&& other) noexcept;
    int Get() const { return fd_; }

   private:
    int fd_ = -1;
  };

  void AcceptConnections();
  void Serve(Descriptor connection);
  void Record(FakeHttpRequest request);
  // The answer's bytes once the delay has passed; nothing when the server stops first.
  std::optional<std::string> AnswerAfterDelay();

  Descriptor listener_;
  // Readable once the server stops, so that every blocked poll() wakes up.
  Descriptor stopRead_;
  Descriptor stopWrite_;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<FakeHttpRequest> requests_;
  std::string statusLine_ = "HTTP/1.1 200 OK";
  std::string body_ = "OK";
  std::chrono::milliseconds delay_{0};
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace testing_support
