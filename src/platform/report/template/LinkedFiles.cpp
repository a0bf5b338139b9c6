#include "platform/report/template/LinkedFiles.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/files/Files.h"
#include "platform/report/Limits.h"
#include "platform/text/Text.h"

namespace platform::report {
namespace fs = std::filesystem;

std::optional<LinkedFile> OpenLinkedFile(const std::string& link, const TemplateFiles& files,
                                         std::size_t maxBytes) {
  if (link.empty() || files.DocumentFolder.empty()) return std::nullopt;
  fs::path path(text::ReplaceAll(link, "\\", "/"));
  if (path.is_relative()) path = fs::path(files.BaseFolder) / path;
  std::error_code error;
  const fs::path folder = fs::canonical(files.DocumentFolder, error);
  if (error) return std::nullopt;
  try {
    const files::RegularFile file(path.string());
    if (!files::LiesBelow(file.RealPath(), folder)) return std::nullopt;
    return LinkedFile{file.RealPath(), file.Read(maxBytes)};
  } catch (const files::FileError& cause) {
    if (cause.code().value() == EFBIG) {
      throw LinkedFileTooLarge("the file " + link + " has more than " + std::to_string(maxBytes) +
                               " bytes");
    }
    return std::nullopt;
  }
}

std::optional<std::string> ReadLinkedFile(const std::string& link, const TemplateFiles& files) {
  try {
    std::optional<LinkedFile> file = OpenLinkedFile(link, files, Limits::MaxPictureFileBytes);
    if (!file) return std::nullopt;
    return std::move(file->Bytes);
  } catch (const LinkedFileTooLarge& cause) {
    throw ReportError(std::string(cause.what()) + ", more than a picture may have");
  }
}

}  // namespace platform::report
