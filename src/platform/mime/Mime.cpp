#include "platform/mime/Mime.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/mime/EncodedWords.h"

namespace platform::mime {

namespace {

// What a file name may not hold on the file systems the uploads end up on.
constexpr std::string_view kReplacedInFileNames = "\\/:*?\"<>|";
constexpr std::string_view kPathSeparators = "\\/";

// What a header block keeps of its lines; lines beyond it are read and passed over.
constexpr std::size_t kMaxKeptHeaderBytes = 64 * 1024;

// Anything but blanks and control characters; bytes above 127 are letters of some kind.
bool IsText(char c) {
  return static_cast<unsigned char>(c) > 0x20;
}

bool IsBlankOrTab(char c) {
  return c == ' ' || c == '\t';
}

std::string_view WithoutLeadingBlanks(std::string_view text) {
  while (!text.empty() && IsBlankOrTab(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view WithoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && IsBlankOrTab(text.back())) text.remove_suffix(1);
  return text;
}

// "name: value" without the blanks around the colon; a line without colon as it is.
std::string HeaderLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::string(line);
  std::string result(WithoutTrailingBlanks(line.substr(0, colon)));
  result += ": ";
  result += WithoutLeadingBlanks(line.substr(colon + 1));
  return result;
}

// Content-Disposition and Content-Type, the headers a file name is read from.
bool NamesTheFile(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view name = WithoutTrailingBlanks(WithoutLeadingBlanks(line.substr(0, colon)));
  return text::SameText(name, "Content-Disposition") || text::SameText(name, "Content-Type");
}

// The value of the first header with that name; nullopt when there is none.
std::optional<std::string_view> HeaderValue(const text::StringList& headers,
                                            std::string_view name) {
  for (const std::string& line : headers.Items) {
    const std::string_view view = line;
    const std::size_t colon = view.find(':');
    if (colon == std::string_view::npos) continue;
    if (text::SameText(view.substr(0, colon), name)) return view.substr(colon + 1);
  }
  return std::nullopt;
}

// The header value's pieces between semicolons; a semicolon inside quotes does not split.
std::vector<std::string_view> ParameterPieces(std::string_view value) {
  std::vector<std::string_view> pieces;
  bool quoted = false;
  std::size_t pieceAt = 0;
  for (std::size_t at = 0; at < value.size(); ++at) {
    if (value[at] == '"') {
      quoted = !quoted;
    } else if (value[at] == ';' && !quoted) {
      pieces.push_back(value.substr(pieceAt, at - pieceAt));
      pieceAt = at + 1;
    }
  }
  pieces.push_back(value.substr(pieceAt));
  return pieces;
}

// A backslash inside quotes is taken as it stands, not as an escape: browsers send
// Windows paths ("C:\Users\a.txt") that way.
std::string_view Unquoted(std::string_view value) {
  if (value.empty() || value.front() != '"') return value;
  value.remove_prefix(1);
  return value.substr(0, value.find('"'));
}

// The first parameter with that name of the first header with that name, unquoted;
// empty when either is missing.
std::string_view ParameterValue(const text::StringList& headers, std::string_view header,
                                std::string_view parameter) {
  const std::optional<std::string_view> value = HeaderValue(headers, header);
  if (!value) return {};
  for (std::string_view piece : ParameterPieces(*value)) {
    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    if (text::SameText(text::TrimmedView(piece.substr(0, equals)), parameter)) {
      return Unquoted(text::TrimmedView(piece.substr(equals + 1)));
    }
  }
  return {};
}

std::string SafeFileName(std::string_view name) {
  const std::size_t separator = name.find_last_of(kPathSeparators);
  if (separator != std::string_view::npos) name.remove_prefix(separator + 1);
  std::string result(name);
  std::replace_if(
      result.begin(), result.end(),
      [](char c) { return kReplacedInFileNames.find(c) != std::string_view::npos; }, '_');
  return result;
}

}  // namespace

void MessageDecoderMIME::SetSource(std::string_view source) {
  source_ = source;
  position_ = 0;
  headers_.Clear();
}

void MessageDecoderMIME::Skip(std::size_t count) {
  position_ += std::min(count, source_.size() - position_);
}

std::string_view MessageDecoderMIME::ReadLine() {
  const std::string_view rest = Remaining();
  const std::size_t lineFeed = rest.find('\n');
  if (lineFeed == std::string_view::npos) {
    position_ = source_.size();
    return rest;
  }
  position_ += lineFeed + 1;
  std::string_view line = rest.substr(0, lineFeed);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool MessageDecoderMIME::ReadHeader() {
  headers_.Clear();
  bool anyText = false;
  std::size_t kept = 0;
  bool keptLast = false;  // whether the header a continuation line belongs to was kept
  while (!AtEnd()) {
    const std::string_view raw = ReadLine();
    if (raw.empty()) break;
    if (!anyText) anyText = std::any_of(raw.begin(), raw.end(), IsText);
    const bool continuation = IsBlankOrTab(raw.front()) && headers_.Count() > 0;
    // A form field's value lines are read as a header block too; an upload of any size
    // must not turn into a header list of the same size. The two headers that name a file
    // are always kept.
    const bool keep =
        continuation ? keptLast : NamesTheFile(raw) || kept + raw.size() <= kMaxKeptHeaderBytes;
    keptLast = keep;
    if (!keep) continue;
    kept += raw.size();
    const std::string line = text::BytesToTextReplacingInvalid(raw);
    if (continuation) {
      headers_.Items.back() += ' ';
      headers_.Items.back() += WithoutLeadingBlanks(line);
    } else {
      headers_.Add(HeaderLine(WithoutLeadingBlanks(line)));
    }
  }
  return anyText;
}

std::string MessageDecoderMIME::Filename() const {
  std::string_view name = ParameterValue(headers_, "Content-Disposition", "filename");
  if (name.empty()) name = ParameterValue(headers_, "Content-Type", "name");
  return SafeFileName(encoded_words::Decode(name));
}

}  // namespace platform::mime
