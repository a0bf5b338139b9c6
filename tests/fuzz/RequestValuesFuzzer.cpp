// The request value readers: form and query decoding, the quoted split under them, and
// the readers of single values (JSON strings, numbers, Internet dates).
//
// Input: the split's delimiter, then the query, each ended by "\" and another character
// (FuzzedDataProvider's strings); the rest is the form body. The last byte is the split's
// quote character, the one before it its escape character.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "service/KestrixServer.h"

using fuzz_support::Require;
using platform::text::StringList;

namespace {

std::size_t TotalSize(const StringList& list) {
  std::size_t total = 0;
  for (const std::string& item : list.Items) total += item.size();
  return total;
}

void CheckFormDecoding(const std::string& form, const std::string& query) {
  Require(fuzz_support::IsUtf8(TKestrixServer::URLDecode(form)), "URLDecode gives UTF-8");

  platform::http::HttpRequestInfo request;
  request.FormParams = form;
  request.QueryParams = query;
  StringList result;
  TKestrixServer::ParseFormParams(request, result);
  Require(!result.Items.empty() && result.Items.back().empty(),
          "ParseFormParams ends its result with an empty item");
  for (const std::string& pair : request.Params.Items) {
    Require(pair.find('=') != std::string::npos, "every form pair has a name and a value");
  }
  for (const char* name : {"m", "sql", "callback", ""}) {
    TKestrixServer::GetParamValue(result, name);
  }
}

void CheckQuotedSplit(const std::string& text, const std::string& delimiter, char quote,
                      char escape) {
  StringList items;
  try {
    TKestrixServer::SplitQuoted(items, text, delimiter, quote, escape);
  } catch (const std::invalid_argument&) {
    Require(delimiter.empty(), "SplitQuoted refuses only an empty delimiter");
    return;
  }
  Require(TotalSize(items) <= text.size(), "split items hold only the text's own characters");
}

void CheckSingleValues(const std::string& text) {
  Require(TKestrixServer::UnquoteJSONString(text).size() <= text.size(),
          "unquoting never lengthens a text");
  // Texts that are no number, or that no double holds, read as 0.
  Require(std::isfinite(TKestrixServer::StrToFloatDot(text)), "StrToFloatDot is finite");
  Require(std::isfinite(TKestrixServer::InternetStrToDateTime(text)),
          "InternetStrToDateTime is finite");
  TKestrixServer::QuoteValue(text, "\"", "\\");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const char quote = input.ConsumeIntegral<char>();
  const char escape = input.ConsumeIntegral<char>();
  const std::string delimiter = input.ConsumeRandomLengthString(8);
  const std::string query = input.ConsumeRandomLengthString();
  const std::string form = input.ConsumeRemainingBytesAsString();

  CheckFormDecoding(form, query);
  CheckQuotedSplit(form, delimiter, quote, escape);
  CheckSingleValues(form);
  CheckSingleValues(query);
  return 0;
}
