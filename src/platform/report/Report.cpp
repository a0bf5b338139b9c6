#include "platform/report/Report.h"

#include <cerrno>
#include <filesystem>
#include <utility>

#include "platform/files/Files.h"
#include "platform/report/Limits.h"
#include "platform/report/data/Data.h"
#include "platform/report/drawing/PdfWriter.h"
#include "platform/report/layout/Layout.h"
#include "platform/report/template/Template.h"

namespace platform::report {
namespace {

// The template's bytes; the file is opened only when it is a regular one, so a FIFO or
// device under a template's name cannot block or flood the reader.
std::string ReadTemplateFile(const std::string& path) {
  const files::RegularFile file(path);
  try {
    return file.Read(Limits::MaxTemplateBytes);
  } catch (const files::FileError& cause) {
    if (cause.code().value() != EFBIG) throw;
    throw ReportError("the template has more than " + std::to_string(Limits::MaxTemplateBytes) +
                      " bytes");
  }
}

}  // namespace

Report::Report(SessionFactory openSession, std::string documentFolder)
    : Report(std::make_unique<DatabaseSource>(std::move(openSession)), std::move(documentFolder)) {}

Report::Report(std::unique_ptr<DataSource> data, std::string documentFolder)
    : data_(std::move(data)), documentFolder_(std::move(documentFolder)) {}

Report::~Report() = default;

bool Report::LoadFromFile(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return false;
  try {
    const std::string baseFolder = std::filesystem::path(path).parent_path().string();
    Template parsed = ParseTemplate(
        ReadTemplateFile(path),
        TemplateFiles{baseFolder, documentFolder_.empty() ? baseFolder : documentFolder_});
    if (parsed.Pages.empty()) throw ReportError("the template has no report page");
    pages_.reset();  // they point into the template they were laid out from
    template_ = std::make_unique<Template>(std::move(parsed));
    path_ = path;
  } catch (const ReportError& cause) {
    throw ReportError(path + ": " + cause.what());
  } catch (const files::FileError& cause) {
    throw ReportError(path + ": " + cause.code().message());
  }
  return true;
}

void Report::PrepareReport() {
  if (!template_) throw ReportError("no report template loaded");
  try {
    ReportData data = ReadData(template_->Queries, data_.get(), text::Now());
    pages_ = std::make_unique<PreparedPages>(LayOut(*template_, std::move(data), TextHeight));
  } catch (const ReportError& cause) {
    throw ReportError(path_ + ": " + cause.what());
  }
}

bool Report::ExportToPdf(const std::string& outputPath, const PdfSettings& settings) {
  if (!pages_) PrepareReport();
  std::string document;
  try {
    document = DrawPdf(*pages_, settings);
  } catch (const ReportError& cause) {
    throw ReportError(path_ + ": " + cause.what());
  }
  // The output may hold any client's rows: its file is the service user's alone, and a
  // link someone put in its place is replaced, not written through.
  try {
    files::ReplaceFile(outputPath, document, files::Durability::Cached, files::Readers::Owner,
                       files::Links::ReplaceLink);
  } catch (const files::FileError&) {
    return false;
  }
  return true;
}

int Report::PageCount() const {
  return pages_ ? static_cast<int>(pages_->Pages.size()) : 0;
}

}  // namespace platform::report
