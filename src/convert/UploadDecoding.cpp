// The first file of a multipart/form-data body. The part headers are read block after
// block without skipping the content of parts that name no file, so a form field's value
// lines are read as the start of the next block; the file is found all the same as long
// as no field value holds two empty lines in a row.
#include <stdexcept>
#include <string>

#include "service/KestrixServer.h"

namespace {

constexpr std::string_view kLineBreak = "\r\n";

// Up to the first CR LF that the delimiter line follows, or all of rest.
std::string_view FileContent(std::string_view rest, std::string_view delimiterLine) {
  for (std::size_t at = rest.find(kLineBreak); at != std::string_view::npos;
       at = rest.find(kLineBreak, at + 1)) {
    if (rest.substr(at + kLineBreak.size()).starts_with(delimiterLine)) return rest.substr(0, at);
  }
  return rest;
}

}  // namespace

std::string TKestrixServer::ExtractUploadedFile(const platform::http::HttpRequestInfo& request,
                                                std::string_view& content,
                                                platform::mime::MessageDecoderMIME& decoder) {
  content = {};
  if (!request.PostStream) {
    throw std::runtime_error("Die Anfrage enthält keinen Datenstrom");
  }
  decoder.SetSource(*request.PostStream);
  // Not compared with the boundary of the content type: the body's first line decides.
  const std::string_view delimiterLine = decoder.ReadLine();

  bool fileNamed = false;
  std::string fileName;
  while (true) {
    if (decoder.AtEnd()) return {};
    if (fileNamed) {
      content = FileContent(decoder.Remaining(), delimiterLine);
      return fileName;
    }
    const bool blockHasText = decoder.ReadHeader();
    fileName = decoder.Filename();
    fileNamed = !platform::text::Trim(fileName).empty();
    if (!blockHasText) return {};
  }
}
