#include <iconv.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/text/Text.h"
#include "platform/text/Utf8.h"

namespace platform::text {

namespace {

enum class KnownCharset { Utf8, Latin1, Other };

KnownCharset Classify(std::string_view charset) {
  if (SameText(charset, "utf-8") || SameText(charset, "utf8")) return KnownCharset::Utf8;
  if (SameText(charset, "iso-8859-1") || SameText(charset, "latin1") ||
      SameText(charset, "iso8859-1") || SameText(charset, "latin-1")) {
    return KnownCharset::Latin1;
  }
  return KnownCharset::Other;
}

// One iconv conversion state. What a charset cannot take, or input that is not valid in
// the source charset, is replaced by "?" and skipped, so a conversion always completes.
class Converter {
 public:
  // Empty when iconv does not know one of the charsets.
  static std::optional<Converter> Open(std::string_view to, std::string_view from) {
    // iconv would take an empty name for the locale's charset.
    if (to.empty() || from.empty()) return std::nullopt;
    iconv_t handle = iconv_open(std::string(to).c_str(), std::string(from).c_str());
    if (handle == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    return Converter(handle);
  }

  Converter(Converter&& other) noexcept : handle_(other.handle_) {
    other.handle_ = reinterpret_cast<iconv_t>(-1);
  }
  Converter& operator=(Converter&&) = delete;
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() {
    if (handle_ != reinterpret_cast<iconv_t>(-1)) iconv_close(handle_);
  }

  // `skipInvalid` tells how many input bytes to pass over at a place iconv refuses.
  template <typename SkipLength>
  std::string Convert(std::string_view input, SkipLength skipInvalid) {
    std::string out;
    for (std::size_t at = 0; at < input.size();) {
      const FeedResult fed = Feed(input.substr(at), out);
      at += fed.Taken;
      if (fed.Refused) {
        Feed("?", out);
        at += skipInvalid(input, at);
      }
    }
    Flush(out);
    return out;
  }

 private:
  explicit Converter(iconv_t handle) : handle_(handle) {}

  struct FeedResult {
    std::size_t Taken;  // input bytes converted
    bool Refused;       // iconv stopped at a byte it cannot convert
  };

  FeedResult Feed(std::string_view input, std::string& out) {
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    while (inLeft > 0) {
      char buffer[4096];
      char* outAt = buffer;
      std::size_t outLeft = sizeof buffer;
      const std::size_t result = iconv(handle_, &in, &inLeft, &outAt, &outLeft);
      out.append(buffer, static_cast<std::size_t>(outAt - buffer));
      if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
        return {input.size() - inLeft, true};
      }
    }
    return {input.size(), false};
  }

  // Writes what a stateful charset needs to return to its initial state.
  void Flush(std::string& out) {
    char buffer[64];
    char* outAt = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(handle_, nullptr, nullptr, &outAt, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outAt - buffer));
  }

  iconv_t handle_;
};

std::size_t OneByte(std::string_view, std::size_t) {
  return 1;
}

std::size_t OneCharacter(std::string_view text, std::size_t at) {
  return utf8::CharacterAt(text, at).Length;
}

constexpr char32_t kReplacementCharacter = 0xFFFD;

// How many bytes from `at` on are ASCII; eight at a time, as most text is nothing else.
std::size_t AsciiRunLength(std::string_view bytes, std::size_t at) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  std::size_t end = at;
  for (std::uint64_t word; bytes.size() - end >= sizeof word; end += sizeof word) {
    std::memcpy(&word, bytes.data() + end, sizeof word);
    if (word & kHighBits) break;
  }
  while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80) ++end;
  return end - at;
}

// Valid UTF-8 sequences copied as they are; every other byte becomes the character that
// `standIn` gives for it.
template <typename StandIn>
std::string ReadUtf8(std::string_view bytes, StandIn standIn) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    if (const std::size_t ascii = AsciiRunLength(bytes, at); ascii > 0) {
      out.append(bytes.substr(at, ascii));
      at += ascii;
      continue;
    }
    const std::size_t length = utf8::SequenceLength(bytes, at);
    if (length == 0) {
      utf8::Append(out, standIn(static_cast<unsigned char>(bytes[at])));
      ++at;
    } else {
      out.append(bytes.substr(at, length));
      at += length;
    }
  }
  return out;
}

}  // namespace

std::string BytesToTextAuto(std::string_view bytes) {
  return ReadUtf8(bytes, [](unsigned char byte) { return static_cast<char32_t>(byte); });
}

std::string BytesToTextReplacingInvalid(std::string_view bytes) {
  return ReadUtf8(bytes, [](unsigned char) { return kReplacementCharacter; });
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char byte : bytes) utf8::Append(out, static_cast<unsigned char>(byte));
  return out;
}

void AppendUtf8(std::string& text, char32_t code) {
  utf8::Append(text, code);
}

std::string Utf8ToLatin1(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const utf8::Character character = utf8::CharacterAt(text, at);
    out += character.Code <= 0xFF ? static_cast<char>(character.Code) : '?';
    at += character.Length;
  }
  return out;
}

std::string BytesToText(std::string_view bytes, std::string_view charset) {
  switch (Classify(charset)) {
    case KnownCharset::Utf8:
      return BytesToTextAuto(bytes);
    case KnownCharset::Latin1:
      return Latin1ToUtf8(bytes);
    case KnownCharset::Other:
      break;
  }
  std::optional<Converter> converter = Converter::Open("UTF-8", charset);
  if (!converter) return BytesToTextAuto(bytes);
  return converter->Convert(bytes, OneByte);
}

std::string TextToBytes(std::string_view text, std::string_view charset) {
  switch (Classify(charset)) {
    case KnownCharset::Utf8:
      return std::string(text);
    case KnownCharset::Latin1:
      return Utf8ToLatin1(text);
    case KnownCharset::Other:
      break;
  }
  std::optional<Converter> converter = Converter::Open(charset, "UTF-8");
  if (!converter) return std::string(text);
  return converter->Convert(text, OneCharacter);
}

}  // namespace platform::text
