#include <locale.h>
#include <clocale>
#include <cwctype>
#include <stdexcept>

#include "platform/text/Text.h"
#include "platform/text/Utf8.h"

namespace platform::text {

namespace {

// The C.UTF-8 character rules, independent of whatever locale the process runs under.
class CaseLocale {
 public:
  CaseLocale() : handle_(newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
    if (handle_ == nullptr) throw std::runtime_error("C.UTF-8 locale is not available");
  }
  ~CaseLocale() { freelocale(handle_); }
  CaseLocale(const CaseLocale&) = delete;
  CaseLocale& operator=(const CaseLocale&) = delete;

  char32_t Lower(char32_t code) const {
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(code), handle_));
  }
  char32_t Upper(char32_t code) const {
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(code), handle_));
  }

 private:
  locale_t handle_;
};

const CaseLocale& Rules() {
  static const CaseLocale rules;
  return rules;
}

bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

bool IsAscii(char c) {
  return static_cast<unsigned char>(c) < 0x80;
}

// The C.UTF-8 rules map ASCII letters to ASCII letters and leave every other ASCII
// character alone, so that names and keywords need no trip through the locale.
char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Maps every valid sequence through `map` (ASCII through `mapAscii`); bytes that form no
// sequence stay as they are.
template <typename AsciiMap, typename Map>
std::string MapCharacters(std::string_view text, AsciiMap mapAscii, Map map) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (IsAscii(text[at])) {
      out += mapAscii(text[at++]);
      continue;
    }
    const std::size_t length = utf8::SequenceLength(text, at);
    if (length == 0) {
      out += text[at++];
      continue;
    }
    utf8::Append(out, map(utf8::CharacterAt(text, at).Code));
    at += length;
  }
  return out;
}

// Windows orders names by their UTF-16 code units, in which characters beyond U+FFFF
// (surrogate pairs) come before U+E000..U+FFFF.
std::uint32_t Utf16Order(char32_t code) {
  if (code < 0xD800) return code;
  if (code >= 0x10000) return 0xD800 + (code - 0x10000);
  return code + 0x100000;
}

std::uint32_t CaselessKey(char32_t code) {
  return Utf16Order(Rules().Upper(code));
}

// The character at `at` and its caseless key; ASCII without a trip through the locale.
struct CaselessCharacter {
  std::uint32_t Key;
  std::size_t Length;
};

CaselessCharacter CaselessAt(std::string_view text, std::size_t at) {
  if (IsAscii(text[at])) return {static_cast<unsigned char>(AsciiUpper(text[at])), 1};
  const utf8::Character character = utf8::CharacterAt(text, at);
  return {CaselessKey(character.Code), character.Length};
}

}  // namespace

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string result;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result += separator;
    result += parts[i];
  }
  return result;
}

std::string WithoutCharacters(std::string_view text, std::string_view removed) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    if (removed.find(c) == std::string_view::npos) result += c;
  }
  return result;
}

std::string_view TrimmedView(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsBlankOrControl(text[first])) ++first;
  while (last > first && IsBlankOrControl(text[last - 1])) --last;
  return text.substr(first, last - first);
}

void TextWithRoom::Prepend(std::string_view front) {
  if (front.size() <= Start) {
    Start -= front.size();
    Buffer.replace(Start, front.size(), front);
  } else {
    Buffer.replace(0, Start, front);
    Start = 0;
  }
}

std::string Trim(std::string_view text) {
  return std::string(TrimmedView(text));
}

std::string LowerCase(std::string_view text) {
  return MapCharacters(text, AsciiLower, [](char32_t code) { return Rules().Lower(code); });
}

std::string UpperCase(std::string_view text) {
  return MapCharacters(text, AsciiUpper, [](char32_t code) { return Rules().Upper(code); });
}

int CompareText(std::string_view a, std::string_view b) {
  std::size_t atA = 0;
  std::size_t atB = 0;
  while (atA < a.size() && atB < b.size()) {
    const CaselessCharacter charA = CaselessAt(a, atA);
    const CaselessCharacter charB = CaselessAt(b, atB);
    if (charA.Key != charB.Key) return charA.Key < charB.Key ? -1 : 1;
    atA += charA.Length;
    atB += charB.Length;
  }
  if (atA < a.size()) return 1;
  if (atB < b.size()) return -1;
  return 0;
}

bool SameText(std::string_view a, std::string_view b) {
  return CompareText(a, b) == 0;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool StartsWithText(std::string_view text, std::string_view prefix) {
  std::size_t atText = 0;
  for (std::size_t atPrefix = 0; atPrefix < prefix.size();) {
    if (atText >= text.size()) return false;
    const CaselessCharacter charText = CaselessAt(text, atText);
    const CaselessCharacter charPrefix = CaselessAt(prefix, atPrefix);
    if (charText.Key != charPrefix.Key) return false;
    atText += charText.Length;
    atPrefix += charPrefix.Length;
  }
  return true;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t found = text.find(from); found != std::string_view::npos;
       found = text.find(from, at)) {
    out.append(text.substr(at, found - at));
    out.append(to);
    at = found + from.size();
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace platform::text
