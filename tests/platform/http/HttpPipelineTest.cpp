// The whole request pipeline driven from memory: decoding of the request object and
// encoding of the answer.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/http/Http.h"

using namespace platform::http;

namespace {

class PipelineTest : public ::testing::Test {
 protected:
  PipelineTest() {
    server.ServerSoftware = "Test";
    server.Events.OnCommandGet = [this](HttpContext&, HttpRequestInfo& request,
                                        HttpResponseInfo& response) {
      seen = request;
      seenCount++;
      if (answer) answer(response);
    };
    server.Events.OnCommandOther = server.Events.OnCommandGet;
  }

  std::string Serve(const std::string& raw) { return server.ServeRawRequest(raw); }
  static std::string Body(const std::string& raw) { return raw.substr(raw.find("\r\n\r\n") + 4); }
  static std::string Head(const std::string& raw) {
    return raw.substr(0, raw.find("\r\n\r\n") + 2);
  }

  HttpServer server;
  HttpRequestInfo seen;
  int seenCount = 0;
  std::function<void(HttpResponseInfo&)> answer;
};

TEST_F(PipelineTest, ParamsHoldFormPiecesFirstThenQueryPiecesDecoded) {
  std::string body = "b=x%3Dy&c=1+2";
  Serve(
      "POST /path?a=%C3%A4&flag&m=A&m=B HTTP/1.1\r\nHost: h\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(seen.Command, "POST");
  EXPECT_EQ(seen.CommandType, CommandType::Post);
  EXPECT_EQ(seen.Params.Items,
            (std::vector<std::string>{"b=x=y", "c=1 2", "a=ä", "flag", "m=A", "m=B"}));
  EXPECT_EQ(seen.QueryParams, "a=%C3%A4&flag&m=A&m=B");
  EXPECT_EQ(seen.FormParams, body);
  EXPECT_FALSE(seen.PostStream.has_value());
}

TEST_F(PipelineTest, PercentEscapesFollowTheCharsetOrFallBackToLatin1) {
  struct Case {
    std::string contentType, query, expected;
  } cases[] = {
      {"", "v=%C3%A4%C3%9F", "v=äß"},                          // valid UTF-8
      {"", "v=%E4%DF", "v=äß"},                                // not UTF-8: one character per byte
      {"", "v=%C3%A4%E4", "v=ää"},                             // mixed
      {"text/plain; charset=ISO-8859-1", "v=%C3%A4", "v=Ã¤"},  // named charset wins
      {"text/plain; charset=utf-8", "v=%E2%82%AC", "v=€"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    std::string contentType =
        c.contentType.empty() ? "" : "Content-Type: " + c.contentType + "\r\n";
    Serve("GET /x?" + c.query + " HTTP/1.1\r\nHost: h\r\n" + contentType + "\r\n");
    ASSERT_EQ(seen.Params.Count(), 1u);
    EXPECT_EQ(seen.Params.Items[0], c.expected);
  }
}

TEST_F(PipelineTest, DocumentIsThePercentDecodedPathWithoutQuery) {
  Serve("GET /app/c%C3%B6/a+b%20c/index.php?x=1 HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(seen.Document, "/app/cö/a+b c/index.php");
  Serve("GET http://example.org/rest/x?y HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(seen.Document, "/rest/x");
  EXPECT_EQ(seen.QueryParams, "y");
}

TEST_F(PipelineTest, PostStreamHoldsOtherBodiesAndIsAbsentWithoutLength) {
  Serve(
      "POST /x HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n"
      "Content-Length: 7\r\n\r\n{\"a\":1}");
  ASSERT_TRUE(seen.PostStream.has_value());
  EXPECT_EQ(*seen.PostStream, "{\"a\":1}");
  EXPECT_EQ(seen.FormParams, "");

  Serve("POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n");
  ASSERT_TRUE(seen.PostStream.has_value());
  EXPECT_EQ(*seen.PostStream, "");

  Serve("POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
  ASSERT_TRUE(seen.PostStream.has_value());
  EXPECT_EQ(*seen.PostStream, "abc");

  Serve("GET /x HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_FALSE(seen.PostStream.has_value());
}

TEST_F(PipelineTest, CommandIsUpperCaseAndTheOverrideHeaderWins) {
  Serve("get /x HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(seen.Command, "GET");
  EXPECT_EQ(seen.CommandType, CommandType::Get);
  Serve(
      "POST /x HTTP/1.1\r\nHost: h\r\nX-HTTP-Method-Override: delete\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(seen.Command, "DELETE");
  EXPECT_EQ(seen.CommandType, CommandType::Delete);
  Serve("BREW /x HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(seen.Command, "BREW");
  EXPECT_EQ(seen.CommandType, CommandType::Unknown);
}

// Only the server's own type, given to a body without one, forbids guessing another.
TEST_F(PipelineTest, BodyIsEncodedByTheCharsetOfItsContentType) {
  struct Case {
    std::string contentType, expectedType, expectedBody;
    bool noSniff;
  } cases[] = {
      {"application/json; charset=UTF-8", "application/json; charset=UTF-8", "\xC3\xA4\xE2\x82\xAC",
       false},
      {"text/plain", "text/plain; charset=ISO-8859-1", "\xE4?", false},
      {"application/json", "application/json", "\xE4?", false},
      {"text/html", "text/html; charset=ISO-8859-1", "\xE4?", false},
      {"", "text/plain; charset=ISO-8859-1", "\xE4?", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentType);
    answer = [&](HttpResponseInfo& response) {
      response.ContentType = c.contentType;
      response.ContentText = "ä€";
    };
    std::string raw = Serve("GET /x HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_NE(Head(raw).find("Content-Type: " + c.expectedType + "\r\n"), std::string::npos)
        << Head(raw);
    EXPECT_NE(Head(raw).find("Content-Length: " + std::to_string(c.expectedBody.size())),
              std::string::npos);
    EXPECT_EQ(Body(raw), c.expectedBody);
    EXPECT_EQ(Head(raw).find("X-Content-Type-Options: nosniff\r\n") != std::string::npos, c.noSniff)
        << Head(raw);
  }
}

TEST_F(PipelineTest, BodyBeginsWhereTheTextStarts) {
  struct Case {
    std::string contentType, text;
    std::size_t start;
    std::string expectedBody;
  } cases[] = {
      {"application/json; charset=UTF-8", "room(ä€)", 4, "(\xC3\xA4\xE2\x82\xAC)"},
      {"text/plain", "room(ä€)", 4, "(\xE4?)"},
      {"application/json; charset=UTF-8", "room", 4, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentType + " " + c.text);
    answer = [&](HttpResponseInfo& response) {
      response.ContentType = c.contentType;
      response.ContentText = c.text;
      response.ContentTextStart = c.start;
    };
    for (const char* method : {"GET", "HEAD"}) {
      const std::string raw = Serve(std::string(method) + " /x HTTP/1.1\r\nHost: h\r\n\r\n");
      EXPECT_NE(
          Head(raw).find("\r\nContent-Length: " + std::to_string(c.expectedBody.size()) + "\r\n"),
          std::string::npos)
          << Head(raw);
      EXPECT_EQ(Body(raw), std::string(method) == "GET" ? c.expectedBody : "");
    }
  }
}

TEST_F(PipelineTest, EmptyAnswerHasNoContentTypeAndHeadWritesNoBody) {
  std::string raw = Serve("GET /x HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(Head(raw).find("\r\nContent-Type:"), std::string::npos);
  EXPECT_NE(Head(raw).find("Content-Length: 0\r\n"), std::string::npos);
  EXPECT_EQ(Body(raw), "");

  answer = [](HttpResponseInfo& response) { response.ContentText = "hello"; };
  raw = Serve("HEAD /x HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_NE(Head(raw).find("Content-Length: 5\r\n"), std::string::npos);
  EXPECT_EQ(Body(raw), "");
}

TEST_F(PipelineTest, StatusPhrasesAreGermanAndStreamsAreSentAsBytes) {
  answer = [](HttpResponseInfo& response) {
    response.SetResponseNo(404);
    response.ContentStream = std::make_unique<std::istringstream>(std::string("\x00\xff", 2));
  };
  std::string raw = Serve("GET /x HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(raw.rfind("HTTP/1.1 404 Nicht gefunden\r\n", 0), 0u);
  EXPECT_EQ(Body(raw), std::string("\x00\xff", 2));

  answer = [](HttpResponseInfo& response) {
    response.SetResponseNo(401);
    response.ResponseText = "Custom";
  };
  EXPECT_EQ(Serve("GET /x HTTP/1.1\r\nHost: h\r\n\r\n").rfind("HTTP/1.1 401 Custom\r\n", 0), 0u);
}

TEST_F(PipelineTest, FramingLinesAreTheServersOwn) {
  // A route's own lines that would reframe the answer are dropped, in any letter case
  // and spacing; the server's one Content-Length and Connection line stay.
  answer = [](HttpResponseInfo& response) {
    response.CustomHeaders.Add("Content-Length: 18");
    response.CustomHeaders.Add("content-length:0");
    response.CustomHeaders.Add("Transfer-Encoding: chunked");
    response.CustomHeaders.Add("CONNECTION: keep-alive");
    response.CustomHeaders.Add(" Connection : upgrade");
    response.CustomHeaders.Add("X-Content-Length: kept");
    response.CustomHeaders.Add("Connection-Id: kept");
    response.ContentText = "hello";
  };
  std::string head = Head(Serve("GET /x HTTP/1.1\r\nHost: h\r\n\r\n"));
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto count = [&](const std::string& text) {
    std::size_t found = 0;
    for (std::size_t at = lower.find(text); at != std::string::npos; at = lower.find(text, at + 1))
      ++found;
    return found;
  };
  EXPECT_EQ(count("\r\ncontent-length:"), 1u) << head;
  EXPECT_NE(head.find("\r\nContent-Length: 5\r\n"), std::string::npos) << head;
  EXPECT_EQ(count("transfer-encoding"), 0u) << head;
  EXPECT_EQ(count("\r\nconnection:"), 1u) << head;
  EXPECT_NE(head.find("\r\nConnection: close\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nX-Content-Length: kept\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nConnection-Id: kept\r\n"), std::string::npos) << head;
}

TEST_F(PipelineTest, LineBreaksInStatusTextAndHeaderLinesAddNoLines) {
  answer = [](HttpResponseInfo& response) {
    response.SetResponseNo(500);
    response.ResponseText = "No Header Information found: \"/x\r\nSet-Cookie: a=b\"";
    response.CustomHeaders.Add("X-Path: /y\r\nSet-Cookie: c=d");
  };
  const std::string head = Head(Serve("GET /x HTTP/1.1\r\nHost: h\r\n\r\n"));
  EXPECT_EQ(head.find("\r\nSet-Cookie"), std::string::npos) << head;
  EXPECT_EQ(head.rfind("HTTP/1.1 500 No Header Information found: \"/xSet-Cookie: a=b\"\r\n", 0),
            0u)
      << head;
  EXPECT_NE(head.find("\r\nX-Path: /ySet-Cookie: c=d\r\n"), std::string::npos) << head;
}

TEST_F(PipelineTest, ExceptionBecomes500WithItsMessageUnderTheRouteContentType) {
  answer = [](HttpResponseInfo& response) {
    response.ContentType = "application/json; charset=UTF-8";
    response.CustomHeaders.Add("X-Route: kept");
    response.ContentText = "partial";
    throw std::runtime_error("Tabelle 'x' nicht gefunden");
  };
  std::string raw = Serve("GET /x HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(raw.rfind("HTTP/1.1 500 Interner Server-Fehler\r\n", 0), 0u);
  EXPECT_NE(Head(raw).find("Content-Type: application/json; charset=UTF-8\r\n"), std::string::npos);
  EXPECT_NE(Head(raw).find("X-Route: kept\r\n"), std::string::npos);
  EXPECT_EQ(Body(raw), "Tabelle 'x' nicht gefunden");
}

TEST_F(PipelineTest, AuthorizationAndPostStreamEventsSeeTheRequestBeforeTheCommand) {
  std::string scheme, data, headers;
  server.Events.OnParseAuthentication = [&](HttpContext&, const std::string& s,
                                            const std::string& d) {
    scheme = s;
    data = d;
    return true;
  };
  server.Events.OnCreatePostStream = [&](HttpContext&, const std::string& h,
                                         std::optional<std::string>&) { headers = h; };
  Serve(
      "POST /x HTTP/1.1\r\nHost: h\r\nAuthorization: Digest username=\"a\", realm=\"b\"\r\n"
      "Content-Type: multipart/form-data; boundary=z\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(scheme, "Digest");
  EXPECT_EQ(data, "username=\"a\", realm=\"b\"");
  EXPECT_NE(headers.find("multipart/form-data"), std::string::npos);
  EXPECT_EQ(seenCount, 1);
}

TEST_F(PipelineTest, MalformedAndOversizedRequestsNeverReachTheEvents) {
  EXPECT_EQ(Serve("GARBAGE\r\n\r\n").substr(0, 12), "HTTP/1.1 400");
  EXPECT_EQ(Serve("GET /x HTTP/1.1\r\nX: " + std::string(Limits::MaxHeaderBytes, 'a') + "\r\n\r\n")
                .substr(0, 12),
            "HTTP/1.1 431");
  EXPECT_EQ(Serve("POST /x HTTP/1.1\r\nContent-Length: " +
                  std::to_string(Limits::MaxBodyBytes + 1) + "\r\n\r\n")
                .substr(0, 12),
            "HTTP/1.1 413");
  EXPECT_EQ(Serve(""), "");
  EXPECT_EQ(seenCount, 0);
}

// The limit counts the pieces as Params would hold them: form pieces and query pieces
// together, empty ones too, a trailing "&" none; a body of another type holds none.
TEST_F(PipelineTest, ParametersBeyondTheLimitAreRefusedBeforeTheEvents) {
  const std::size_t limit = Limits::MaxParameters;
  const std::string form = "application/x-www-form-urlencoded";
  struct Case {
    std::string contentType, body, query;
    std::size_t params;  // 0: refused
  } cases[] = {
      {form, std::string(limit, '&'), "", limit},
      {form, std::string(limit, '&') + "a", "", 0},
      {form, std::string(limit - 2, '&') + "a", "b", limit},
      {form, std::string(limit - 2, '&') + "a", "b&c", 0},
      {"", "", std::string(limit - 1, '&') + "a", limit},
      {"", "", std::string(limit, '&') + "a", 0},
      {"text/plain", std::string(limit + 1, '&'), "a", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentType + " " + std::to_string(c.body.size()) + " " +
                 std::to_string(c.query.size()));
    seenCount = 0;
    const std::string raw =
        Serve("POST /x?" + c.query + " HTTP/1.1\r\nHost: h\r\nContent-Type: " + c.contentType +
              "\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body);
    const bool served = c.params > 0;
    EXPECT_EQ(raw.substr(0, 12), served ? "HTTP/1.1 200" : "HTTP/1.1 413");
    EXPECT_EQ(seenCount, served ? 1 : 0);
    if (served) {
      EXPECT_EQ(seen.Params.Count(), c.params);
    }
  }
}

}  // namespace
