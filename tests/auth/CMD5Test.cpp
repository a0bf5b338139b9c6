#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "auth/CMD5.h"

namespace {

struct DigestCase {
  std::string Input;
  std::string Expected;
};

std::string HexOf(const std::string& input) {
  const CMD5 md5(input.c_str());
  return md5.GetHexDigest();
}

TEST(CMD5, MatchesTheTestSuiteOfRfc1321) {
  const std::vector<DigestCase> cases = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const DigestCase& c : cases) EXPECT_EQ(HexOf(c.Input), c.Expected) << c.Input;
}

TEST(CMD5, LengthsAroundTheBlockBoundaryPadCorrectly) {
  // 55 bytes leave room for the length in the same block, 56 and more need another one.
  const std::vector<DigestCase> cases = {
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const DigestCase& c : cases) EXPECT_EQ(HexOf(c.Input), c.Expected) << c.Input.size();
}

TEST(CMD5, HashesBytesAbove127AsTheyAre) {
  const std::vector<DigestCase> cases = {
      {"\xE4", "c15bcc5577f9fade4b4a3256190a59b0"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       "49c5f675b49037b6044b803ac9d1a6d7"},
      {"Gr\xFC\xDF"
       "e",
       "2c987648c54e9054bf8c8c916b17d5c0"},
  };
  for (const DigestCase& c : cases) EXPECT_EQ(HexOf(c.Input), c.Expected);
}

TEST(CMD5, TheTextEndsAtItsFirstNul) {
  const char withNul[] = "abc\0def";
  const CMD5 md5(withNul);
  EXPECT_STREQ(md5.GetHexDigest(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(CMD5, HexDigestIsThirtyTwoLowerCaseDigitsInsideTheObject) {
  for (const char* input : {"", "abc", "\xFF\xFE", "The quick brown fox"}) {
    const CMD5 md5(input);
    const char* hex = md5.GetHexDigest();
    ASSERT_NE(hex, nullptr);
    EXPECT_EQ(std::strlen(hex), 32u);
    EXPECT_TRUE(std::all_of(hex, hex + 32, [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    })) << hex;
    EXPECT_EQ(md5.GetHexDigest(), hex);
  }
}

std::string HexOfDigest(const unsigned char digest[16]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (int i = 0; i < 16; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0x0F];
  }
  return hex;
}

TEST(MD5Core, UpdatesInPiecesGiveTheSameDigestAsOneUpdate) {
  const std::string message(200, 'x');
  const std::string whole = HexOf(message);
  // Piece sizes that land on, before and across the 64-byte buffer boundary.
  for (std::size_t piece : {1u, 7u, 55u, 63u, 64u, 65u, 129u}) {
    md5_context context;
    md5_init(&context);
    for (std::size_t at = 0; at < message.size(); at += piece) {
      const std::size_t length = std::min(piece, message.size() - at);
      md5_update(&context, reinterpret_cast<const unsigned char*>(message.data() + at),
                 static_cast<std::uint32_t>(length));
    }
    unsigned char digest[16];
    md5_final(digest, &context);
    EXPECT_EQ(HexOfDigest(digest), whole) << "pieces of " << piece;
  }
}

TEST(MD5Core, FinalWipesTheContext) {
  md5_context context;
  md5_init(&context);
  const unsigned char secret[] = "Mufasa:testrealm@host.com:CircleOfLife";
  md5_update(&context, secret, sizeof secret - 1);
  unsigned char digest[16];
  md5_final(digest, &context);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&context);
  EXPECT_TRUE(std::all_of(bytes, bytes + sizeof context, [](unsigned char b) { return b == 0; }));
}

}  // namespace
