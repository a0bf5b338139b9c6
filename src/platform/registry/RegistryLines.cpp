#include "platform/registry/RegistryLines.h"

#include <cstdint>

#include "platform/text/Text.h"

namespace platform::registry {

namespace {

constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr char32_t kReplacementCharacter = 0xFFFD;

unsigned char ByteAt(std::string_view bytes, std::size_t index) {
  return static_cast<unsigned char>(bytes[index]);
}

char16_t UnitAt(std::string_view bytes, std::size_t index) {
  return static_cast<char16_t>(ByteAt(bytes, index) | (ByteAt(bytes, index + 1) << 8));
}

bool IsHighSurrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

void AppendUtf16Le(std::string& out, char32_t c) {
  auto appendUnit = [&out](char32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>((unit >> 8) & 0xFF);
  };
  if (c < 0x10000) {
    appendUnit(c);
  } else {
    c -= 0x10000;
    appendUnit(0xD800 + (c >> 10));
    appendUnit(0xDC00 + (c & 0x3FF));
  }
}

struct SequenceStart {
  std::size_t Length;  // 0 when the byte starts no sequence of two or more bytes
  char32_t Bits;
  char32_t Minimum;  // the smallest code point the length may carry (no overlong forms)
};

SequenceStart ReadLeadByte(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, lead & 0x1Fu, 0x80};
  if (lead >= 0xE0 && lead <= 0xEF) return {3, lead & 0x0Fu, 0x800};
  if (lead >= 0xF0 && lead <= 0xF4) return {4, lead & 0x07u, 0x10000};
  return {0, 0, 0};
}

// The code point of the UTF-8 sequence at `pos`, which moves past it. A byte that
// starts no valid sequence is taken as one Latin-1 character, so no byte is lost.
char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  const unsigned char lead = ByteAt(text, pos);
  const SequenceStart start = ReadLeadByte(lead);
  char32_t c = start.Bits;
  bool valid = start.Length != 0 && pos + start.Length <= text.size();
  for (std::size_t i = 1; valid && i < start.Length; ++i) {
    const unsigned char next = ByteAt(text, pos + i);
    valid = (next & 0xC0) == 0x80;
    c = (c << 6) | (next & 0x3F);
  }
  valid = valid && c >= start.Minimum && c <= 0x10FFFF && !IsHighSurrogate(c) && !IsLowSurrogate(c);
  pos += valid ? start.Length : 1;
  return valid ? c : lead;
}

TextEncoding DetectEncoding(std::string_view bytes) {
  if (bytes.starts_with(kUtf16LeMark)) return TextEncoding::Utf16Le;
  // A file saved as UTF-16 without a mark still shows its first ASCII letter this way.
  if (bytes.size() >= 2 && bytes[0] != '\0' && bytes[1] == '\0') return TextEncoding::Utf16Le;
  return TextEncoding::Utf8;
}

// Splits the text after the byte-order mark at every LF code unit.
std::vector<TextLine> SplitUtf16Le(std::string_view bytes) {
  std::vector<TextLine> lines;
  std::size_t start = 0;
  for (std::size_t pos = 0; pos + 1 < bytes.size(); pos += 2) {
    if (UnitAt(bytes, pos) != u'\n') continue;
    std::size_t textEnd = pos;
    std::string ending = "\n";
    if (textEnd >= start + 2 && UnitAt(bytes, textEnd - 2) == u'\r') {
      textEnd -= 2;
      ending = "\r\n";
    }
    lines.push_back({Utf16LeToUtf8(bytes.substr(start, textEnd - start)), ending,
                     std::string(bytes.substr(start, pos + 2 - start))});
    start = pos + 2;
  }
  if (start < bytes.size()) {
    const std::string_view rest = bytes.substr(start);
    lines.push_back({Utf16LeToUtf8(rest), "", std::string(rest)});
  }
  return lines;
}

