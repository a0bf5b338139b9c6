#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "platform/files/Files.h"
#include "service/KestrixServer.h"

using platform::text::StringList;

namespace {

constexpr char kFormQuote = '\'';
constexpr char kFormEscape = '\\';

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// "name=value" of a form item; an item without "=" is all value and no name.
std::string FormPair(const std::string& item) {
  const std::size_t separator = item.find('=');
  if (separator == std::string::npos) return "=" + item;
  return item;
}

std::string UnquoteWith(const std::string& text, const std::string& escapedQuote,
                        const std::string& quote) {
  const std::string inner = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
  return platform::text::ReplaceAll(platform::text::ReplaceAll(inner, escapedQuote, quote), "\\/",
                                    "/");
}

bool IsEnclosedIn(const std::string& text, char quote) {
  return !text.empty() && text.front() == quote && text.back() == quote;
}

// The number part of a text for std::from_chars: the decimal point as ".", no blanks
// around it and no sign (from_chars knows no "+"). None when a second sign follows or
// when the text does not begin like a number (from_chars would read "inf" and "nan").
struct NumberText {
  bool Negative = false;
  std::string Digits;
};

std::optional<NumberText> PrepareNumber(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);

  NumberText number;
  if (text.front() == '+' || text.front() == '-') {
    number.Negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) ||
                        text.front() == '.' || text.front() == ',')) {
    return std::nullopt;
  }
  number.Digits = platform::text::ReplaceAll(text, ",", ".");
  return number;
}

std::string ErrorText(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

[[noreturn]] void RaiseFileError(const std::string& path, const char* what, int error) {
  throw std::runtime_error("Datei \"" + path + "\" kann nicht " + what + " werden. " +
                           ErrorText(error));
}

// Refuses a folder as the platform's file open does, where reading it would only fail later.
void EnsureOpenedAsFile(const platform::files::FileDescriptor& file, const std::string& path) {
  if (file.Get() < 0) RaiseFileError(path, "geöffnet", errno);
  struct stat status {};
  if (fstat(file.Get(), &status) != 0) RaiseFileError(path, "geöffnet", errno);
  if (S_ISDIR(status.st_mode)) RaiseFileError(path, "geöffnet", EISDIR);
}

std::string ReadWholeFile(const std::string& path) {
  const platform::files::FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EnsureOpenedAsFile(file, path);
  std::string content;
  if (const int error = platform::files::ReadToEnd(file.Get(), content)) {
    RaiseFileError(path, "gelesen", error);
  }
  return content;
}

}  // namespace

std::string TKestrixServer::GetParamValue(const StringList& list, const std::string& name) {
  const int index = list.IndexOfName(name);
  if (index < 0) return {};
  return list.ValueFromIndex(index);
}

std::string TKestrixServer::QuoteValue(const std::string& value, const std::string& quote,
                                       const std::string& escape) {
  if (quote.empty()) return value;
  return quote + platform::text::ReplaceAll(value, quote, escape + quote) + quote;
}

void TKestrixServer::SplitQuoted(StringList& list, const std::string& text,
                                 const std::string& delimiter, char quote, char escape) {
  // An empty delimiter would match at every position and never move the walk on.
  if (delimiter.empty()) throw std::invalid_argument("SplitQuoted: empty delimiter");
  list.Clear();
  const std::string walked = EndsWith(text, delimiter) ? text : text + delimiter;

  std::string item;
  bool inQuote = false;
  for (std::size_t at = 0; at < walked.size();) {
    const char c = walked[at];
    if (c == quote) {
      if (at > 0 && walked[at - 1] == escape) {
        item += c;
      } else {
        inQuote = !inQuote;
      }
      ++at;
    } else if (!inQuote && walked.compare(at, delimiter.size(), delimiter) == 0) {
      list.Add(std::move(item));
      item.clear();
      at += delimiter.size();
    } else if (c == escape && at + 1 < walked.size() && walked[at + 1] == quote) {
      ++at;
    } else {
      item += c;
      ++at;
    }
  }
  // What is left stood behind a quote that was never closed.
}

std::string TKestrixServer::URLDecode(const std::string& text) {
  return platform::text::BytesToTextAuto(platform::text::PercentDecode(text, true));
}

void TKestrixServer::ParseFormParams(platform::http::HttpRequestInfo& request, StringList& result) {
  StringList work;
  // The body is decoded before it is split: an encoded "&" separates items too.
  const std::string body = platform::text::Trim(URLDecode(request.FormParams + "&"));
  SplitQuoted(work, body, "&", kFormQuote, kFormEscape);
  for (const std::string& item : work.Items) {
    const std::string pair = FormPair(item);
    request.Params.Add(pair);
    result.Add(pair);
  }

  work.Clear();
  SplitQuoted(work, request.QueryParams, "&", kFormQuote, kFormEscape);
  result.AddStrings(work);
  result.Add("");
}

std::string TKestrixServer::UnquoteJSONString(const std::string& text) {
  if (IsEnclosedIn(text, '"')) return UnquoteWith(text, "\\\"", "\"");
  if (IsEnclosedIn(text, '\'')) return UnquoteWith(text, "\\'", "'");
  return text;
}

double TKestrixServer::StrToFloatDot(const std::string& text) {
  // The process's decimal separator is ",": "." is made one, so both read as the point.
  const std::optional<NumberText> number = PrepareNumber(text);
  if (!number) return 0;
  const std::string& digits = number->Digits;
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return number->Negative ? -value : value;
}

std::string TKestrixServer::FileToBase64(const std::string& path) {
  return platform::text::Base64Encode(ReadWholeFile(path));
}
