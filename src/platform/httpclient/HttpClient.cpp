#include "platform/httpclient/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace platform::httpclient {
namespace {

// Besides every byte below 33 and from 127 on, the push gateway expects these encoded.
// DEL is a control character like those below 33; sent raw, libcurl refuses the URL.
constexpr std::string_view kEncodedCharacters = "*<>#%\"{}|\\^[]`";

// libcurl takes 0 as "no limit"; the contract promises a limit, so the shortest is 1 ms.
constexpr long kShortestTimeoutMs = 1;

// A GET for a push gateway has no business with any other scheme.
constexpr const char* kProtocols = "http,https";

// ---- encoding ----

bool NeedsEncoding(unsigned char byte) {
  return byte < 33 || byte >= 127 ||
         kEncodedCharacters.find(static_cast<char>(byte)) != std::string_view::npos;
}

void AppendPercentEncoded(std::string& out, unsigned char byte) {
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  out += '%';
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
}

// ---- libcurl ----

// curl_global_init is not safe to race with itself or with curl_easy_init.
void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
      throw HttpClientError(curl_easy_strerror(code));
    }
  });
}

struct EasyHandleCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleCleanup>;

struct HeaderListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListCleanup>;

template <typename Value>
void SetOption(CURL* handle, CURLoption option, Value value) {
  if (const CURLcode code = curl_easy_setopt(handle, option, value); code != CURLE_OK) {
    throw HttpClientError(curl_easy_strerror(code));
  }
}

long TimeoutMs(std::chrono::milliseconds timeout) {
  return std::max<long>(kShortestTimeoutMs, static_cast<long>(timeout.count()));
}

HeaderList AcceptHeader(const std::string& accept) {
  // "Accept:" with no value removes libcurl's own "Accept: */*" instead of sending it.
  const std::string line = "Accept:" + (accept.empty() ? std::string() : " " + accept);
  HeaderList list(curl_slist_append(nullptr, line.c_str()));
  if (!list) throw HttpClientError("out of memory for the request headers");
  return list;
}

struct Answer {
  std::string StatusLine;
  std::string Body;
};

// The callbacks are called from C code, so nothing may be thrown through them; a short
// count makes libcurl end the transfer with an error instead.
std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* answer) noexcept {
  try {
    static_cast<Answer*>(answer)->Body.append(data, size * count);
    return size * count;
  } catch (...) {
    return 0;
  }
}

std::size_t CollectStatusLine(char* data, std::size_t size, std::size_t count,
                              void* answer) noexcept {
  try {
    std::string_view line(data, size * count);
    // An interim answer (100 Continue) has a status line of its own; the final one wins.
    if (line.starts_with("HTTP/")) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
      static_cast<Answer*>(answer)->StatusLine = line;
    }
    return size * count;
  } catch (...) {
    return 0;
  }
}

}  // namespace

std::string EncodeURL(const std::string& url) {
  const std::size_t question = url.find('?');
  if (question == std::string::npos) return url;
  const std::size_t queryStart = question + 1;
  const std::size_t queryEnd = std::min(url.find('#', queryStart), url.size());

  std::string encoded = url.substr(0, queryStart);
  for (std::size_t i = queryStart; i < queryEnd; ++i) {
    const auto byte = static_cast<unsigned char>(url[i]);
    if (NeedsEncoding(byte)) {
      AppendPercentEncoded(encoded, byte);
    } else {
      encoded += url[i];
    }
  }
  return encoded;
}

std::string HttpClient::Get(const std::string& url) {
  InitialiseCurlOnce();
  EasyHandle handle(curl_easy_init());
  if (!handle) throw HttpClientError("libcurl could not create a transfer");
  CURL* curl = handle.get();

  char errorText[CURL_ERROR_SIZE] = {};
  Answer answer;
  const HeaderList headers = AcceptHeader(Accept);

  SetOption(curl, CURLOPT_ERRORBUFFER, errorText);
  SetOption(curl, CURLOPT_URL, url.c_str());
  // Without it libcurl would resolve "/../" and "/./" in the path, and the URL must go as given.
  SetOption(curl, CURLOPT_PATH_AS_IS, 1L);
  SetOption(curl, CURLOPT_PROTOCOLS_STR, kProtocols);
  SetOption(curl, CURLOPT_HTTPGET, 1L);
  SetOption(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  SetOption(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // An http_proxy variable in the service's environment must not reroute the gateway's calls.
  SetOption(curl, CURLOPT_NOPROXY, "*");
  // Signals for the resolver's time-out are unsafe in a program with threads.
  SetOption(curl, CURLOPT_NOSIGNAL, 1L);
  SetOption(curl, CURLOPT_CONNECTTIMEOUT_MS, TimeoutMs(ConnectTimeout));
  SetOption(curl, CURLOPT_TIMEOUT_MS, TimeoutMs(Timeout));
  if (!UserAgent.empty()) SetOption(curl, CURLOPT_USERAGENT, UserAgent.c_str());
  SetOption(curl, CURLOPT_HTTPHEADER, headers.get());
  SetOption(curl, CURLOPT_HEADERFUNCTION, &CollectStatusLine);
  SetOption(curl, CURLOPT_HEADERDATA, static_cast<void*>(&answer));
  SetOption(curl, CURLOPT_WRITEFUNCTION, &CollectBody);
  SetOption(curl, CURLOPT_WRITEDATA, static_cast<void*>(&answer));

  if (const CURLcode code = curl_easy_perform(curl); code != CURLE_OK) {
    throw HttpClientError(errorText[0] != '\0' ? errorText : curl_easy_strerror(code));
  }

  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) {
    throw HttpClientError(answer.StatusLine.empty() ? "HTTP status " + std::to_string(status)
                                                    : answer.StatusLine);
  }
  return std::move(answer.Body);
}

}  // namespace platform::httpclient
