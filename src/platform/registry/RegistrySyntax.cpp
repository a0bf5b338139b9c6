#include "platform/registry/RegistrySyntax.h"

#include <charconv>

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryLines.h"

namespace platform::registry {

namespace {

constexpr std::string_view kVersion5Line = "Windows Registry Editor Version 5.00";
constexpr std::string_view kRegedit4Line = "REGEDIT4";
constexpr std::string_view kLocalMachine = "HKEY_LOCAL_MACHINE";
constexpr std::string_view kBlanks = " \t\r\f\v";

// Value types by the number in "hex(n):".
constexpr unsigned kTypeString = 1;
constexpr unsigned kTypeExpandString = 2;
constexpr unsigned kTypeBinary = 3;
constexpr unsigned kTypeDword = 4;
constexpr unsigned kTypeMultiString = 7;

// The format's own words (roots, "dword:", "hex") are ASCII, and regedit takes them in any case.
char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool StartsWithAscii(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameAscii(text.substr(0, prefix.size()), prefix);
}

// Hexadecimal digits only, at most maxDigits of them.
std::optional<std::uint32_t> ParseHex(std::string_view digits, std::size_t maxDigits) {
  if (digits.empty() || digits.size() > maxDigits) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The quoted text starting at text[pos] == '"', with "\\" and "\"" unescaped; pos moves
// past the closing quote. Other backslashes stand for themselves.
std::optional<std::string> ParseQuoted(std::string_view text, std::size_t& pos) {
  std::string result;
  for (++pos; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '"') {
      ++pos;
      return result;
    }
    if (c == '\\' && pos + 1 < text.size() && (text[pos + 1] == '\\' || text[pos + 1] == '"')) {
      ++pos;
    }
    result += text[pos];
  }
  return std::nullopt;
}

std::string Quoted(std::string_view text) {
  std::string result = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') result += '\\';
    result += c;
  }
  result += '"';
  return result;
}

std::optional<std::string> ParseHexBytes(std::string_view list) {
  std::string bytes;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view item = TrimBlanks(list.substr(0, comma));
    const bool last = comma == std::string_view::npos;
    // regedit ends a continued line with a comma, so the joined list may end in one too.
    if (item.empty() && last) break;
    const std::optional<std::uint32_t> byte = ParseHex(item, 2);
    if (!byte) return std::nullopt;
    bytes += static_cast<char>(*byte);
    if (last) break;
    list.remove_prefix(comma + 1);
  }
  return bytes;
}

std::string HexBytes(std::string_view bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string list;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (!list.empty()) list += ',';
    list += kDigits[byte >> 4];
    list += kDigits[byte & 0x0F];
  }
  return list;
}

// Text stored as bytes ends at its first NUL character.
std::string TextOfBytes(std::string_view bytes, FormatVersion version) {
  if (version == FormatVersion::Regedit4) return std::string(bytes.substr(0, bytes.find('\0')));
  std::size_t end = 0;
  while (end + 1 < bytes.size() && (bytes[end] != '\0' || bytes[end + 1] != '\0')) end += 2;
  return Utf16LeToUtf8(bytes.substr(0, end));
}

ValueData HexValue(unsigned type, const std::string& bytes, FormatVersion version) {
  ValueData data;
  switch (type) {
    case kTypeString:
      data.Type = ValueType::String;
      data.Text = TextOfBytes(bytes, version);
      break;
    case kTypeExpandString:
      data.Type = ValueType::ExpandString;
      data.Text = TextOfBytes(bytes, version);
      break;
    case kTypeBinary:
      data.Type = ValueType::Binary;
      break;
    case kTypeDword:
      if (bytes.size() != 4) break;
      data.Type = ValueType::Dword;
      for (std::size_t i = 4; i-- > 0;) {
        data.Dword = (data.Dword << 8) | static_cast<unsigned char>(bytes[i]);
      }
      break;
    case kTypeMultiString:
      data.Type = ValueType::MultiString;
      break;
    default:
      break;
  }
  return data;
}

std::optional<ValueData> ParseHexData(std::string_view data, FormatVersion version) {
  data.remove_prefix(3);  // "hex"
  unsigned type = kTypeBinary;
  if (data.starts_with('(')) {
    const std::size_t close = data.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    const std::optional<std::uint32_t> number = ParseHex(TrimBlanks(data.substr(1, close - 1)), 8);
    if (!number) return std::nullopt;
    type = *number;
    data.remove_prefix(close + 1);
  }
  if (!data.starts_with(':')) return std::nullopt;
  const std::optional<std::string> bytes = ParseHexBytes(data.substr(1));
  if (!bytes) return std::nullopt;
  return HexValue(type, *bytes, version);
}

