#include <gtest/gtest.h>

#include "auth/CMD5.h"
#include "service/KestrixServer.h"
#include "support/MainLoopRunner.h"

namespace {

constexpr double OneSecond = 1.0 / 86400.0;

// 36 characters: lower-case hex digits with "-" at positions 9, 14, 19 and 24.
bool IsNonceText(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    bool hex = (text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f');
    if (dash ? text[i] != '-' : !hex) return false;
  }
  return true;
}

std::string Md5(const std::string& text) {
  return CMD5(text.c_str()).GetHexDigest();
}

class NonceStoreTest : public ::testing::Test {
 protected:
  NonceStoreTest() { KestrixServer = &module; }
  ~NonceStoreTest() override { KestrixServer = nullptr; }

  // A result whose response is right for the given nonce.
  TZelmDigestResult Answer(const std::string& nonce) {
    TZelmDigestResult result;
    result.UserName = "anna";
    result.Realm = "Login";
    result.Nonce = nonce;
    result.Uri = "/jsonsql?m=Demo";
    result.Method = "GET";
    result.Password = "geheim";
    result.Response =
        Md5(Md5("anna:Login:geheim") + ":" + nonce + ":" + Md5("GET:/jsonsql?m=Demo"));
    return result;
  }

  // Issued ageSeconds ago; the store sees it as added long ago, so that it drops nothing.
  void AddNonce(const std::string& nonce, double ageSeconds) {
    const platform::text::TDateTime issued = platform::text::Now() - ageSeconds * OneSecond;
    module.NonceList.Add({.Nonce = nonce, .Issued = issued}, issued);
  }

  std::vector<std::string> Nonces() const { return module.NonceList.Nonces(); }

  MainLoopRunner mainLoop;
  TKestrixServer module;
};

TEST_F(NonceStoreTest, NewNonceIsALowerCaseGuidWithoutBraces) {
  std::string first = module.NewNonce();
  std::string second = module.NewNonce();
  EXPECT_TRUE(IsNonceText(first)) << first;
  EXPECT_NE(first, second);
  EXPECT_EQ(Nonces(), (std::vector<std::string>{first, second}));
}

TEST_F(NonceStoreTest, RightResponseWithFreshNonceIsValidOnce) {
  std::string nonce = module.NewNonce();
  TZelmDigestResult result = Answer(nonce);
  EXPECT_TRUE(result.IsValid());
  EXPECT_TRUE(module.NonceList.IsEmpty());
  EXPECT_TRUE(Nonces().empty());
  EXPECT_FALSE(result.IsValid());  // the same nonce a second time
}

TEST_F(NonceStoreTest, NonceYoungerThanSixMinutesCountsAndOlderIsRemoved) {
  AddNonce("young", 5 * 60 + 59);
  EXPECT_TRUE(Answer("young").IsValid());

  AddNonce("old", 6 * 60);
  EXPECT_FALSE(Answer("old").IsValid());
  EXPECT_TRUE(module.NonceList.IsEmpty());
}

TEST_F(NonceStoreTest, WrongResponseStillConsumesTheNonce) {
  AddNonce("n1", 0);
  TZelmDigestResult result = Answer("n1");
  result.Response[0] = result.Response[0] == 'a' ? 'b' : 'a';
  EXPECT_FALSE(result.IsValid());
  EXPECT_TRUE(module.NonceList.IsEmpty());
}

TEST_F(NonceStoreTest, UpperCaseResponseFails) {
  AddNonce("n1", 0);
  TZelmDigestResult result = Answer("n1");
  for (char& c : result.Response)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(result.IsValid());
}

TEST_F(NonceStoreTest, UnknownNonceRemovesEveryStaleEntryAndKeepsFreshOnes) {
  AddNonce("stale2", 700);
  AddNonce("stale1", 400);
  AddNonce("fresh1", 10);
  AddNonce("fresh2", 0);
  EXPECT_FALSE(Answer("unknown").IsValid());
  EXPECT_EQ(Nonces(), (std::vector<std::string>{"fresh1", "fresh2"}));
}

TEST_F(NonceStoreTest, IssuingANonceDropsStaleOnes) {
  AddNonce("stale", 360);
  AddNonce("fresh", 30);
  std::string issued = module.NewNonce();
  EXPECT_EQ(Nonces(), (std::vector<std::string>{"fresh", issued}));
}

TEST_F(NonceStoreTest, FullStoreDropsItsOldestNonceForANewOne) {
  for (std::size_t i = 0; i < TZelmNonceStore::MaxNonces; ++i) AddNonce(std::to_string(i), 1);
  std::string issued = module.NewNonce();

  EXPECT_EQ(module.NonceList.Count(), TZelmNonceStore::MaxNonces);
  EXPECT_FALSE(Answer("0").IsValid());
  EXPECT_TRUE(Answer("1").IsValid());
  EXPECT_TRUE(Answer(issued).IsValid());
}

}  // namespace
