// The connections of the real binary: many open at once, slow clients beside quick ones,
// and the limits on open connections and on bodies in flight.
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

  static std::vector<RawConnection> Open(std::size_t count) {
    std::vector<RawConnection> connections;
    connections.reserve(count);
    for (std::size_t i = 0; i < count; ++i) connections.emplace_back(service->Port());
    return connections;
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

// One connection more than the limit, all silent: exactly one is answered at once, with
// 429, and the others wait for their requests. A place that comes free is taken again.
TEST_F(ConnectionsTest, ConnectionsBeyondTheLimitAreRefusedWith429) {
  std::vector<RawConnection> silent = Open(Limits::MaxConnections + 1);
  std::vector<std::size_t> answered;
  for (auto deadline = std::chrono::steady_clock::now() + kPatience;
       answered.empty() && std::chrono::steady_clock::now() < deadline;) {
    for (std::size_t i = 0; i < silent.size(); ++i) {
      if (silent[i].Readable(0ms)) answered.push_back(i);
    }
  }
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(StatusLineOf(silent[answered.front()].ReceiveToEnd()),
            "HTTP/1.1 429 Zu viele Anforderungen");
  std::this_thread::sleep_for(200ms);
  for (std::size_t i = 0; i < silent.size(); ++i) {
    if (i != answered.front()) {
      EXPECT_FALSE(silent[i].Readable(0ms)) << i;
    }
  }

  silent.erase(silent.begin() + (answered.front() == 0 ? 1 : 0));
  const auto askClientList = [] { return RawExchange(service->Port(), ClientListRequest); };
  EXPECT_EQ(StatusOnceFreed(askClientList, "HTTP/1.1 200 OK"), "HTTP/1.1 200 OK");
}

// Announced bodies reserve their size at once; those that would take the bodies in
// flight beyond their budget are refused with 503 before any byte of them is read.
TEST_F(ConnectionsTest, BodiesBeyondTheBudgetAreRefusedWith503) {
  const std::string announcing = "POST /clientlist HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                 std::to_string(Limits::MaxBodyBytes) +
                                 "\r\nExpect: 100-continue\r\n\r\n";
  std::vector<RawConnection> fitting = Open(Limits::MaxBodyBytesInFlight / Limits::MaxBodyBytes);
  for (RawConnection& connection : fitting) {
    connection.Send(announcing);
    // Written once the body's place is reserved.
    EXPECT_EQ(connection.Receive(), "HTTP/1.1 100 Continue\r\n\r\n");
  }
  // Header bytes are Latin-1.
  EXPECT_EQ(StatusLineOf(RawExchange(service->Port(), announcing)),
            "HTTP/1.1 503 Dienst nicht verf\xFCgbar");

  fitting.clear();
  const auto askToAnnounce = [&] {
    RawConnection connection(service->Port());
    connection.Send(announcing);
    return connection.Receive();
  };
  EXPECT_EQ(StatusOnceFreed(askToAnnounce, "HTTP/1.1 100 Continue"), "HTTP/1.1 100 Continue");
}

}  // namespace
