// The request front of the real binary: answers that need no database.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "integration/support/ProcessMemory.h"
#include "integration/support/RunningService.h"
#include "platform/http/Http.h"

using namespace testing_support;
using platform::http::Limits;

namespace {

const char* const CrossOriginLines =
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: GET,PUT,POST,DELETE\r\n"
    "Access-Control-Allow-Headers: Content-Type, Authorization\r\n";

class FrontTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service = std::make_unique<RunningService>();
    ASSERT_TRUE(service->Start(ClientWithoutDatabase("Gamma") + ClientWithoutDatabase("Alpha") +
                               ClientWithoutDatabase("beta")));
  }
  static void TearDownTestSuite() { service.reset(); }

  static RawAnswer Raw(const std::string& method, const std::string& target,
                       const std::string& extraHeaders = "") {
    return SplitAnswer(service->Raw(method, target, "Host: localhost\r\n" + extraHeaders));
  }
  static std::string Url(const std::string& target) { return service->Url(target); }

  inline static std::unique_ptr<RunningService> service;
};

TEST_F(FrontTest, OptionsOnAnyPathAnswersThePreflightWithoutBody) {
  for (const char* target : {"/", "/jsonsql?m=Alpha", "/rest/record/Kunden/5", "/nowhere"}) {
    SCOPED_TRACE(target);
    RawAnswer answer = Raw("OPTIONS", target);
    EXPECT_EQ(answer.Head.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_NE(answer.Head.find(CrossOriginLines), std::string::npos) << answer.Head;
    EXPECT_NE(answer.Head.find("Content-Length: 0\r\n"), std::string::npos);
    EXPECT_EQ(answer.Head.find("\r\nContent-Type:"), std::string::npos);
    EXPECT_EQ(answer.Body, "");
  }
}

TEST_F(FrontTest, UnservedMethodsGetTheEmptyAnswerWithoutCrossOriginLines) {
  for (const char* method : {"TRACE", "FOO", "PATCH"}) {
    SCOPED_TRACE(method);
    RawAnswer answer = Raw(method, "/jsonsql?m=Alpha");
    EXPECT_EQ(answer.Head.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(answer.Head.find("Access-Control"), std::string::npos);
    EXPECT_NE(answer.Head.find("Content-Length: 0\r\n"), std::string::npos);
    EXPECT_EQ(answer.Body, "");
  }
}

TEST_F(FrontTest, EveryAnswerClosesTheConnectionAndNamesTheServer) {
  RawAnswer answer = Raw("GET", "/clientlist");
  EXPECT_NE(answer.Head.find("Connection: close\r\n"), std::string::npos);
  EXPECT_NE(answer.Head.find("Server: MORX Kestrix Server\r\n"), std::string::npos);
  EXPECT_NE(answer.Head.find("Date: "), std::string::npos);
}

TEST_F(FrontTest, ClientListIsTheJsonArrayOfClientsInRegistryOrder) {
  for (const char* target : {"/clientlist", "/clientlist?m=Nobody"}) {
    SCOPED_TRACE(target);
    HttpAnswer answer = CurlRequest("GET", Url(target));
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Body, R"(["Alpha","beta","Gamma"])");
    EXPECT_EQ(answer.Header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(answer.Header("access-control-allow-origin"), "*");
  }
}

TEST_F(FrontTest, RequestWithoutClientAnswersNoClient) {
  for (const char* target : {"/jsonsql", "/jsonsql?m=", "/jsonsql?m=%20%09", "/app/x"}) {
    SCOPED_TRACE(target);
    HttpAnswer answer = CurlRequest("GET", Url(target), {"Authorization: Basic dTpw"});
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Body, "NO CLIENT");
    EXPECT_EQ(answer.Header("content-type"), "text/plain; charset=ISO-8859-1");
    EXPECT_EQ(answer.Header("access-control-allow-methods"), "GET,PUT,POST,DELETE");
  }
}

TEST_F(FrontTest, ClientWithoutKeyGetsTheEmptyAnswerWithCrossOriginLines) {
  for (const char* method : {"GET", "POST", "DELETE", "PUT", "HEAD"}) {
    SCOPED_TRACE(method);
    RawAnswer answer = Raw(method, "/jsonsql?m=Unknown&u=a&p=b", "Content-Length: 0\r\n");
    EXPECT_EQ(answer.Head.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_NE(answer.Head.find(CrossOriginLines), std::string::npos);
    EXPECT_NE(answer.Head.find("Content-Length: 0\r\n"), std::string::npos);
    EXPECT_EQ(answer.Head.find("\r\nContent-Type:"), std::string::npos);
    EXPECT_EQ(answer.Body, "");
  }
}

TEST_F(FrontTest, MethodOverrideHeaderTakesThePlaceOfTheMethod) {
  RawAnswer answer =
      Raw("POST", "/jsonsql", "X-HTTP-Method-Override: OPTIONS\r\nContent-Length: 0\r\n");
  EXPECT_EQ(answer.Body, "");
  EXPECT_NE(answer.Head.find(CrossOriginLines), std::string::npos);

  answer = Raw("GET", "/jsonsql", "X-HTTP-Method-Override: TRACE\r\n");
  EXPECT_EQ(answer.Head.find("Access-Control"), std::string::npos);
  EXPECT_EQ(answer.Body, "");
}

TEST_F(FrontTest, OversizedRequestsAreRefusedWithClearAnswers) {
  std::string hugeHeader = "X-Filler: " + std::string(200 * 1024, 'a') + "\r\n";
  EXPECT_EQ(Raw("GET", "/clientlist", hugeHeader).Head.substr(0, 12), "HTTP/1.1 431");

  std::string hugeBody = "Content-Length: 1000000000\r\nContent-Type: text/plain\r\n";
  EXPECT_EQ(Raw("POST", "/clientlist", hugeBody).Head.substr(0, 12), "HTTP/1.1 413");

  EXPECT_EQ(Raw("GET", "/clientlist", "Bad Header Line\r\n").Head.substr(0, 12), "HTTP/1.1 400");
  // The service goes on answering.
  EXPECT_EQ(CurlRequest("GET", Url("/clientlist")).Status, 200);
}

// Every parameter of a form becomes a text of its own, and each byte of its text up to
// two bytes, before any login: a body of nothing but "&" once took some 35 times its
// size, one of bytes beyond ASCII 7 times. Beyond the limit on parameters a body is
// refused with 413, and the decoded texts take their share of the budget of bodies in
// flight, so that bodies that come together are refused with 503 rather than all decoded
// at once: the memory stays within that budget and the bodies on their way.
TEST_F(FrontTest, FormBodiesTakeBoundedMemoryHoweverManyComeAtOnce) {
  if (UnderSanitizer) GTEST_SKIP() << "the memory would be the sanitizer's";
  const std::size_t bodyBytes = 63 * 1024 * 1024;
  struct Case {
    char fill;
    std::size_t parallel;
    std::set<std::string> statuses;
  } cases[] = {
      {'&', 3, {"HTTP/1.1 413"}},
      {'\xFF',
       Limits::MaxBodyBytesInFlight / Limits::MaxBodyBytes,
       {"HTTP/1.1 200", "HTTP/1.1 503"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fill);
    RunningService own;
    ASSERT_TRUE(own.Start(ClientWithoutDatabase("Alpha")));
    const std::string request =
        "POST /clientlist HTTP/1.1\r\nHost: localhost\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(bodyBytes) + "\r\n\r\n" + std::string(bodyBytes, c.fill);
    const std::size_t idle = PeakMemory(own.Server().Pid());

    std::vector<std::future<std::string>> answers;
    for (std::size_t i = 0; i < c.parallel; ++i) {
      answers.push_back(std::async(std::launch::async, [&] {
        return SplitAnswer(RawExchange(own.Port(), request)).Head.substr(0, 12);
      }));
    }
    for (auto& answer : answers) {
      const std::string status = answer.get();
      EXPECT_EQ(c.statuses.count(status), 1u) << status;
    }
    EXPECT_LT(PeakMemory(own.Server().Pid()) - idle,
              Limits::MaxBodyBytesInFlight + c.parallel * bodyBytes);
    EXPECT_EQ(CurlRequest("GET", own.Url("/clientlist")).Body, R"(["Alpha"])");
  }
}

TEST_F(FrontTest, ManySimultaneousConnectionsAreAllAnswered) {
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < 64; ++i) {
    answers.push_back(std::async(
        std::launch::async, [] { return SplitAnswer(service->Raw("GET", "/clientlist")).Body; }));
  }
  for (auto& answer : answers) EXPECT_EQ(answer.get(), R"(["Alpha","beta","Gamma"])");
}

}  // namespace
