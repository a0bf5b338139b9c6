#include "platform/http/Listener.h"

#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>

namespace platform::http::detail {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// All interfaces, IPv6 and IPv4 together where the machine has IPv6.
void OpenAndBind(tcp::acceptor& acceptor, asio::io_context& io, unsigned short port) {
  boost::system::error_code error;
  acceptor.open(tcp::v6(), error);
  if (!error) acceptor.set_option(asio::ip::v6_only(false), error);
  const tcp::endpoint endpoint(error ? tcp::v4() : tcp::v6(), port);
  if (error) {
    acceptor = tcp::acceptor(io);
    acceptor.open(tcp::v4());
  }
  acceptor.set_option(asio::socket_base::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen(asio::socket_base::max_listen_connections);
}

}  // namespace

struct Listener::Socket {
  asio::io_context io;
  tcp::acceptor acceptor{io};
};

std::string PeerAddressText(const AcceptedConnection& connection) {
  tcp::endpoint endpoint;
  if (connection.PeerLength > endpoint.capacity()) return "";
  std::memcpy(endpoint.data(), &connection.Peer, connection.PeerLength);
  endpoint.resize(connection.PeerLength);
  boost::system::error_code error;
  return endpoint.address().to_string(error);
}

std::string PeerNetwork(const AcceptedConnection& connection) {
  const auto bytesOf = [](const auto& address, std::size_t offset, std::size_t count) {
    return std::string(reinterpret_cast<const char*>(&address) + offset, count);
  };
  if (connection.Peer.ss_family == AF_INET) {
    return bytesOf(reinterpret_cast<const sockaddr_in&>(connection.Peer).sin_addr, 0, 4);
  }
  if (connection.Peer.ss_family == AF_INET6) {
    const in6_addr& address = reinterpret_cast<const sockaddr_in6&>(connection.Peer).sin6_addr;
    return IN6_IS_ADDR_V4MAPPED(&address) ? bytesOf(address, 12, 4) : bytesOf(address, 0, 8);
  }
  return {};
}

Listener::Listener(unsigned short port) : socket_(std::make_unique<Socket>()) {
  OpenAndBind(socket_->acceptor, socket_->io, port);
  socket_->acceptor.non_blocking(true);
  port_ = socket_->acceptor.local_endpoint().port();
}

Listener::~Listener() = default;

int Listener::Handle() const {
  return socket_->acceptor.native_handle();
}

// A connection that was reset before it was taken is skipped.
Listener::Result Listener::Accept(AcceptedConnection& connection) {
  for (;;) {
    connection.PeerLength = sizeof connection.Peer;
    connection.Fd = ::accept4(Handle(), reinterpret_cast<sockaddr*>(&connection.Peer),
                              &connection.PeerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (connection.Fd >= 0) return Result::Accepted;
    if (closed_) return Result::Closed;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Result::NoneWaiting;
    if (errno != EINTR && errno != ECONNABORTED) return Result::Failed;
  }
}

void Listener::Close() {
  closed_ = true;
  ::shutdown(socket_->acceptor.native_handle(), SHUT_RDWR);
}

}  // namespace platform::http::detail
