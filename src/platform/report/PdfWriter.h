// Prepared pages drawn into a PDF file with cairo and pango.
#pragma once

#include <string>

#include "platform/report/Layout.h"

namespace platform::report {

// False when the file cannot be written.
bool WritePdf(const PreparedPages& pages, const std::string& path, const PdfSettings& settings);

}  // namespace platform::report
