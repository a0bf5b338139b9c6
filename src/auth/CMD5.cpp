#include "auth/CMD5.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// floor(2^32 * |sin(i + 1)|) for the 64 steps.
constexpr std::uint32_t kSineTable[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left rotation of each of the four steps of a round, per round.
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The message ends with one bit and as many zero bits as reach 448 modulo 512.
constexpr unsigned char kPadding[64] = {0x80};

constexpr std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return (x & y) | (~x & z);
}
constexpr std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return (x & z) | (y & ~z);
}
constexpr std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return x ^ y ^ z;
}
constexpr std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return y ^ (x | ~z);
}

// The round function of a step and the word of the block it takes.
struct StepInput {
  std::uint32_t Mixed;
  int WordIndex;
};

StepInput RoundFunction(int step, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  switch (step / 16) {
    case 0:
      return {F(b, c, d), step};
    case 1:
      return {G(b, c, d), (5 * step + 1) % 16};
    case 2:
      return {H(b, c, d), (3 * step + 5) % 16};
    default:
      return {I(b, c, d), (7 * step) % 16};
  }
}

void md5_copy(unsigned char* output, const unsigned char* input, std::uint32_t length) {
  std::memcpy(output, input, length);
}

// Writes through a volatile pointer, so that wiping a context the caller no longer reads
// is not optimised away.
void md5_fill(unsigned char* output, unsigned char value, std::uint32_t length) {
  volatile unsigned char* target = output;
  for (std::uint32_t i = 0; i < length; ++i) target[i] = value;
}

// Words into little-endian bytes; length counts bytes and is a multiple of 4.
void md5_encode(unsigned char* output, const std::uint32_t* input, std::uint32_t length) {
  for (std::uint32_t i = 0, j = 0; j < length; ++i, j += 4) {
    output[j] = static_cast<unsigned char>(input[i] & 0xff);
    output[j + 1] = static_cast<unsigned char>((input[i] >> 8) & 0xff);
    output[j + 2] = static_cast<unsigned char>((input[i] >> 16) & 0xff);
    output[j + 3] = static_cast<unsigned char>((input[i] >> 24) & 0xff);
  }
}

// Little-endian bytes into words; length counts bytes and is a multiple of 4.
void md5_decode(std::uint32_t* output, const unsigned char* input, std::uint32_t length) {
  for (std::uint32_t i = 0, j = 0; j < length; ++i, j += 4) {
    output[i] = static_cast<std::uint32_t>(input[j]) |
                (static_cast<std::uint32_t>(input[j + 1]) << 8) |
                (static_cast<std::uint32_t>(input[j + 2]) << 16) |
                (static_cast<std::uint32_t>(input[j + 3]) << 24);
  }
}

void md5_transform(std::uint32_t state[4], const unsigned char block[64]) {
  std::uint32_t x[16];
  md5_decode(x, block, 64);

  std::uint32_t a = state[0];
  std::uint32_t b = state[1];
  std::uint32_t c = state[2];
  std::uint32_t d = state[3];
  for (int step = 0; step < 64; ++step) {
    const StepInput input = RoundFunction(step, b, c, d);
    const std::uint32_t sum = a + input.Mixed + x[input.WordIndex] + kSineTable[step];
    a = d;
    d = c;
    c = b;
    b += std::rotl(sum, kShifts[step / 16][step % 4]);
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;

  md5_fill(reinterpret_cast<unsigned char*>(x), 0, sizeof x);
}

}  // namespace

void md5_init(md5_context* context) {
  context->count[0] = 0;
  context->count[1] = 0;
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
}

void md5_update(md5_context* context, const unsigned char* input, std::uint32_t length) {
  const std::uint32_t index = (context->count[0] >> 3) & 0x3F;

  // The bit count is 64 bits wide in two words; carry into the high word.
  const std::uint32_t lowBits = length << 3;
  context->count[0] += lowBits;
  if (context->count[0] < lowBits) ++context->count[1];
  context->count[1] += length >> 29;

  const std::uint32_t spaceInBuffer = 64 - index;
  std::uint32_t taken = 0;
  if (length >= spaceInBuffer) {
    md5_copy(&context->buffer[index], input, spaceInBuffer);
    md5_transform(context->state, context->buffer);
    for (taken = spaceInBuffer; taken + 63 < length; taken += 64) {
      md5_transform(context->state, &input[taken]);
    }
    md5_copy(context->buffer, &input[taken], length - taken);
    return;
  }
  md5_copy(&context->buffer[index], input, length);
}

void md5_final(unsigned char digest[16], md5_context* context) {
  unsigned char bits[8];
  md5_encode(bits, context->count, 8);

  const std::uint32_t index = (context->count[0] >> 3) & 0x3F;
  const std::uint32_t padLength = index < 56 ? 56 - index : 120 - index;
  md5_update(context, kPadding, padLength);
  md5_update(context, bits, 8);

  md5_encode(digest, context->state, 16);
  md5_fill(reinterpret_cast<unsigned char*>(context), 0, sizeof *context);
}

CMD5::CMD5(const char* input) : Input(input) {
  HexDigest[32] = '\0';
  Valid = Calculate();
}

const char* CMD5::GetHexDigest() const {
  return Valid ? HexDigest : nullptr;
}

bool CMD5::Calculate() {
  md5_context context;
  md5_init(&context);
  const auto* bytes = reinterpret_cast<const unsigned char*>(Input);
  // The length parameter is 32 bits wide; a longer text goes in pieces.
  for (std::size_t left = std::strlen(Input); left > 0;) {
    const auto piece = static_cast<std::uint32_t>(
        std::min<std::size_t>(left, std::numeric_limits<std::uint32_t>::max()));
    md5_update(&context, bytes, piece);
    bytes += piece;
    left -= piece;
  }
  md5_final(Digest, &context);
  for (int i = 0; i < 16; ++i) std::snprintf(&HexDigest[2 * i], 3, "%02x", Digest[i]);
  return true;
}
