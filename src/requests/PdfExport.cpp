// The PDF export routes: a report template of the client's "pubDocs" folder, prepared with
// the template's own queries on the client's database, as a PDF file or as Base64 text.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "platform/files/Files.h"
#include "platform/report/Report.h"
#include "requests/KestrixRequest.h"
#include "service/KestrixServer.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kBase64Route = "/getprocessbase64";
constexpr const char* kPdfType = "application/pdf";
constexpr const char* kBase64Type = "text/plain; charset=utf-8";

const platform::report::PdfSettings kDocumentInformation{"Zelmware GmbH", "Zelmware Dokument"};

// The template below "pubDocs", or none for a name that would leave it (an absolute path,
// a ".." step), which counts as a missing template.
std::optional<fs::path> TemplatePath(const TKestrixRequest& r) {
  const std::string name = platform::text::ReplaceAll(r.Param("docname"), "\\", "/");
  if (name.empty() || name.front() == '/') return std::nullopt;
  const fs::path relative(name);
  for (const fs::path& step : relative) {
    if (step == "..") return std::nullopt;
  }
  return fs::path(r.DataDir) / "pubDocs" / relative;
}

// The report's queries run on a session of their own with the client's settings; the
// request's own connection stays untouched.
platform::report::SessionFactory ClientSessions(TKestrixRequest& r) {
  return [&r] {
    auto session = std::make_unique<platform::db::Session>();
    platform::db::Database database(*session);
    TKestrixServer::ConnectClient(r.Registry, *session, database);
    return session;
  };
}

}  // namespace

void TKestrixServer::ExportDocumentPdf(TKestrixRequest& r) {
  const bool asBase64 = r.Request.Document == kBase64Route;
  const std::optional<fs::path> templatePath = TemplatePath(r);
  if (!templatePath || !platform::files::FileExists(templatePath->string())) return;
  const std::string output = asBase64 ? TempDir + "/qzxexport.pdf"
                                      : (fs::path(FixedOutputFolder()) / "export.pdf").string();

  const std::lock_guard exporting(ExportLock);
  // Pictures and other files a template names are read from the client's "pubDocs" alone.
  platform::report::Report report(ClientSessions(r), (fs::path(r.DataDir) / "pubDocs").string());
  report.LoadFromFile(templatePath->string());
  report.PrepareReport();
  const bool exported = report.ExportToPdf(output, kDocumentInformation);
  if (!exported || !platform::files::FileExists(output)) return;
  if (asBase64) {
    r.Response.ContentType = kBase64Type;
    r.Response.ContentText = FileToBase64(output);
  } else {
    r.Response.ContentType = kPdfType;
    r.Response.ContentStream =
        std::make_unique<std::istringstream>(platform::files::ReadFile(output));
  }
}
