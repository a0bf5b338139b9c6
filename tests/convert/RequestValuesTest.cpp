#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "service/KestrixServer.h"
#include "support/TestFiles.h"

using platform::text::StringList;

namespace {

StringList ListOf(std::vector<std::string> items) {
  StringList list;
  list.Items = std::move(items);
  return list;
}

// ---- GetParamValue ---------------------------------------------------------------

struct ParamCase {
  std::string Name;
  std::string Expected;
};

TEST(GetParamValue, FirstEntryWithTheNameWinsWithoutRegardToCase) {
  const StringList params = ListOf({"M=abc", "m=xyz", "flag", "empty=", "sql=a=b", "=anon"});
  const std::vector<ParamCase> cases = {
      {"m", "abc"},   {"M", "abc"},    {"flag", ""}, {"empty", ""},
      {"sql", "a=b"}, {"missing", ""}, {"", "anon"},
  };
  for (const ParamCase& c : cases) {
    EXPECT_EQ(TKestrixServer::GetParamValue(params, c.Name), c.Expected) << c.Name;
  }
}

TEST(GetParamValue, FollowsTheListsOwnComparison) {
  StringList params = ListOf({"M=abc", "m=xyz"});
  params.CaseSensitive = true;
  EXPECT_EQ(TKestrixServer::GetParamValue(params, "m"), "xyz");
}

// ---- QuoteValue ------------------------------------------------------------------

struct QuoteCase {
  std::string Value;
  std::string Quote;
  std::string Escape;
  std::string Expected;
};

TEST(QuoteValue, EscapesEveryQuoteAndEnclosesTheValue) {
  const std::vector<QuoteCase> cases = {
      {"a\"b", "\"", "\\", "\"a\\\"b\""},
      {"plain", "'", "\\", "'plain'"},
      {"", "'", "\\", "''"},
      {"it's", "'", "'", "'it''s'"},
      {"a\"b", "", "\\", "a\"b"},
      {"x<>y<>", "<>", "!", "<>x!<>y!<><>"},
      {"aaa", "aa", "x", "aaxaaaaa"},  // left to right, no overlaps
      {"A'a", "a", "\\", "aA'\\aa"},   // case-sensitive
  };
  for (const QuoteCase& c : cases) {
    EXPECT_EQ(TKestrixServer::QuoteValue(c.Value, c.Quote, c.Escape), c.Expected) << c.Value;
  }
}

// ---- SplitQuoted -----------------------------------------------------------------

struct SplitCase {
  std::string Text;
  std::string Delimiter;
  char Quote;
  std::vector<std::string> Items;
};

TEST(SplitQuoted, SplitsAtDelimitersOutsideQuotes) {
  const std::vector<SplitCase> cases = {
      {"a,b", ",", '\'', {"a", "b"}},
      {"a,b,", ",", '\'', {"a", "b"}},
      {"a,,b", ",", '\'', {"a", "", "b"}},
      {",a", ",", '\'', {"", "a"}},
      {"", ",", '\'', {""}},
      {",", ",", '\'', {""}},
      {"/rest/record/Kunden/5", "/", '\'', {"", "rest", "record", "Kunden", "5"}},
      {"a::b", "::", '\'', {"a", "b"}},
      {"a::b::", "::", '\'', {"a", "b"}},
      {"a:b", "::", '\'', {"a:b"}},
      {"a,'b,c',d", ",", '\'', {"a", "b,c", "d"}},
      {"'a,b'", ",", '\'', {"a,b"}},
      {"a'b,c'd", ",", '\'', {"ab,cd"}},
      {"a,'b", ",", '\'', {"a"}},
      {"a,'b,c", ",", '\'', {"a"}},
      {"x\\'y", ",", '\'', {"x'y"}},
      {"\\\\'", ",", '\'', {"\\'"}},
      {"a\\,b", ",", '\'', {"a\\", "b"}},
      {"a\\b", ",", '\'', {"a\\b"}},
      {"'it\\'s',x", ",", '\'', {"it's", "x"}},
      {"username=\"Mufasa\", realm=\"a,b\"", ",", '"', {"username=Mufasa", " realm=a,b"}},
      {"a'b'c", ",", '"', {"a'b'c"}},
  };
  for (const SplitCase& c : cases) {
    StringList list;
    TKestrixServer::SplitQuoted(list, c.Text, c.Delimiter, c.Quote, '\\');
    EXPECT_EQ(list.Items, c.Items) << c.Text;
  }
}

TEST(SplitQuoted, ClearsTheTargetListFirst) {
  StringList list = ListOf({"old"});
  TKestrixServer::SplitQuoted(list, "new", "&", '\'', '\\');
  EXPECT_EQ(list.Items, std::vector<std::string>{"new"});
}

TEST(SplitQuoted, RefusesAnEmptyDelimiter) {
  StringList list;
  EXPECT_THROW(TKestrixServer::SplitQuoted(list, "a", "", '\'', '\\'), std::invalid_argument);
}

// ---- URLDecode -------------------------------------------------------------------

struct DecodeCase {
  std::string Input;
  std::string Expected;
};

TEST(URLDecode, DecodesEscapesAndReadsTheBytesAsUtf8OrLatin1) {
  const std::vector<DecodeCase> cases = {
      {"", ""},           {"plain", "plain"},
      {"a+b", "a b"},     {"a%20b", "a b"},
      {"%2B", "+"},       {"x%3Dy", "x=y"},
      {"%C3%A4", "ä"},    {"%c3%a4", "ä"},
      {"%E4", "ä"},       {"M%FCller%20%C3%A4", "Müller ä"},
      {"%E2%82%AC", "€"}, {"%", "%"},
      {"100%", "100%"},   {"%4", "%4"},
      {"%zz", "%zz"},     {"ä%C3%A4", "ää"},
  };
  for (const DecodeCase& c : cases) EXPECT_EQ(TKestrixServer::URLDecode(c.Input), c.Expected);
}

// ---- ParseFormParams -------------------------------------------------------------

struct FormCase {
  std::string Body;
  std::string Query;
  std::vector<std::string> Result;
  std::vector<std::string> AddedParams;
};

TEST(ParseFormParams, DecodedFormPairsThenRawQueryItemsThenAnEmptyLine) {
  const std::vector<FormCase> cases = {
      {"", "", {"=", "", ""}, {"="}},
      {"a=1&b=x%3Dy", "t=Kunden", {"a=1", "b=x=y", "t=Kunden", ""}, {"a=1", "b=x=y"}},
      // The body is decoded before it is split.
      {"a=1%262", "", {"a=1", "=2", "", ""}, {"a=1", "=2"}},
      {"a=%27x%26y%27", "", {"a=x&y", "", ""}, {"a=x&y"}},
      {"flag", "", {"=flag", "", ""}, {"=flag"}},
      // "&" is appended before the trim, so only leading blanks of the body go.
      {"%20a=1%0D%0A", "", {"a=1\r\n", "", ""}, {"a=1\r\n"}},
      {"a=1&", "", {"a=1", "=", "", ""}, {"a=1", "="}},
      {"n=M%FCller+%C3%A4", "", {"n=Müller ä", "", ""}, {"n=Müller ä"}},
      // The query is neither decoded nor trimmed.
      {"", "q=a%20b&r=+", {"=", "q=a%20b", "r=+", ""}, {"="}},
      {"", "q='a&b'", {"=", "q=a&b", ""}, {"="}},
  };
  for (const FormCase& c : cases) {
    platform::http::HttpRequestInfo request;
    request.FormParams = c.Body;
    request.QueryParams = c.Query;
    StringList result;
    TKestrixServer::ParseFormParams(request, result);
    EXPECT_EQ(result.Items, c.Result) << c.Body << " ? " << c.Query;
    EXPECT_EQ(request.Params.Items, c.AddedParams) << c.Body << " ? " << c.Query;
  }
}

TEST(ParseFormParams, KeepsWhatTheListsHeldBefore) {
  platform::http::HttpRequestInfo request;
  request.Params = ListOf({"a=server"});
  request.FormParams = "a=form";
  request.QueryParams = "a=server";
  StringList result = ListOf({"first"});
  TKestrixServer::ParseFormParams(request, result);
  EXPECT_EQ(result.Items, (std::vector<std::string>{"first", "a=form", "a=server", ""}));
  EXPECT_EQ(request.Params.Items, (std::vector<std::string>{"a=server", "a=form"}));
  EXPECT_EQ(TKestrixServer::GetParamValue(request.Params, "a"), "server");
}

// ---- UnquoteJSONString -----------------------------------------------------------

TEST(UnquoteJSONString, RemovesMatchingQuotesAndTwoEscapesOnly) {
  const std::vector<DecodeCase> cases = {
      {"\"a\\\"b\\/c\"", "a\"b/c"},
      {"'it\\'s'", "it's"},
      {"'a\\/b'", "a/b"},
      {"'say \\\"x\\\"'", "say \\\"x\\\""},  // only the enclosing quote is unescaped
      {"\"it\\'s\"", "it\\'s"},
      {"\"a'", "\"a'"},
      {"\"", ""},
      {"'", ""},
      {"\"\"", ""},
      {"", ""},
      {"plain", "plain"},
      {"\"a\\\\b\\n\\u00e4\"", "a\\\\b\\n\\u00e4"},
      {" \"a\" ", " \"a\" "},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(TKestrixServer::UnquoteJSONString(c.Input), c.Expected) << c.Input;
  }
}

// ---- StrToFloatDot ---------------------------------------------------------------

struct FloatCase {
  std::string Input;
  double Expected;
};

TEST(StrToFloatDot, ReadsPointOrCommaAndGivesZeroForAnythingElse) {
  const std::vector<FloatCase> cases = {
      {"2.5", 2.5},     {"2,5", 2.5}, {"-1.25", -1.25}, {"+1.5", 1.5}, {"42", 42},
      {"  3.5  ", 3.5}, {".5", 0.5},  {"-,5", -0.5},    {"1e3", 1000}, {"1.5E-2", 0.015},
      {"0", 0},         {"abc", 0},   {"", 0},          {"   ", 0},    {"1.2.3", 0},
      {"1,2.3", 0},     {"1 000", 0}, {"2.5x", 0},      {"inf", 0},    {"-nan", 0},
      {"infinity", 0},  {"0x10", 0},  {"--1", 0},       {"+-1", 0},    {"1e", 0},
      {"1e400", 0},     {"\t2.5", 0}, {"+", 0},
  };
  for (const FloatCase& c : cases) {
    EXPECT_DOUBLE_EQ(TKestrixServer::StrToFloatDot(c.Input), c.Expected) << c.Input;
  }
}

// ---- FileToBase64 ----------------------------------------------------------------

class FileToBase64Test : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = (folder_.Path() / name).string();
    testing_support::WriteBytes(path, content);
    return path;
  }

  testing_support::TemporaryFolder folder_;
};

