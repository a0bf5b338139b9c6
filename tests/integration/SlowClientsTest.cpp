// Clients of the real binary that send too slowly, with the header deadline and the
// window of the body's minimum rate shortened: the header must be complete in time
// after the accept however its bytes trickle in, and a body that falls below the
// minimum rate is ended, while one that keeps it is served.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "integration/support/RunningService.h"
#include "platform/http/Http.h"

using namespace testing_support;
using platform::http::Limits;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::chrono::seconds HeaderDeadline{2};
constexpr std::chrono::seconds BodyRateWindow{1};
// How much later than its moment an end may be seen on a machine busy with other tests.
constexpr auto Slack = 2s;

class SlowClientsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service = std::make_unique<RunningService>();
    ASSERT_TRUE(
        service->Start(ClientWithoutDatabase("Alpha"),
                       {{"KESTRIX_HEADER_SECONDS", std::to_string(HeaderDeadline.count())},
                        {"KESTRIX_BODY_WINDOW_SECONDS", std::to_string(BodyRateWindow.count())}}));
  }
  static void TearDownTestSuite() { service.reset(); }

  // How long after it was opened the service ended the connection, sending piece after
  // piece at the given pace meanwhile; nothing when it is still open after patience.
  // What the service sent comes back in answer.
  static std::optional<Clock::duration> EndOfConnection(const std::string& start,
                                                        const std::string& piece,
                                                        Clock::duration pace, std::string& answer) {
    const Clock::time_point opened = Clock::now();
    RawConnection connection(service->Port());
    connection.Send(start);
    while (Clock::now() - opened < 10s) {
      if (connection.Readable(std::chrono::duration_cast<std::chrono::milliseconds>(pace))) {
        const Clock::duration ended = Clock::now() - opened;
        answer = connection.ReceiveToEnd();
        return ended;
      }
      if (!piece.empty()) connection.Send(piece);
    }
    return std::nullopt;
  }

  inline static std::unique_ptr<RunningService> service;
};

// Whether silent or sending a byte now and then, a connection whose header is not
// complete at the deadline after its accept is closed without an answer.
TEST_F(SlowClientsTest, HeaderMustBeCompleteInTimeAfterTheAccept) {
  struct Case {
    const char* name;
    std::string start;
    std::string piece;
  };
  for (const Case& slow :
       {Case{"silent", "", ""}, Case{"trickling", "GET /clientlist HTTP/1.1\r\nX-Slow: ", "a"}}) {
    SCOPED_TRACE(slow.name);
    std::string answer;
    const auto ended = EndOfConnection(slow.start, slow.piece, 200ms, answer);
    ASSERT_TRUE(ended.has_value());
    EXPECT_GE(*ended, HeaderDeadline - 100ms);
    EXPECT_LE(*ended, HeaderDeadline + Slack);
    EXPECT_EQ(answer, "");
  }
}

TEST_F(SlowClientsTest, BodySlowerThanTheMinimumRateIsEnded) {
  const std::string announcing =
      "POST /clientlist HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n";
  std::string answer;
  // The first window is free; the second brings too little.
  const auto ended = EndOfConnection(announcing, "a", 200ms, answer);
  ASSERT_TRUE(ended.has_value());
  EXPECT_GE(*ended, 2 * BodyRateWindow - 100ms);
  EXPECT_LE(*ended, 2 * BodyRateWindow + Slack);
  EXPECT_EQ(answer, "");
}

// Four times the minimum rate for several windows, past the header deadline too.
TEST_F(SlowClientsTest, BodyThatKeepsTheMinimumRateIsServed) {
  const std::string piece(Limits::MinBodyBytesPerSecond, 'a');
  constexpr int pieces = 16;
  RawConnection connection(service->Port());
  connection.Send("POST /clientlist HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                  std::to_string(piece.size() * pieces) + "\r\n\r\n");
  for (int i = 0; i < pieces; ++i) {
    std::this_thread::sleep_for(250ms);
    ASSERT_FALSE(connection.Readable(0ms)) << i;
    connection.Send(piece);
  }
  EXPECT_EQ(SplitAnswer(connection.ReceiveToEnd()).Body, R"(["Alpha"])");
}

}  // namespace
