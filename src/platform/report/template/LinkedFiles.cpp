#include "platform/report/template/LinkedFiles.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/files/Files.h"
#include "platform/report/Limits.h"
#include "platform/text/Text.h"

namespace platform::report {
namespace {

namespace fs = std::filesystem;

// Whether path is folder or lies below it; both are real paths.
bool Inside(const fs::path& path, const fs::path& folder) {
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first ==
         folder.end();
}

}  // namespace

std::optional<std::string> ReadLinkedFile(const std::string& link, const TemplateFiles& files) {
  if (link.empty() || files.DocumentFolder.empty()) return std::nullopt;
  fs::path path(text::ReplaceAll(link, "\\", "/"));
  if (path.is_relative()) path = fs::path(files.BaseFolder) / path;
  std::error_code error;
  const fs::path folder = fs::canonical(files.DocumentFolder, error);
  if (error) return std::nullopt;
  try {
    const files::RegularFile file(path.string());
    if (!Inside(file.RealPath(), folder)) return std::nullopt;
    return file.Read(Limits::MaxPictureFileBytes);
  } catch (const files::FileError& cause) {
    if (cause.code().value() == EFBIG) {
      throw ReportError("the file " + link + " has more than " +
                        std::to_string(Limits::MaxPictureFileBytes) +
                        " bytes, more than a picture may have");
    }
    return std::nullopt;
  }
}

}  // namespace platform::report
