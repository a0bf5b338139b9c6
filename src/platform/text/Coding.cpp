#include <uuid/uuid.h>

#include "platform/text/Text.h"

namespace platform::text {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of the escape "%XY" at `at`, or -1 when no two hex digits follow the "%".
int EscapedByteAt(std::string_view text, std::size_t at) {
  if (text.size() - at < 3) return -1;
  const int high = HexValue(text[at + 1]);
  const int low = HexValue(text[at + 2]);
  if (high < 0 || low < 0) return -1;
  return high * 16 + low;
}

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string PercentDecode(std::string_view text, bool plusIsBlank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '%') {
      const int byte = EscapedByteAt(text, at);
      if (byte >= 0) {
        out += static_cast<char>(byte);
        at += 2;
        continue;
      }
    }
    out += (c == '+' && plusIsBlank) ? ' ' : c;
  }
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  AppendBase64(out, bytes);
  return out;
}

// Written through a pointer into room made at once: appending character by character costs
// more than the encoding itself.
void AppendBase64(std::string& target, std::string_view bytes) {
  const std::size_t start = target.size();
  target.resize(start + (bytes.size() + 2) / 3 * 4);
  char* out = target.data() + start;
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  std::size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    const std::uint32_t group = byte(at) << 16 | byte(at + 1) << 8 | byte(at + 2);
    *out++ = kBase64Alphabet[group >> 18 & 0x3F];
    *out++ = kBase64Alphabet[group >> 12 & 0x3F];
    *out++ = kBase64Alphabet[group >> 6 & 0x3F];
    *out++ = kBase64Alphabet[group & 0x3F];
  }
  const std::size_t rest = bytes.size() - at;
  if (rest == 0) return;
  std::uint32_t group = byte(at) << 16;
  if (rest == 2) group |= byte(at + 1) << 8;
  *out++ = kBase64Alphabet[group >> 18 & 0x3F];
  *out++ = kBase64Alphabet[group >> 12 & 0x3F];
  *out++ = rest == 2 ? kBase64Alphabet[group >> 6 & 0x3F] : '=';
  *out = '=';
}

std::string NewGuidText() {
  uuid_t guid;
  uuid_generate(guid);
  char text[37];
  uuid_unparse_upper(guid, text);
  std::string braced;
  braced.reserve(sizeof text + 1);
  braced += '{';
  braced += text;
  braced += '}';
  return braced;
}

std::string HexText(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

void AppendJsonQuoted(std::string& target, std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  target += '"';
  std::size_t plain = 0;  // start of the run of characters that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    target.append(text, plain, i - plain);
    plain = i + 1;
    if (c == '"' || c == '\\') {
      target += '\\';
      target += static_cast<char>(c);
    } else {
      const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      target.append(escape, sizeof escape);
    }
  }
  target.append(text, plain, text.size() - plain);
  target += '"';
}

std::string JsonQuote(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 2);
  AppendJsonQuoted(result, text);
  return result;
}

}  // namespace platform::text