std::optional<ValueData> ParseStringData(std::string_view data) {
  std::size_t pos = 0;
  std::optional<std::string> text = ParseQuoted(data, pos);
  if (!text || !TrimBlanks(data.substr(pos)).empty()) return std::nullopt;
  ValueData value;
  value.Type = ValueType::String;
  value.Text = std::move(*text);
  return value;
}

std::optional<ValueData> ParseDwordData(std::string_view data) {
  const std::optional<std::uint32_t> number = ParseHex(TrimBlanks(data.substr(6)), 8);
  if (!number) return std::nullopt;
  ValueData value;
  value.Type = ValueType::Dword;
  value.Dword = *number;
  return value;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::optional<FormatVersion> ParseFirstLine(std::string_view line) {
  line = TrimBlanks(line);
  if (SameAscii(line, kVersion5Line)) return FormatVersion::Version5;
  if (SameAscii(line, kRegedit4Line)) return FormatVersion::Regedit4;
  return std::nullopt;
}

std::vector<std::string> SplitKeyPath(std::string_view path) {
  std::vector<std::string> names;
  while (!path.empty()) {
    const std::size_t separator = path.find('\\');
    const std::string_view name = path.substr(0, separator);
    if (!name.empty()) names.emplace_back(name);
    if (separator == std::string_view::npos) break;
    path.remove_prefix(separator + 1);
  }
  return names;
}

std::optional<KeyLine> ParseKeyLine(std::string_view line) {
  if (!line.starts_with('[')) return std::nullopt;
  KeyLine key;
  // A broken key line still ends the key before it, so its values go nowhere.
  if (line.size() < 2 || !line.ends_with(']')) return key;
  std::string_view inner = line.substr(1, line.size() - 2);
  key.Deletes = inner.starts_with('-');
  if (key.Deletes) inner.remove_prefix(1);
  const std::size_t separator = inner.find('\\');
  key.UnderLocalMachine = SameAscii(TrimBlanks(inner.substr(0, separator)), kLocalMachine);
  if (separator != std::string_view::npos) key.Path = SplitKeyPath(inner.substr(separator + 1));
  return key;
}

std::optional<ValueAssignment> ParseValueAssignment(std::string_view line) {
  ValueAssignment assignment;
  std::size_t pos = 0;
  if (line.starts_with('@')) {
    pos = 1;
  } else if (line.starts_with('"')) {
    std::optional<std::string> name = ParseQuoted(line, pos);
    if (!name) return std::nullopt;
    assignment.Name = std::move(*name);
  } else {
    return std::nullopt;
  }
  const std::string_view rest = TrimBlanks(line.substr(pos));
  if (!rest.starts_with('=')) return std::nullopt;
  assignment.Data = TrimBlanks(rest.substr(1));
  return assignment;
}

bool IsHexData(std::string_view data) {
  return StartsWithAscii(data, "hex:") || StartsWithAscii(data, "hex(");
}

bool ContinuesOnNextLine(std::string_view dataLine) {
  return TrimBlanks(dataLine).ends_with('\\');
}

std::string_view WithoutContinuation(std::string_view data) {
  data = TrimBlanks(data);
  if (data.ends_with('\\')) data.remove_suffix(1);
  return TrimBlanks(data);
}

std::optional<ValueData> ParseValueData(std::string_view data, FormatVersion version) {
  data = TrimBlanks(data);
  if (data == "-") {
    ValueData deletion;
    deletion.Deletes = true;
    return deletion;
  }
  if (data.starts_with('"')) return ParseStringData(data);
  if (StartsWithAscii(data, "dword:")) return ParseDwordData(data);
  if (IsHexData(data)) return ParseHexData(data, version);
  return std::nullopt;
}

std::string FormatTextValueLine(std::string_view name, std::string_view value,
                                FormatVersion version) {
  // A name has no other form than the quoted one, which a line break would cut.
  if (name.find_first_of("\r\n") != std::string_view::npos) {
    throw RegistryError("Ein Wertname darf keinen Zeilenumbruch enthalten");
  }
  std::string line = name.empty() ? "@=" : Quoted(name) + "=";
  // A quoted text cannot hold a line break (nor a NUL), so such text goes as hex(1) bytes.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos) {
    return line + Quoted(value);
  }
  std::string bytes =
      version == FormatVersion::Version5 ? Utf8ToUtf16Le(value) : std::string(value);
  bytes.append(version == FormatVersion::Version5 ? 2 : 1, '\0');
  return line + "hex(1):" + HexBytes(bytes);
}

}  // namespace platform::registry