TEST_F(FileToBase64Test, EncodesTheWholeFileAsStandardBase64) {
  const std::vector<DecodeCase> cases = {
      {"", ""},
      {"abc", "YWJj"},
      {"ab", "YWI="},
      {std::string("\0\xFF\xFB\xFF\xBF", 5), "AP/7/78="},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(TKestrixServer::FileToBase64(Write("file", c.Input)), c.Expected);
  }
}

TEST_F(FileToBase64Test, ReadsFilesLargerThanOneReadBuffer) {
  std::string content;
  for (int i = 0; i < 300000; ++i) content += static_cast<char>(i * 7 % 256);
  const std::string encoded = TKestrixServer::FileToBase64(Write("big", content));
  EXPECT_EQ(encoded, platform::text::Base64Encode(content));
}

TEST_F(FileToBase64Test, MissingFileRaisesTheGermanOpenMessage) {
  const std::string path = (folder_.Path() / "missing.pdf").string();
  try {
    TKestrixServer::FileToBase64(path);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "Datei \"" + path + "\" kann nicht geöffnet werden. " + std::strerror(ENOENT));
  }
}

TEST_F(FileToBase64Test, FolderCannotBeOpenedAsFile) {
  const std::string path = folder_.Path().string();
  try {
    TKestrixServer::FileToBase64(path);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "Datei \"" + path + "\" kann nicht geöffnet werden. " + std::strerror(EISDIR));
  }
}

}  // namespace
