// The upload decoder: the first file that a multipart/form-data body names, found by the
// MIME part decoder of the route's data module.
#include <string>
#include <string_view>

#include "convert/DecoderModule.h"
#include "fuzz/FuzzCheck.h"
#include "service/KestrixServer.h"

using fuzz_support::Require;

namespace {

constexpr std::string_view kReplacedInNames = "\\/:*?\"<>|";

bool LiesInside(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::http::HttpRequestInfo request;
  request.PostStream = std::string(fuzz_support::AsText(data, size));
  TDecoderModule module;
  std::string_view content;
  std::string fileName;
  try {
    fileName = TKestrixServer::ExtractUploadedFile(request, content, module.decoder);
  } catch (const platform::mime::MimeError&) {
    Require(size > platform::mime::Limits::MaxFileNamingHeaderBytes,
            "only a body beyond the bound of a part's file-naming headers is refused");
    Require(content.empty(), "a refused body gives no bytes");
    return 0;
  }

  Require(LiesInside(content, *request.PostStream), "the file's bytes are a view into the body");
  if (fileName.empty()) Require(content.empty(), "a body that names no file gives no bytes");
  Require(fileName.find_first_of(kReplacedInNames) == std::string::npos,
          "a file name has no path separators or characters Windows forbids");
  Require(fuzz_support::IsUtf8(fileName), "a file name is UTF-8");
  return 0;
}
