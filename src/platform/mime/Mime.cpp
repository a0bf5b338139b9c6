#include "platform/mime/Mime.h"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/mime/EncodedWords.h"

namespace platform::mime {

namespace {

// What a file name may not hold on the file systems the uploads end up on.
constexpr std::string_view kReplacedInFileNames = "\\/:*?\"<>|";
constexpr std::string_view kPathSeparators = "\\/";

// What a kept line costs beyond its bytes: the list entry that holds it.
constexpr std::size_t kListEntryBytes = sizeof(std::string);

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

// The header value's piece from `at` up to the next semicolon, which a semicolon inside
// quotes is not; `at` moves past that semicolon, or to npos after the last piece. One
// piece at a time, so that a value of nothing but semicolons costs nothing per piece.
std::string_view NextParameterPiece(std::string_view value, std::size_t& at) {
  bool quoted = false;
  for (std::size_t end = at; end < value.size(); ++end) {
    if (value[end] == '"') {
      quoted = !quoted;
    } else if (value[end] == ';' && !quoted) {
      const std::string_view piece = value.substr(at, end - at);
      at = end + 1;
      return piece;
    }
  }
  const std::string_view piece = value.substr(at);
  at = std::string_view::npos;
  return piece;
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
  for (std::size_t at = 0; at != std::string_view::npos;) {
    const std::string_view piece = NextParameterPiece(*value, at);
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

// What one header block has taken of its two allowances (see Limits).
class HeaderBudget {
 public:
  enum class Share { FileNaming, Other, PassedOver };

  // Where a header line (not a continuation) would be taken from.
  static Share ShareOf(std::string_view line) {
    return NamesTheFile(line) ? Share::FileNaming : Share::Other;
  }

  // Takes the line from the share and tells where it went: a line of the other headers
  // beyond their allowance is passed over; the headers that name a file beyond theirs
  // end the upload, since its file name would be lost.
  Share Take(std::string_view line, Share share) {
    switch (share) {
      case Share::FileNaming:
        fileNamingBytes_ += line.size();
        if (fileNamingBytes_ > Limits::MaxFileNamingHeaderBytes) ThrowFileNamingTooLong();
        return share;
      case Share::Other:
        if (otherBytes_ + line.size() + kListEntryBytes > Limits::MaxKeptHeaderBytes) {
          return Share::PassedOver;
        }
        otherBytes_ += line.size() + kListEntryBytes;
        return share;
      case Share::PassedOver:
        break;
    }
    return Share::PassedOver;
  }

 private:
  [[noreturn]] static void ThrowFileNamingTooLong() {
    throw MimeError(
        "Die Kopfzeilen eines Teils des Uploads sind zu lang: Content-Disposition und "
        "Content-Type dürfen zusammen höchstens " +
        std::to_string(Limits::MaxFileNamingHeaderBytes) + " Bytes lang sein");
  }

  std::size_t fileNamingBytes_ = 0;
  std::size_t otherBytes_ = 0;
};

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
  HeaderBudget budget;
  HeaderBudget::Share lastShare = HeaderBudget::Share::PassedOver;
  while (!AtEnd()) {
    const std::string_view raw = ReadLine();
    if (raw.empty()) break;
    if (!anyText) anyText = std::any_of(raw.begin(), raw.end(), IsText);
    const bool continuation = IsBlankOrTab(raw.front()) && headers_.Count() > 0;
    lastShare = budget.Take(raw, continuation ? lastShare : HeaderBudget::ShareOf(raw));
    if (lastShare == HeaderBudget::Share::PassedOver) continue;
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
