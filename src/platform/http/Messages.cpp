#include "platform/http/Messages.h"

#include <algorithm>
#include <ctime>
#include <utility>

namespace platform::http::detail {

namespace http = boost::beast::http;
using text::StringList;

namespace {

// What a body goes out as when the answer names no type of its own: plain text, which
// no browser runs as a page, since such a text may quote the request (a statement, its
// values).
constexpr const char* DefaultContentType = "text/plain";

struct MediaType {
  std::string Type;     // with every parameter but the charset
  std::string Charset;  // empty when none is named
};

std::string ParameterValue(std::string value) {
  value = text::Trim(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// Splits off the charset parameter of a content type.
MediaType ParseMediaType(const std::string& contentType) {
  MediaType result;
  std::size_t start = 0;
  bool first = true;
  while (start <= contentType.size()) {
    std::size_t end = contentType.find(';', start);
    if (end == std::string::npos) end = contentType.size();
    std::string part = text::Trim(contentType.substr(start, end - start));
    if (first) {
      result.Type = part;
      first = false;
    } else if (text::StartsWithText(part, "charset=")) {
      result.Charset = ParameterValue(part.substr(8));
    } else if (!part.empty()) {
      result.Type += "; " + part;
    }
    start = end + 1;
  }
  return result;
}

std::string MediaTypeOnly(const std::string& contentType) {
  return text::LowerCase(text::Trim(contentType.substr(0, contentType.find(';'))));
}

bool IsFormBody(const std::string& contentType) {
  return MediaTypeOnly(contentType) == "application/x-www-form-urlencoded";
}

std::string ContentTypeOf(const BeastRequest& parsed) {
  const auto type = parsed.find(http::field::content_type);
  return type == parsed.end() ? std::string() : std::string(type->value());
}

CommandType CommandTypeOf(const std::string& command) {
  static const std::pair<const char*, CommandType> known[] = {
      {"HEAD", CommandType::Head},      {"GET", CommandType::Get}, {"POST", CommandType::Post},
      {"DELETE", CommandType::Delete},  {"PUT", CommandType::Put}, {"TRACE", CommandType::Trace},
      {"OPTIONS", CommandType::Options}};
  for (const auto& [name, type] : known) {
    if (command == name) return type;
  }
  return CommandType::Unknown;
}

// A request may name its target in absolute form; only the path and query count.
std::string OriginForm(std::string target) {
  for (const char* scheme : {"http://", "https://"}) {
    if (text::StartsWithText(target, scheme)) {
      std::size_t slash = target.find('/', std::string(scheme).size());
      return slash == std::string::npos ? "/" : target.substr(slash);
    }
  }
  return target;
}

std::string DecodeComponent(const std::string& raw, bool plusIsBlank, const std::string& charset) {
  std::string bytes = text::PercentDecode(raw, plusIsBlank);
  return charset.empty() ? text::BytesToTextAuto(bytes) : text::BytesToText(bytes, charset);
}

// How many pieces AddDecodedPieces makes of raw, counted without making them.
std::size_t PieceCount(std::string_view raw) {
  if (raw.empty()) return 0;
  return static_cast<std::size_t>(std::count(raw.begin(), raw.end(), '&')) + 1 -
         (raw.back() == '&' ? 1 : 0);
}

// Every "&"-separated piece, decoded; empty pieces count, a trailing "&" adds none.
void AddDecodedPieces(const std::string& raw, const std::string& charset, StringList& params) {
  std::size_t start = 0;
  while (start < raw.size()) {
    std::size_t end = raw.find('&', start);
    if (end == std::string::npos) end = raw.size();
    params.Add(DecodeComponent(raw.substr(start, end - start), true, charset));
    start = end + 1;
  }
}

std::uint64_t StreamSize(std::istream& stream) {
  stream.seekg(0, std::ios::end);
  auto end = stream.tellg();
  stream.seekg(0, std::ios::beg);
  return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

bool TakesDefaultType(const HttpResponseInfo& response, bool hasBody) {
  return hasBody && response.ContentType.empty();
}

// The content type the answer goes out with, and the charset its text is encoded in.
MediaType AnswerMediaType(const HttpResponseInfo& response, bool hasBody) {
  if (TakesDefaultType(response, hasBody)) return MediaType{DefaultContentType, "ISO-8859-1"};
  if (response.ContentType.empty()) return MediaType{};
  MediaType media = ParseMediaType(response.ContentType);
  if (media.Charset.empty() && text::StartsWithText(media.Type, "text/")) {
    media.Charset = "ISO-8859-1";
  }
  return media;
}

// The answer's body bytes, from `start` on in the returned text. Text inside the program
// is UTF-8 already, so a UTF-8 answer takes the text over as it is, room in front and
// all; a large answer is then held once, not twice.
std::string EncodeText(std::string& text, std::size_t& start, const std::string& charset) {
  start = std::min(start, text.size());
  if (text::SameText(charset, "UTF-8") || text::SameText(charset, "UTF8")) return std::move(text);
  // Without a charset every character below 256 is one byte.
  const std::string_view body = std::string_view(text).substr(std::exchange(start, 0));
  return text::TextToBytes(body, charset.empty() ? "ISO-8859-1" : charset);
}

// The lines that frame the answer on the connection are the server's own: a second
// Content-Length, a Transfer-Encoding or a Connection line from a route (a script's
// header lines, say) would leave the client unable to tell where the answer ends.
bool IsFramingLine(const std::string& line) {
  const std::string name = text::Trim(std::string_view(line).substr(0, line.find(':')));
  return text::SameText(name, "Content-Length") || text::SameText(name, "Transfer-Encoding") ||
         text::SameText(name, "Connection");
}

// A header line's text without the CR and LF that would end the line early and let
// what follows pass for lines of its own (a status text may quote a request's path).
bool IsOneLine(std::string_view line) {
  return line.find_first_of("\r\n") == std::string_view::npos;
}

void AppendHeaderLine(std::string& head, std::string_view line) {
  if (IsOneLine(line)) {
    head += line;
  } else {
    head += text::WithoutCharacters(line, "\r\n");
  }
  head += "\r\n";
}

void AppendStatusLine(std::string& head, int responseNo, const std::string& responseText) {
  head += "HTTP/1.1 ";
  head += std::to_string(responseNo);
  head += ' ';
  // Header bytes are Latin-1, so the German phrases keep their umlauts.
  if (IsOneLine(responseText)) {
    head += text::Utf8ToLatin1(responseText);
  } else {
    head += text::Utf8ToLatin1(text::WithoutCharacters(responseText, "\r\n"));
  }
  head += "\r\n";
}

// The date of this second, made once a second on each thread.
const std::string& CurrentHttpDate() {
  thread_local std::time_t second = -1;
  thread_local std::string date;
  const std::time_t now = std::time(nullptr);
  if (now != second) {
    date = HttpDate(now);
    second = now;
  }
  return date;
}

void AppendStandardLines(std::string& head, std::uint64_t contentLength,
                         const std::string& serverSoftware) {
  head += "Connection: close\r\nContent-Length: ";
  head += std::to_string(contentLength);
  head += "\r\nDate: ";
  head += CurrentHttpDate();
  head += "\r\nServer: ";
  head += serverSoftware;
  head += "\r\n";
}

// Room for the usual head without growing.
constexpr std::size_t UsualHeadBytes = 512;

}  // namespace

std::string HttpDate(std::time_t time) {
  std::tm utc{};
  gmtime_r(&time, &utc);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return buffer;
}

std::string HeaderText(const BeastRequest& parsed) {
  std::string result;
  for (const auto& field : parsed) {
    if (!result.empty()) result += "\r\n";
    result += std::string(field.name_string()) + ": " + std::string(field.value());
  }
  return result;
}

std::size_t ParameterCount(const BeastRequest& parsed, std::string_view body) {
  const std::string target = OriginForm(std::string(parsed.target()));
  const std::size_t question = target.find('?');
  const std::size_t queryPieces =
      question == std::string::npos ? 0 : PieceCount(std::string_view(target).substr(question + 1));
  return (IsFormBody(ContentTypeOf(parsed)) ? PieceCount(body) : 0) + queryPieces;
}

std::size_t DecodedFormBytes(const BeastRequest& parsed, std::string_view body) {
  if (!IsFormBody(ContentTypeOf(parsed))) return 0;
  const auto beyondAscii = static_cast<std::size_t>(std::count_if(
      body.begin(), body.end(), [](char byte) { return static_cast<unsigned char>(byte) > 0x7F; }));
  return 2 * (body.size() + beyondAscii) + PieceCount(body) * sizeof(std::string);
}

void DecodeRequest(const BeastRequest& parsed, bool hasBody, std::string body,
                   HttpRequestInfo& request) {
  request.Command = text::UpperCase(std::string(parsed.method_string()));
  if (auto override = parsed.find("X-HTTP-Method-Override"); override != parsed.end()) {
    request.Command = text::UpperCase(text::Trim(std::string(override->value())));
  }
  request.CommandType = CommandTypeOf(request.Command);
  request.Version = parsed.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";

  for (const auto& field : parsed) {
    request.RawHeaders.Add(std::string(field.name_string()) + ": " + std::string(field.value()));
  }
  if (auto type = parsed.find(http::field::content_type); type != parsed.end()) {
    request.ContentType = std::string(type->value());
  }

  std::string target = OriginForm(std::string(parsed.target()));
  std::size_t question = target.find('?');
  request.QueryParams = question == std::string::npos ? "" : target.substr(question + 1);
  request.Document = text::BytesToTextAuto(text::PercentDecode(target.substr(0, question), false));

  std::string charset = ParseMediaType(request.ContentType).Charset;
  if (IsFormBody(request.ContentType)) {
    request.FormParams = text::Latin1ToUtf8(body);
    AddDecodedPieces(body, charset, request.Params);
  } else if (hasBody) {
    request.PostStream = std::move(body);
  }
  AddDecodedPieces(request.QueryParams, charset, request.Params);
}

EncodedAnswer EncodeAnswer(HttpResponseInfo& response, const std::string& serverSoftware,
                           bool headOnly) {
  const std::size_t textLength = response.ContentText.size() -
                                 std::min(response.ContentTextStart, response.ContentText.size());
  bool hasBody = response.ContentStream || textLength > 0;
  MediaType media = AnswerMediaType(response, hasBody);

  std::string text;
  std::size_t bodyStart = 0;
  std::uint64_t length = 0;
  if (response.ContentStream) {
    length = StreamSize(*response.ContentStream);
  } else {
    bodyStart = response.ContentTextStart;
    text = EncodeText(response.ContentText, bodyStart, media.Charset);
    length = text.size() - bodyStart;
  }
  if (headOnly) bodyStart = text.size();

  std::string head;
  head.reserve(UsualHeadBytes);
  AppendStatusLine(head, response.ResponseNo(), response.ResponseText);
  if (!media.Type.empty()) {
    head += "Content-Type: ";
    head += media.Type;
    if (!media.Charset.empty()) {
      head += "; charset=";
      head += media.Charset;
    }
    head += "\r\n";
  }
  // Nor may a browser guess another type than the default from the text.
  if (TakesDefaultType(response, hasBody)) head += "X-Content-Type-Options: nosniff\r\n";
  AppendStandardLines(head, length, serverSoftware);
  for (const auto& line : response.CustomHeaders.Items) {
    if (!IsFramingLine(line)) AppendHeaderLine(head, line);
  }
  head += "\r\n";
  return EncodedAnswer(std::move(head), std::move(text), bodyStart);
}

std::string RefusalAnswer(int responseNo, const std::string& serverSoftware) {
  const std::string phrase = StatusPhrase(responseNo);
  const std::string bytes = text::TextToBytes(phrase, "ISO-8859-1");
  std::string answer;
  answer.reserve(UsualHeadBytes);
  AppendStatusLine(answer, responseNo, phrase);
  answer += "Content-Type: text/html; charset=ISO-8859-1\r\n";
  AppendStandardLines(answer, bytes.size(), serverSoftware);
  answer += "\r\n";
  answer += bytes;
  return answer;
}

}  // namespace platform::http::detail

namespace platform::http {

std::string WithoutCharset(const std::string& contentType) {
  return detail::ParseMediaType(contentType).Type;
}

std::string CharsetOf(const std::string& contentType) {
  return detail::ParseMediaType(contentType).Charset;
}

}  // namespace platform::http
