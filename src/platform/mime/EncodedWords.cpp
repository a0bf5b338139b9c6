#include "platform/mime/EncodedWords.h"

#include <optional>
#include <string>

#include "platform/text/Text.h"

namespace platform::mime::encoded_words {

namespace {

constexpr std::string_view kWordStart = "=?";
constexpr std::string_view kWordEnd = "?=";

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool HasWhiteSpace(std::string_view text) {
  for (char c : text) {
    if (IsWhiteSpace(c)) return true;
  }
  return false;
}

std::optional<unsigned> HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return std::nullopt;
}

std::optional<unsigned> Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0' + 52);
  if (c == '+') return 62u;
  if (c == '/') return 63u;
  return std::nullopt;
}

// Padding may be missing, as some senders leave it out; a stray character is refused.
std::optional<std::string> DecodeBase64(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  if (text.size() % 4 == 1) return std::nullopt;
  std::string bytes;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    const std::optional<unsigned> digit = Base64Digit(c);
    if (!digit) return std::nullopt;
    buffer = (buffer << 6) | *digit;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return bytes;
}

std::optional<std::string> DecodeQ(std::string_view text) {
  std::string bytes;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '_') {
      bytes += ' ';
    } else if (text[at] == '=') {
      if (at + 2 >= text.size()) return std::nullopt;
      const std::optional<unsigned> high = HexDigit(text[at + 1]);
      const std::optional<unsigned> low = HexDigit(text[at + 2]);
      if (!high || !low) return std::nullopt;
      bytes += static_cast<char>(*high * 16 + *low);
      at += 2;
    } else {
      bytes += text[at];
    }
  }
  return bytes;
}

// An encoded word's charset and decoded bytes.
struct Word {
  std::string_view Charset;
  std::string Bytes;
};

// The encoded word that begins at `at` (with "=?"), and where it ends; empty when the
// text there is no well-formed word.
std::optional<Word> ReadWord(std::string_view text, std::size_t at, std::size_t& end) {
  const std::size_t charsetAt = at + kWordStart.size();
  const std::size_t charsetEnd = text.find('?', charsetAt);
  if (charsetEnd == std::string_view::npos || charsetEnd == charsetAt) return std::nullopt;
  const std::size_t encodedAt = charsetEnd + 3;
  if (encodedAt > text.size() || text[charsetEnd + 2] != '?') return std::nullopt;
  // Encoded text holds no "?", so the word ends at the next one; a search for "?=" through
  // the rest of the text would make a long name of broken words cost quadratic time.
  const std::size_t encodedEnd = text.find('?', encodedAt);
  if (encodedEnd == std::string_view::npos || encodedEnd + 1 >= text.size() ||
      text[encodedEnd + 1] != '=') {
    return std::nullopt;
  }
  std::string_view charset = text.substr(charsetAt, charsetEnd - charsetAt);
  const std::string_view encoded = text.substr(encodedAt, encodedEnd - encodedAt);
  if (HasWhiteSpace(charset) || HasWhiteSpace(encoded)) return std::nullopt;
  std::optional<std::string> bytes;
  switch (text[charsetEnd + 1]) {
    case 'B':
    case 'b':
      bytes = DecodeBase64(encoded);
      break;
    case 'Q':
    case 'q':
      bytes = DecodeQ(encoded);
      break;
    default:
      return std::nullopt;
  }
  if (!bytes) return std::nullopt;
  // RFC 2231 lets a language follow the charset ("utf-8*de"); it does not change the bytes.
  charset = charset.substr(0, charset.find('*'));
  end = encodedEnd + kWordEnd.size();
  return Word{charset, std::move(*bytes)};
}

bool IsAllWhiteSpace(std::string_view text) {
  for (char c : text) {
    if (!IsWhiteSpace(c)) return false;
  }
  return true;
}

}  // namespace

// One pass over the text, writing as it goes: the words are not collected first, so a
// text of many small words costs no more than its decoded text.
std::string Decode(std::string_view text) {
  std::string out;
  // Neighbouring words of one charset are converted together, since senders split a
  // multi-byte character across two words although RFC 2047 forbids it.
  std::string pendingBytes;
  std::string_view pendingCharset;
  const auto flush = [&] {
    if (pendingBytes.empty()) return;
    out += text::BytesToText(pendingBytes, pendingCharset);
    pendingBytes.clear();
  };
  const auto writeLiteral = [&](std::string_view literal) {
    if (literal.empty()) return;
    flush();
    out += literal;
  };
  std::size_t literalAt = 0;
  bool afterWord = false;
  for (std::size_t at = text.find(kWordStart); at != std::string_view::npos;) {
    std::size_t end = 0;
    std::optional<Word> word = ReadWord(text, at, end);
    if (!word) {
      at = text.find(kWordStart, at + 1);
      continue;
    }
    const std::string_view literal = text.substr(literalAt, at - literalAt);
    if (!afterWord || !IsAllWhiteSpace(literal)) writeLiteral(literal);
    if (!text::SameText(word->Charset, pendingCharset)) flush();
    pendingCharset = word->Charset;
    pendingBytes += word->Bytes;
    afterWord = true;
    literalAt = end;
    at = text.find(kWordStart, end);
  }
  writeLiteral(text.substr(literalAt));
  flush();
  return out;
}

}  // namespace platform::mime::encoded_words
