#include "platform/httpclient/HttpClient.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/CaseName.h"
#include "support/FakeHttpServer.h"

namespace platform::httpclient {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing_support::CaseName;
using testing_support::FakeHttpRequest;
using testing_support::FakeHttpServer;

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPatience = 5s;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool HasHeaderLine(const FakeHttpRequest& request, const std::string& line) {
  return std::find(request.Headers.begin(), request.Headers.end(), line) != request.Headers.end();
}

bool HasHeaderNamed(const FakeHttpRequest& request, const std::string& name) {
  const std::string prefix = Lower(name) + ":";
  return std::any_of(request.Headers.begin(), request.Headers.end(),
                     [&](const std::string& line) { return Lower(line).starts_with(prefix); });
}

// What Get raised, or nothing when it returned.
std::optional<std::string> ErrorOfGet(HttpClient& client, const std::string& url) {
  try {
    client.Get(url);
  } catch (const HttpClientError& error) {
    return error.what();
  }
  return std::nullopt;
}

// A port that refuses every connection while the object lives: bound, but not listening,
// so that no other program can take it meanwhile.
class RefusingPort {
 public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no port to refuse connections on";
    }
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::uint16_t Port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

// Sets an environment variable for the object's lifetime.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) old_ = old;
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// ---- EncodeURL ---------------------------------------------------------------------------

struct EncodeCase {
  std::string Name;
  std::string Url;
  std::string Expected;
};

void PrintTo(const EncodeCase& encodeCase, std::ostream* out) {
  *out << encodeCase.Name;
}

class EncodeURLTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeURLTest, EncodesTheQuery) {
  EXPECT_EQ(EncodeURL(GetParam().Url), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeURLTest,
    ::testing::Values(
        EncodeCase{"PushNotification",
                   "http://h/pushNotification.php?k=&id=x&message=Terminerinnerung: Team %26 "
                   "Kunde um 14:30 Uhr&badge=0",
                   "http://h/pushNotification.php?k=&id=x&message=Terminerinnerung:%20Team%20%"
                   "2526%20Kunde%20um%2014:30%20Uhr&badge=0"},
        EncodeCase{"EverySpecialCharacter", "http://h/p?m=*<>%\"{}|\\^[]`",
                   "http://h/p?m=%2A%3C%3E%25%22%7B%7D%7C%5C%5E%5B%5D%60"},
        EncodeCase{"PercentAlreadyInTheText", "http://h/p?m=50%&n=%41",
                   "http://h/p?m=50%25&n=%2541"},
        EncodeCase{"ControlCharactersAndSpace", "http://h/p?m=\x01\t\n\r\x1f \x21"s,
                   "http://h/p?m=%01%09%0A%0D%1F%20!"},
        EncodeCase{"NulByte", "http://h/p?m=a\0b"s, "http://h/p?m=a%00b"},
        EncodeCase{"DelAndBytesAbove127", "http://h/p?m=\x7f\x80\xff", "http://h/p?m=%7F%80%FF"},
        EncodeCase{"MultiByteUtf8", "http://h/p?m=ü€😀", "http://h/p?m=%C3%BC%E2%82%AC%F0%9F%98%80"},
        EncodeCase{"CharactersThatStay", "http://h/p?a=&b=+c/d:e;f,g'h(i)j!k$l@m~n-o.p_Az09",
                   "http://h/p?a=&b=+c/d:e;f,g'h(i)j!k$l@m~n-o.p_Az09"},
        EncodeCase{"HashCutsTheRest", "http://h/p?a#b&badge=0", "http://h/p?a"},
        EncodeCase{"HashRightAfterQuestionMark", "http://h/p?#a b", "http://h/p?"},
        EncodeCase{"EncodingStopsAtTheHash", "http://h/p?a b#c d", "http://h/p?a%20b"},
        EncodeCase{"NoQuestionMarkStaysWhole", "http://h/a b/ü*#x y", "http://h/a b/ü*#x y"},
        EncodeCase{"PartBeforeQuestionMarkStays", "http://h/a b/ü#f?m=ü",
                   "http://h/a b/ü#f?m=%C3%BC"},
        EncodeCase{"QuestionMarkInsideTheQueryStays", "http://h/p?a=1?b=2 3",
                   "http://h/p?a=1?b=2%203"},
        EncodeCase{"EmptyQuery", "http://h/p?", "http://h/p?"}, EncodeCase{"Empty", "", ""}),
    CaseName());

// ---- Get -------------------------------------------------------------------------------

class HttpClientGetTest : public ::testing::Test {
 protected:
  HttpClientGetTest() {
    client_.UserAgent = "kestrix-test/1.0";
    client_.Accept = "application/json";
    client_.Timeout = kPatience;
  }

