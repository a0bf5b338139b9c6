// MD5 (RFC 1321) of one NUL-terminated 8-bit text, handed out as 32 lower-case
// hexadecimal characters.
#pragma once

#include <cstdint>

struct md5_context {
  std::uint32_t state[4];  // chaining words A, B, C, D
  std::uint32_t count[2];  // message length in bits, low word first
  unsigned char buffer[64];
};

void md5_init(md5_context* context);
void md5_update(md5_context* context, const unsigned char* input, std::uint32_t length);
void md5_final(unsigned char digest[16], md5_context* context);

class CMD5 {
 public:
  explicit CMD5(const char* input);
  virtual ~CMD5() = default;
  CMD5(const CMD5&) = delete;
  CMD5& operator=(const CMD5&) = delete;

  // The 32 hex digits and a NUL, valid while the object lives; null when not Valid.
  const char* GetHexDigest() const;

 private:
  bool Calculate();

  bool Valid = false;
  unsigned char Digest[16] = {};
  char HexDigest[33] = {};
  const char* Input;
};
