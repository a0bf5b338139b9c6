// Files a template names (a picture's FileLink, an inherited template's parent): read only
// from inside the document folder, only as regular files, and only up to a size.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/report/template/Template.h"

namespace platform::report {

struct LinkedFile {
  std::filesystem::path RealPath;  // after every link
  std::string Bytes;
};

// Raised by OpenLinkedFile for a file of more bytes than its caller allows, so that the
// caller can say what it was reading.
class LinkedFileTooLarge : public ReportError {
 public:
  using ReportError::ReportError;
};

// The file that link names (relative to files.BaseFolder; "\" as "/"), when its real path
// after every link lies inside the real path of files.DocumentFolder and it is a regular
// file; a FIFO, a device or a socket is refused before it is opened for reading. nullopt
// when the file is missing, lies elsewhere, is no regular file or cannot be read, alike,
// so that a template learns nothing of files outside the folder; LinkedFileTooLarge when
// it has more than maxBytes.
std::optional<LinkedFile> OpenLinkedFile(const std::string& link, const TemplateFiles& files,
                                         std::size_t maxBytes);

// A picture's file: the bytes OpenLinkedFile reads, ReportError when it has more than
// Limits::MaxPictureFileBytes.
std::optional<std::string> ReadLinkedFile(const std::string& link, const TemplateFiles& files);

}  // namespace platform::report