  std::string Url(const std::string& target) const {
    return "http://" + server_.HostAndPort() + target;
  }

  // The one request the server received.
  FakeHttpRequest Received() const {
    EXPECT_TRUE(server_.WaitForRequests(1, kPatience));
    const std::vector<FakeHttpRequest> requests = server_.Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? FakeHttpRequest{} : requests.front();
  }

  FakeHttpServer server_;
  HttpClient client_;
};

TEST_F(HttpClientGetTest, SendsOneHttp11GetWithUserAgentAndAccept) {
  EXPECT_EQ(client_.Get(Url("/push")), "OK");

  const FakeHttpRequest request = Received();
  EXPECT_EQ(request.Method, "GET");
  EXPECT_EQ(request.Version, "HTTP/1.1");
  EXPECT_TRUE(HasHeaderLine(request, "User-Agent: kestrix-test/1.0"));
  EXPECT_TRUE(HasHeaderLine(request, "Accept: application/json"));
}

TEST_F(HttpClientGetTest, EmptyUserAgentAndAcceptSendNoSuchLines) {
  client_.UserAgent.clear();
  client_.Accept.clear();

  client_.Get(Url("/push"));

  const FakeHttpRequest request = Received();
  EXPECT_FALSE(HasHeaderNamed(request, "User-Agent"));
  EXPECT_FALSE(HasHeaderNamed(request, "Accept"));
}

TEST_F(HttpClientGetTest, ReturnsTheWholeBody) {
  // Larger than one of libcurl's buffers, and with bytes that end C strings.
  std::string body;
  for (int i = 0; i < 200'000; ++i) body += static_cast<char>(i % 256);
  server_.SetAnswer("HTTP/1.1 200 OK", body);

  EXPECT_EQ(client_.Get(Url("/push")), body);
}

TEST_F(HttpClientGetTest, AnHttpProxyVariableDoesNotReroute) {
  const RefusingPort deadProxy;
  const std::string proxy = "http://127.0.0.1:" + std::to_string(deadProxy.Port());
  const ScopedEnvironment lower("http_proxy", proxy);
  const ScopedEnvironment upper("HTTP_PROXY", proxy);
  const ScopedEnvironment all("ALL_PROXY", proxy);

  EXPECT_EQ(client_.Get(Url("/push")), "OK");
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(HttpClientGetTest, AClosedPortRaisesPromptly) {
  const RefusingPort closed;
  client_.ConnectTimeout = 10s;
  client_.Timeout = 30s;

  const Clock::time_point start = Clock::now();
  const std::optional<std::string> error =
      ErrorOfGet(client_, "http://127.0.0.1:" + std::to_string(closed.Port()) + "/push");

  EXPECT_LT(Clock::now() - start, 2s);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(Lower(*error).find("connect"), std::string::npos) << *error;
}

TEST_F(HttpClientGetTest, ALateAnswerRaisesAfterTheTimeout) {
  server_.SetDelay(kPatience);
  client_.Timeout = 300ms;

  const Clock::time_point start = Clock::now();
  const std::optional<std::string> error = ErrorOfGet(client_, Url("/push"));
  const auto elapsed = Clock::now() - start;

  ASSERT_TRUE(error.has_value());
  EXPECT_NE(Lower(*error).find("timed out"), std::string::npos) << *error;
  EXPECT_GE(elapsed, 250ms);
  EXPECT_LT(elapsed, 2s);
  EXPECT_EQ(server_.Requests().size(), 1u);
}

// A raw control character: libcurl refuses the URL.
TEST_F(HttpClientGetTest, AUrlLibcurlRefusesRaisesWithoutARequest) {
  const std::optional<std::string> error = ErrorOfGet(client_, Url("/p?m=\x7f"));

  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(error->empty());
  EXPECT_TRUE(server_.Requests().empty());
}

// ---- the request-target as sent ----

struct TargetCase {
  std::string Name;
  std::string Target;
};

void PrintTo(const TargetCase& targetCase, std::ostream* out) {
  *out << targetCase.Name;
}

class HttpClientTargetTest : public HttpClientGetTest,
                             public ::testing::WithParamInterface<TargetCase> {};

TEST_P(HttpClientTargetTest, ArrivesByteForByte) {
  client_.Get(Url(GetParam().Target));

  EXPECT_EQ(Received().Target, GetParam().Target);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpClientTargetTest,
    ::testing::Values(
        TargetCase{"PushNotification", EncodeURL("/pushNotification.php?k=&id=x&message="
                                                 "Terminerinnerung: Team %26 Kunde um 14:30 "
                                                 "Uhr&badge=0")},
        TargetCase{"EveryEncodedCharacter", EncodeURL("/p?m=*<>%\"{}|\\^[]` \t\x01ü€😀")},
        TargetCase{"CharactersThatStay", "/p?a=&b=+c/d:e;f,g'h(i)j!k$l@m~n-o.p_Az09"},
        TargetCase{"QuestionMarkInsideTheQuery", "/p?a=1?b=2"},
        TargetCase{"LowerCaseEscapes", "/p%2f?m=%c3%bc%2b"},
        TargetCase{"DotSegmentsInThePath", "/a/./b/../c?m=../x"}, TargetCase{"EmptyQuery", "/p?"}),
    CaseName());

// ---- answers with a status ----

struct StatusCase {
  std::string Name;
  std::string StatusLine;
  bool Raises;
};

void PrintTo(const StatusCase& statusCase, std::ostream* out) {
  *out << statusCase.Name;
}

class HttpClientStatusTest : public HttpClientGetTest,
                             public ::testing::WithParamInterface<StatusCase> {};

TEST_P(HttpClientStatusTest, RaisesFrom400WithTheStatusLineAsSent) {
  server_.SetAnswer(GetParam().StatusLine, "answer body");

  const std::optional<std::string> error = ErrorOfGet(client_, Url("/push"));

  if (GetParam().Raises) {
    EXPECT_EQ(error, GetParam().StatusLine);
  } else {
    EXPECT_EQ(error, std::nullopt);
    EXPECT_EQ(client_.Get(Url("/push")), "answer body");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpClientStatusTest,
    ::testing::Values(StatusCase{"Ok", "HTTP/1.1 200 OK", false},
                      StatusCase{"Found", "HTTP/1.1 302 Found", false},
                      StatusCase{"JustBelow400", "HTTP/1.1 399 Odd", false},
                      StatusCase{"BadRequest", "HTTP/1.1 400 Bad Request", true},
                      StatusCase{"NotFound", "HTTP/1.1 404 Not Found", true},
                      StatusCase{"OwnReasonPhrase", "HTTP/1.1 503 Gateway Taking A Nap", true},
                      StatusCase{"NoReasonPhrase", "HTTP/1.1 500 ", true}),
    CaseName());

}  // namespace
}  // namespace platform::httpclient
