// Inside the HTTP layer: the listening socket, on all interfaces (IPv6 and IPv4 together
// where the machine has IPv6). It does not block: a caller waits for its readiness
// elsewhere and then accepts.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <string>

namespace platform::http::detail {

// A connection as it came in; the socket does not block and is not inherited by children.
struct AcceptedConnection {
  int Fd = -1;
  sockaddr_storage Peer{};
  socklen_t PeerLength = sizeof Peer;
};

// The peer's address as text ("::ffff:127.0.0.1" for IPv4 on an IPv6 socket).
std::string PeerAddressText(const AcceptedConnection& connection);
// The peer as one party, as raw bytes: its IPv4 address (also when mapped into IPv6), or
// the /64 network of its IPv6 address, the least a single host is usually given.
std::string PeerNetwork(const AcceptedConnection& connection);

class Listener {
 public:
  // Binds the port and listens; raises when the port cannot be bound.
  explicit Listener(unsigned short port);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  enum class Result {
    Accepted,
    NoneWaiting,  // no connection has come
    Failed,       // one came, but could not be taken now (no descriptor left, say)
    Closed,       // no connection will come any more
  };
  Result Accept(AcceptedConnection& connection);
  // Refuses connections from now on; Accept returns Closed.
  void Close();
  int Handle() const;
  // The port it listens on, the local port of every connection.
  unsigned short Port() const { return port_; }

 private:
  struct Socket;
  std::unique_ptr<Socket> socket_;
  unsigned short port_ = 0;
  std::atomic<bool> closed_{false};
};

}  // namespace platform::http::detail
