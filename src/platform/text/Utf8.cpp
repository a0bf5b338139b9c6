/*
 * Validates, decodes and encodes UTF-8. SequenceLength takes the expected length from the lead
 * byte, checks the second byte against a lead-specific range and checks the remaining bytes as
 * continuations. CharacterAt builds on it: it decodes valid sequences and passes any other byte
 * through as its own value with length 1. Append turns a code point back into bytes.
 */
#include "platform/text/Utf8.h"

namespace platform::text::utf8 {

namespace {

bool IsContinuation(unsigned char byte) {
  // Continuation bytes have the bit pattern 10xxxxxx.
  return (byte & 0xC0) == 0x80;
}

// The range the second byte must fall in; it excludes overlong forms, surrogates and
// code points above U+10FFFF.
struct SecondByteRange {
  unsigned char Low, High;
};

// For example, E0 followed by 80..9F would be an overlong form, ED followed by A0..BF would be a
// surrogate, and F4 followed by 90 or higher would exceed U+10FFFF.
SecondByteRange SecondByteRangeAfter(unsigned char lead) {
  switch (lead) {
    case 0xE0:
      return {0xA0, 0xBF};
    case 0xED:
      return {0x80, 0x9F};
    case 0xF0:
      return {0x90, 0xBF};
    case 0xF4:
      return {0x80, 0x8F};
    default:
      return {0x80, 0xBF};
  }
}

std::size_t LengthFromLead(unsigned char lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 only start overlong two-byte forms, so they yield 0, as do continuation bytes and
  // F5..FF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::size_t SequenceLength(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  const std::size_t length = LengthFromLead(lead);
  if (length <= 1) return length;
  // The caller must pass at < size; a sequence cut off by the end of the text yields 0.
  if (bytes.size() - at < length) return 0;
  const auto second = static_cast<unsigned char>(bytes[at + 1]);
  const SecondByteRange range = SecondByteRangeAfter(lead);
  if (second < range.Low || second > range.High) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(static_cast<unsigned char>(bytes[at + i]))) return 0;
  }
  return length;
}

Character CharacterAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = SequenceLength(text, at);
  if (length <= 1) return {lead, 1};
  // The table is indexed by length 2..4. Example: C3 A9 gives C3&1F=3, then (3<<6)|29 = U+00E9.
  static constexpr unsigned char kLeadPayloadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t code = lead & kLeadPayloadMask[length];
  for (std::size_t i = 1; i < length; ++i) {
    code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  return {code, length};
}

void Append(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace platform::text::utf8
