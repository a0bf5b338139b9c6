// Serving a file: the MIME table and the conditional answer to If-Modified-Since.
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/http/Http.h"
#include "platform/http/Messages.h"

namespace platform::http {

namespace {

// An If-Modified-Since this close to the file's time counts as the same time (file
// systems and clients round differently).
constexpr std::time_t FreshWithinSeconds = 2;

const std::map<std::string, std::string>& MimeTable() {
  static const std::map<std::string, std::string> table = {
      {".7z", "application/x-7z-compressed"},
      {".avi", "video/x-msvideo"},
      {".bmp", "image/bmp"},
      {".css", "text/css"},
      {".csv", "text/csv"},
      {".doc", "application/msword"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".eot", "application/vnd.ms-fontobject"},
      {".gif", "image/gif"},
      {".gz", "application/x-gzip"},
      {".htm", "text/html"},
      {".html", "text/html"},
      {".ico", "image/x-icon"},
      {".jpe", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "application/javascript"},
      {".json", "application/json"},
      {".manifest", "text/cache-manifest"},
      {".map", "application/json"},
      {".mjs", "application/javascript"},
      {".mp3", "audio/mpeg"},
      {".mp4", "video/mp4"},
      {".mpeg", "video/mpeg"},
      {".mpg", "video/mpeg"},
      {".odt", "application/vnd.oasis.opendocument.text"},
      {".ods", "application/vnd.oasis.opendocument.spreadsheet"},
      {".ogg", "audio/ogg"},
      {".otf", "font/otf"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".ppt", "application/vnd.ms-powerpoint"},
      {".rtf", "application/rtf"},
      {".svg", "image/svg+xml"},
      {".tar", "application/x-tar"},
      {".tif", "image/tiff"},
      {".tiff", "image/tiff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
      {".wav", "audio/wav"},
      {".webm", "video/webm"},
      {".webmanifest", "application/manifest+json"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".xhtml", "application/xhtml+xml"},
      {".xls", "application/vnd.ms-excel"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".xml", "text/xml"},
      {".zip", "application/zip"},
  };
  return table;
}

std::string FileNameOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> DateTokens(std::string text) {
  for (char& c : text) {
    if (c == ',' || c == '-') c = ' ';
  }
  std::vector<std::string> tokens;
  std::size_t start = 0;
  while ((start = text.find_first_not_of(' ', start)) != std::string::npos) {
    std::size_t end = text.find(' ', start);
    tokens.push_back(text.substr(start, end - start));
    start = end;
  }
  return tokens;
}

int MonthNumber(const std::string& name) {
  static const std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (std::size_t i = 0; i < months.size(); ++i) {
    if (text::SameText(name, months[i])) return static_cast<int>(i) + 1;
  }
  return 0;
}

bool IsNumber(const std::string& token) {
  return !token.empty() && token.find_first_not_of("0123456789") == std::string::npos;
}

// An HTTP date in any of its three forms (RFC 1123, RFC 850, asctime), always GMT.
std::optional<std::time_t> ParseHttpDate(const std::string& text) {
  std::tm parts{};
  std::vector<int> numbers;
  bool hasTime = false;
  for (const std::string& token : DateTokens(text)) {
    if (int month = MonthNumber(token)) {
      parts.tm_mon = month - 1;
    } else if (IsNumber(token)) {
      numbers.push_back(std::atoi(token.c_str()));
    } else if (std::sscanf(token.c_str(), "%d:%d:%d", &parts.tm_hour, &parts.tm_min,
                           &parts.tm_sec) == 3) {
      hasTime = true;
    }
  }
  if (numbers.size() != 2 || !hasTime) return std::nullopt;
  int year = numbers[1];
  if (year < 100) year += year >= 70 ? 1900 : 2000;
  parts.tm_mday = numbers[0];
  parts.tm_year = year - 1900;
  return timegm(&parts);
}

std::optional<std::string> HeaderValue(const HttpRequestInfo& request, const std::string& name) {
  for (const std::string& line : request.RawHeaders.Items) {
    std::size_t colon = line.find(':');
    if (colon != std::string::npos && text::SameText(text::Trim(line.substr(0, colon)), name)) {
      return text::Trim(line.substr(colon + 1));
    }
  }
  return std::nullopt;
}

// Measured from the file's exact last-write time: a file written at 10:00:00.9 is fresh
// for an If-Modified-Since of 10:00:02.
bool IsFresh(const HttpRequestInfo& request, const timespec& lastWrite) {
  std::optional<std::string> since = HeaderValue(request, "If-Modified-Since");
  if (!since || since->empty()) return false;
  std::optional<std::time_t> sinceTime = ParseHttpDate(*since);
  if (!sinceTime) return false;
  constexpr long long kNanosecondsPerSecond = 1000000000;
  const long long distance =
      (static_cast<long long>(*sinceTime) - lastWrite.tv_sec) * kNanosecondsPerSecond -
      lastWrite.tv_nsec;
  return std::llabs(distance) < FreshWithinSeconds * kNanosecondsPerSecond;
}

}  // namespace

std::string MimeTypeOf(const std::string& fileName) {
  std::string name = FileNameOf(fileName);
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "application/octet-stream";
  auto found = MimeTable().find(text::LowerCase(name.substr(dot)));
  return found == MimeTable().end() ? "application/octet-stream" : found->second;
}

void HttpResponseInfo::SmartServeFile(HttpContext&, const HttpRequestInfo& request,
                                      const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw std::runtime_error("Cannot open file " + path);
  if (IsFresh(request, status.st_mtim)) {
    SetResponseNo(304);
    return;
  }
  auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!*file) throw std::runtime_error("Cannot open file " + path);
  SetResponseNo(200);
  ContentType = MimeTypeOf(path);
  CustomHeaders.Add("Content-Disposition: attachment; filename=\"" + FileNameOf(path) + "\";");
  CustomHeaders.Add("Last-Modified: " + detail::HttpDate(status.st_mtime));
  ContentStream = std::move(file);
}

}  // namespace platform::http
