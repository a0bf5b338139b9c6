// The registry file as lines of text: its encoding found from the first bytes, every
// line kept with the exact bytes it had, so that a rewrite touches only the lines it
// means to change.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

enum class TextEncoding { Utf8, Utf16Le };

struct TextLine {
  std::string Text;    // UTF-8, without the line ending
  std::string Ending;  // "\r\n", "\n", or "" for a last line without one
  std::string Raw;     // the line's bytes as they stand in the file, ending included
};

class TextFile {
 public:
  explicit TextFile(std::string_view bytes);

  const std::vector<TextLine>& Lines() const { return lines_; }
  TextEncoding Encoding() const { return encoding_; }
  // The file's bytes: the byte-order mark as found, then every line's bytes.
  std::string Bytes() const;

  // Lines first..last (inclusive) become the one line `text`, with the ending the last had.
  void Replace(std::size_t first, std::size_t last, std::string_view text);
  void InsertAfter(std::size_t index, std::string_view text);
  void Append(std::string_view text);

 private:
  TextLine MakeLine(std::string_view text, std::string_view ending) const;
  void EndLine(std::size_t index);
  std::string Encode(std::string_view text) const;

  TextEncoding encoding_ = TextEncoding::Utf8;
  std::string byteOrderMark_;
  std::string lineEnding_ = "\r\n";  // what new lines end with: the file's first ending
  std::vector<TextLine> lines_;
};

// UTF-16LE code units (an odd last byte ignored) as UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes);
// UTF-8 as UTF-16LE code units; a byte that starts no valid sequence counts as Latin-1.
std::string Utf8ToUtf16Le(std::string_view text);

}  // namespace platform::registry