std::vector<TextLine> SplitUtf8(std::string_view bytes) {
  std::vector<TextLine> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t lf = bytes.find('\n', start);
    if (lf == std::string_view::npos) {
      const std::string_view rest = bytes.substr(start);
      lines.push_back({std::string(rest), "", std::string(rest)});
      break;
    }
    std::size_t textEnd = lf;
    std::string ending = "\n";
    if (textEnd > start && bytes[textEnd - 1] == '\r') {
      --textEnd;
      ending = "\r\n";
    }
    lines.push_back({std::string(bytes.substr(start, textEnd - start)), ending,
                     std::string(bytes.substr(start, lf + 1 - start))});
    start = lf + 1;
  }
  return lines;
}

}  // namespace

TextFile::TextFile(std::string_view bytes) : encoding_(DetectEncoding(bytes)) {
  const std::string_view mark = encoding_ == TextEncoding::Utf16Le ? kUtf16LeMark : kUtf8Mark;
  if (bytes.starts_with(mark)) {
    byteOrderMark_ = mark;
    bytes.remove_prefix(mark.size());
  }
  lines_ = encoding_ == TextEncoding::Utf16Le ? SplitUtf16Le(bytes) : SplitUtf8(bytes);
  for (const TextLine& line : lines_) {
    if (!line.Ending.empty()) {
      lineEnding_ = line.Ending;
      break;
    }
  }
}

std::string TextFile::Bytes() const {
  std::string bytes = byteOrderMark_;
  for (const TextLine& line : lines_) bytes += line.Raw;
  return bytes;
}

void TextFile::Replace(std::size_t first, std::size_t last, std::string_view text) {
  TextLine replacement = MakeLine(text, lines_[last].Ending);
  lines_.erase(lines_.begin() + first + 1, lines_.begin() + last + 1);
  lines_[first] = std::move(replacement);
}

void TextFile::InsertAfter(std::size_t index, std::string_view text) {
  EndLine(index);
  lines_.insert(lines_.begin() + index + 1, MakeLine(text, lineEnding_));
}

void TextFile::Append(std::string_view text) {
  if (!lines_.empty()) EndLine(lines_.size() - 1);
  lines_.push_back(MakeLine(text, lineEnding_));
}

TextLine TextFile::MakeLine(std::string_view text, std::string_view ending) const {
  std::string raw = Encode(text);
  raw += Encode(ending);
  return {std::string(text), std::string(ending), std::move(raw)};
}

// A line that is to get a successor needs an ending, as the file's last line may lack one.
void TextFile::EndLine(std::size_t index) {
  TextLine& line = lines_[index];
  if (!line.Ending.empty()) return;
  // A UTF-16 file of odd length ends in half a code unit, which reading passed over; kept,
  // it would shift every byte written after it by one.
  if (encoding_ == TextEncoding::Utf16Le && line.Raw.size() % 2 != 0) line.Raw.pop_back();
  line.Ending = lineEnding_;
  line.Raw += Encode(lineEnding_);
}

std::string TextFile::Encode(std::string_view text) const {
  return encoding_ == TextEncoding::Utf16Le ? Utf8ToUtf16Le(text) : std::string(text);
}

std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string out;
  for (std::size_t pos = 0; pos + 1 < bytes.size(); pos += 2) {
    const char32_t unit = UnitAt(bytes, pos);
    if (IsHighSurrogate(unit) && pos + 3 < bytes.size() && IsLowSurrogate(UnitAt(bytes, pos + 2))) {
      const char32_t low = UnitAt(bytes, pos + 2);
      text::AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      pos += 2;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      text::AppendUtf8(out, kReplacementCharacter);
    } else {
      text::AppendUtf8(out, unit);
    }
  }
  return out;
}

std::string Utf8ToUtf16Le(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) AppendUtf16Le(out, NextCodePoint(text, pos));
  return out;
}

}  // namespace platform::registry
