// Files a template names (a picture's FileLink): read only from inside the document
// folder, only as regular files, and only up to a size.
#pragma once

#include <optional>
#include <string>

#include "platform/report/template/Template.h"

namespace platform::report {

// The bytes of the file that link names (relative to files.BaseFolder; "\" as "/"), when
// its real path after every link lies inside the real path of files.DocumentFolder and it
// is a regular file; a FIFO, a device or a socket is refused before it is opened for
// reading. nullopt when the file is missing, lies elsewhere, is no regular file or cannot
// be read, alike, so that a template learns nothing of files outside the folder;
// ReportError when it has more than Limits::MaxPictureFileBytes.
std::optional<std::string> ReadLinkedFile(const std::string& link, const TemplateFiles& files);

}  // namespace platform::report
