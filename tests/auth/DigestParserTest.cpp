#include <gtest/gtest.h>

#include "service/KestrixServer.h"

namespace {

const TZelmDigestResult* Parse(platform::http::HttpContext& context, const std::string& text) {
  TKestrixServer::ParseDigestAuthorization(context, text);
  return dynamic_cast<const TZelmDigestResult*>(context.Data.get());
}

TEST(DigestParser, ReadsTheSixParametersWithoutTheirQuotes) {
  platform::http::HttpContext context;
  auto* result = Parse(context,
                       "username=\"anna\", realm=\"Login\", nonce=\"n-1\", "
                       "uri=\"/jsonsql?a=1,2\", response=\"abc\", opaque=\"op\"");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->UserName, "anna");
  EXPECT_EQ(result->Realm, "Login");
  EXPECT_EQ(result->Nonce, "n-1");
  EXPECT_EQ(result->Uri, "/jsonsql?a=1,2");
  EXPECT_EQ(result->Response, "abc");
  EXPECT_EQ(result->Opaque, "op");
}

TEST(DigestParser, NamesAreExactAndTheLastOccurrenceWins) {
  platform::http::HttpContext context;
  auto* result =
      Parse(context, "UserName=\"x\", username=a, username=b, qop=auth, nc=00000001, cnonce=\"c\"");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->UserName, "b");
  EXPECT_EQ(result->Realm, "");
}

TEST(DigestParser, EscapedQuotesAroundAValueAreRemovedAndBlanksAfterEqualsStay) {
  platform::http::HttpContext context;
  auto* result = Parse(context, "realm=\\\" Login \\\", uri= /x");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->Realm, "Login");
  EXPECT_EQ(result->Uri, " /x");
}

TEST(DigestParser, BlankTextLeavesTheContextAsItWas) {
  platform::http::HttpContext context;
  Parse(context, "username=keep");
  Parse(context, " \t ");
  auto* result = dynamic_cast<const TZelmDigestResult*>(context.Data.get());
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->UserName, "keep");
}

}  // namespace
