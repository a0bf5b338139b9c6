// The connections of the real binary: many open at once, slow clients beside quick ones,
// and the limits on open connections and on bodies in flight (in all and of one peer).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "integration/support/RunningService.h"
#include "platform/http/Http.h"
#include "support/Latches.h"

using namespace testing_support;
using platform::http::Limits;
using namespace std::chrono_literals;

namespace {

const std::string ClientListRequest = "GET /clientlist HTTP/1.1\r\nHost: x\r\n\r\n";
const std::string ClientList = R"(["Alpha"])";
const std::string SmallBodyRequest =
    "POST /clientlist HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello";
const std::string OnePeer = "127.0.0.1";
const std::string AnotherPeer = "127.0.0.2";
const std::string ThirdPeer = "127.0.0.3";
const std::string Continue = "HTTP/1.1 100 Continue\r\n\r\n";
// Header bytes are Latin-1.
const std::string Unavailable = "HTTP/1.1 503 Dienst nicht verf\xFCgbar";

std::string AnnouncingBody(std::size_t length) {
  return "POST /clientlist HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) +
         "\r\nExpect: 100-continue\r\n\r\n";
}

std::string StatusLineOf(const std::string& answer) {
  return answer.substr(0, answer.find("\r\n"));
}

class ConnectionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service = std::make_unique<RunningService>();
    ASSERT_TRUE(service->Start(ClientWithoutDatabase("Alpha")));
  }
  static void TearDownTestSuite() { service.reset(); }

  static std::vector<RawConnection> Open(std::size_t count,
                                         const std::string& fromAddress = OnePeer) {
    std::vector<RawConnection> connections;
    connections.reserve(count);
    for (std::size_t i = 0; i < count; ++i) connections.emplace_back(service->Port(), fromAddress);
    return connections;
  }

  // The connections answered at once: once as many as expected are, and a moment later
  // no more, or when patience runs out.
  static std::vector<std::size_t> AnsweredAtOnce(std::vector<RawConnection>& connections,
                                                 std::size_t expected) {
    std::vector<std::size_t> answered;
    for (auto deadline = std::chrono::steady_clock::now() + kPatience;
         answered.size() < expected && std::chrono::steady_clock::now() < deadline;) {
      answered.clear();
      for (std::size_t i = 0; i < connections.size(); ++i) {
        if (connections[i].Readable(0ms)) answered.push_back(i);
      }
    }
    std::this_thread::sleep_for(200ms);
    answered.clear();
    for (std::size_t i = 0; i < connections.size(); ++i) {
      if (connections[i].Readable(0ms)) answered.push_back(i);
    }
    return answered;
  }

  // The status line that asking gives once it is the wanted one, or the last one when
  // patience runs out: the service frees a connection's place only once it sees the
  // connection's end.
  static std::string StatusOnceFreed(const std::function<std::string()>& ask,
                                     const std::string& wanted) {
    std::string status;
    for (auto deadline = std::chrono::steady_clock::now() + kPatience;
         std::chrono::steady_clock::now() < deadline;) {
      status = StatusLineOf(ask());
      if (status == wanted) break;
      std::this_thread::sleep_for(10ms);
    }
    return status;
  }

  // What the service answers first to a body of the largest size announced from the
  // address: 100 Continue while the budget has room for it.
  static std::string AnswerToLargestBody(const std::string& fromAddress) {
    RawConnection connection(service->Port(), fromAddress);
    connection.Send(AnnouncingBody(Limits::MaxBodyBytes));
    return connection.Receive();
  }

  inline static std::unique_ptr<RunningService> service;
};

// All connections are open before the first request goes out, so each holds a thread of
// the service while it waits: far more than wait for connections at the start.
TEST_F(ConnectionsTest, ManyConnectionsOpenAtOnceAreAllAnswered) {
  std::vector<RawConnection> connections = Open(300);
  for (RawConnection& connection : connections) connection.Send(ClientListRequest);
  for (RawConnection& connection : connections) {
    EXPECT_EQ(SplitAnswer(connection.ReceiveToEnd()).Body, ClientList);
  }
}

TEST_F(ConnectionsTest, SlowClientsHoldUpNoOtherConnection) {
  std::vector<RawConnection> slow = Open(64);
  for (RawConnection& connection : slow) connection.Send("GET /clientlist HTTP/1.1\r\nHo");
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(SplitAnswer(RawExchange(service->Port(), ClientListRequest)).Body, ClientList);
  }
  for (RawConnection& connection : slow) {
    EXPECT_FALSE(connection.Readable(0ms));
    connection.Send("st: x\r\n\r\n");
  }
  for (RawConnection& connection : slow) {
    EXPECT_EQ(SplitAnswer(connection.ReceiveToEnd()).Body, ClientList);
  }
}

// One connection more than the limit, all silent, from two peers each within its share:
// exactly one is answered at once, with 429, and the others wait for their requests. A
// place that comes free is taken again.
TEST_F(ConnectionsTest, ConnectionsBeyondTheLimitAreRefusedWith429) {
  std::vector<RawConnection> silent = Open(Limits::MaxConnectionsPerPeer);
  for (RawConnection& connection :
       Open(Limits::MaxConnections + 1 - Limits::MaxConnectionsPerPeer, AnotherPeer)) {
    silent.push_back(std::move(connection));
  }
  const std::vector<std::size_t> answered = AnsweredAtOnce(silent, 1);
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(StatusLineOf(silent[answered.front()].ReceiveToEnd()),
            "HTTP/1.1 429 Zu viele Anforderungen");

  silent.erase(silent.begin() + (answered.front() == 0 ? 1 : 0));
  const auto askClientList = [] { return RawExchange(service->Port(), ClientListRequest); };
  EXPECT_EQ(StatusOnceFreed(askClientList, "HTTP/1.1 200 OK"), "HTTP/1.1 200 OK");
}

