// The peer as one party: the connections of one host count together, those of others
// apart, whether they come over IPv4, IPv4 mapped into IPv6, or IPv6.
#include "platform/http/Listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>

using platform::http::detail::AcceptedConnection;
using platform::http::detail::PeerNetwork;

namespace {

AcceptedConnection From(const std::string& address) {
  AcceptedConnection connection;
  if (address.find(':') == std::string::npos) {
    auto& peer = reinterpret_cast<sockaddr_in&>(connection.Peer);
    peer.sin_family = AF_INET;
    EXPECT_EQ(::inet_pton(AF_INET, address.c_str(), &peer.sin_addr), 1) << address;
    connection.PeerLength = sizeof peer;
  } else {
    auto& peer = reinterpret_cast<sockaddr_in6&>(connection.Peer);
    peer.sin6_family = AF_INET6;
    EXPECT_EQ(::inet_pton(AF_INET6, address.c_str(), &peer.sin6_addr), 1) << address;
    connection.PeerLength = sizeof peer;
  }
  return connection;
}

TEST(PeerNetwork, ConnectionsOfOneHostCountTogether) {
  struct Case {
    const char* first;
    const char* second;
    bool same;
  };
  for (const Case& pair : {
           Case{"127.0.0.1", "127.0.0.1", true},
           Case{"127.0.0.1", "127.0.0.2", false},
           Case{"127.0.0.1", "::ffff:127.0.0.1", true},
           Case{"::ffff:10.0.0.1", "::ffff:10.0.0.2", false},
           Case{"2001:db8:1:2::1", "2001:db8:1:2:ffff:ffff:ffff:ffff", true},
           Case{"2001:db8:1:2::1", "2001:db8:1:3::1", false},
           Case{"::1", "::ffff:0.0.0.1", false},
       }) {
    SCOPED_TRACE(std::string(pair.first) + " " + pair.second);
    EXPECT_EQ(PeerNetwork(From(pair.first)) == PeerNetwork(From(pair.second)), pair.same);
  }
}

}  // namespace