// Bodies that have been announced but have not come hold none of the budget: beside the
// most that it could hold, another large body and a small one are taken.
TEST_F(ConnectionsTest, AnnouncedBodiesHoldNoBudgetUntilTheirBytesCome) {
  std::vector<RawConnection> announced = Open(Limits::MaxBodyBytesInFlight / Limits::MaxBodyBytes);
  for (RawConnection& connection : announced) {
    connection.Send(AnnouncingBody(Limits::MaxBodyBytes));
    EXPECT_EQ(connection.Receive(), Continue);
    connection.Send("a");
  }
  RawConnection another(service->Port());
  another.Send(AnnouncingBody(Limits::MaxBodyBytes));
  EXPECT_EQ(another.Receive(), Continue);
  EXPECT_EQ(SplitAnswer(RawExchange(service->Port(), SmallBodyRequest)).Body, ClientList);
}

// Bytes that have come count: a body that would take the bodies in flight beyond their
// budget is refused with 503 before any byte of it is read, while a small one still fits.
// The bodies come from two peers, each within its share.
TEST_F(ConnectionsTest, BodiesBeyondTheBudgetAreRefusedWith503) {
  const std::size_t bodies = Limits::MaxBodyBytesInFlight / Limits::MaxBodyBytes;
  // Together they leave half the room one body may take.
  const std::size_t sent = (Limits::MaxBodyBytesInFlight - Limits::MaxBodyBytes / 2) / bodies;
  const std::string bytes(sent, 'a');
  std::vector<RawConnection> arriving = Open(bodies / 2);
  for (RawConnection& connection : Open(bodies - bodies / 2, AnotherPeer)) {
    arriving.push_back(std::move(connection));
  }
  for (RawConnection& connection : arriving) {
    connection.Send(AnnouncingBody(Limits::MaxBodyBytes));
    EXPECT_EQ(connection.Receive(), Continue);
    connection.Send(bytes);
  }
  const auto askToAnnounce = [] { return AnswerToLargestBody(ThirdPeer); };
  EXPECT_EQ(StatusOnceFreed(askToAnnounce, Unavailable), Unavailable);
  EXPECT_EQ(SplitAnswer(RawExchange(service->Port(), SmallBodyRequest)).Body, ClientList);

  arriving.clear();
  EXPECT_EQ(StatusOnceFreed(askToAnnounce, "HTTP/1.1 100 Continue"), "HTTP/1.1 100 Continue");
}

// A peer that sends bodies enough for the whole budget, each held open just short of its
// end, holds no more than its share: its next body is refused with 503 before any byte
// of it is read, while another peer still gets room for a body of the largest size.
// Once its bodies go, its share is free again.
TEST_F(ConnectionsTest, OnePeerHoldsNoMoreThanItsShareOfTheBodyBudget) {
  // Short of the end by a little, so that bytes that tests before may still hold leave
  // room in the share for the first bodies.
  const std::string nearlyAll(Limits::MaxBodyBytes - 1024, 'a');
  std::vector<RawConnection> held = Open(Limits::MaxBodyBytesInFlight / Limits::MaxBodyBytes);
  for (RawConnection& connection : held) {
    connection.Send(AnnouncingBody(Limits::MaxBodyBytes));
    // Those beyond the share are refused, at once or while their bytes come.
    if (connection.Receive() == Continue) connection.Send(nearlyAll);
  }
  const auto askFromThePeer = [] { return AnswerToLargestBody(OnePeer); };
  EXPECT_EQ(StatusOnceFreed(askFromThePeer, Unavailable), Unavailable);

  // The bytes of the peer's bodies that the service has not read yet only ever take
  // more of the budget, so the other peer's body is announced with the least room left.
  RawConnection other(service->Port(), AnotherPeer);
  other.Send(AnnouncingBody(Limits::MaxBodyBytes));
  ASSERT_EQ(StatusLineOf(other.Receive()), "HTTP/1.1 100 Continue");
  other.Send(std::string(Limits::MaxBodyBytes, 'b'));
  EXPECT_EQ(SplitAnswer(other.ReceiveToEnd()).Body, ClientList);

  held.clear();
  EXPECT_EQ(StatusOnceFreed(askFromThePeer, "HTTP/1.1 100 Continue"), "HTTP/1.1 100 Continue");
}

// A peer that opens as many silent connections as the server may hold gets its share of
// them; the others are refused with 429 at once, and another peer is still served.
TEST_F(ConnectionsTest, OnePeerHoldsNoMoreThanItsShareOfThePlaces) {
  std::vector<RawConnection> flood = Open(Limits::MaxConnections);
  const std::vector<std::size_t> answered =
      AnsweredAtOnce(flood, Limits::MaxConnections - Limits::MaxConnectionsPerPeer);
  // More when places of the tests before are still held.
  ASSERT_GE(answered.size(), Limits::MaxConnections - Limits::MaxConnectionsPerPeer);
  for (std::size_t i : answered) {
    EXPECT_EQ(StatusLineOf(flood[i].ReceiveToEnd()), "HTTP/1.1 429 Zu viele Anforderungen");
  }
  for (int i = 0; i < 5; ++i) {
    RawConnection other(service->Port(), AnotherPeer);
    other.Send("OPTIONS / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(StatusLineOf(other.ReceiveToEnd()), "HTTP/1.1 200 OK");
  }
}

}  // namespace
