#include "platform/report/Report.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/report/Layout.h"
#include "platform/report/PdfWriter.h"
#include "platform/report/Template.h"

namespace platform::report {
namespace {

DataTable ReadQuery(db::Database& database, const QueryDefinition& definition) {
  db::Query query(database);
  query.SetSQL(definition.SQL);
  query.Open();
  DataTable table;
  table.Name = definition.Name;
  table.UserName = definition.UserName;
  for (int i = 0; i < query.FieldCount(); ++i) table.Columns.push_back(query.Fields(i).FieldName());
  for (query.First(); !query.Eof(); query.Next()) {
    std::vector<std::string>& row = table.Rows.emplace_back();
    for (int i = 0; i < query.FieldCount(); ++i) {
      const db::Field& field = query.Fields(i);
      row.push_back(field.IsNull() ? std::string() : field.AsString());
    }
  }
  return table;
}

}  // namespace

Report::Report(SessionFactory openSession) : openSession_(std::move(openSession)) {}

Report::~Report() = default;

bool Report::LoadFromFile(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return false;
  std::string xml;
  try {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::ios_base::failure("open");
    xml.assign(std::istreambuf_iterator<char>(file), {});
    if (file.bad()) throw std::ios_base::failure("read");
  } catch (const std::ios_base::failure&) {  // a folder, say, opens but fails to read
    throw ReportError(path + ": " + std::strerror(errno));
  }
  try {
    Template parsed = ParseTemplate(xml, std::filesystem::path(path).parent_path().string());
    if (parsed.Pages.empty()) throw ReportError("the template has no report page");
    pages_.reset();  // they point into the template they were laid out from
    template_ = std::make_unique<Template>(std::move(parsed));
    path_ = path;
  } catch (const ReportError& cause) {
    throw ReportError(path + ": " + cause.what());
  }
  return true;
}

void Report::PrepareReport() {
  if (!template_) throw ReportError("no report template loaded");
  ReportData data;
  data.Now = text::Now();
  if (!template_->Queries.empty()) {
    if (!openSession_) throw ReportError("the template's queries need a database session");
    const std::unique_ptr<db::Session> session = openSession_();
    db::Database database(*session);
    database.RemoteDatabase = session->RemoteDatabase;
    try {
      for (const QueryDefinition& query : template_->Queries) {
        data.Tables.push_back(ReadQuery(database, query));
      }
    } catch (const db::DbError& cause) {
      throw ReportError(path_ + ": " + cause.what());
    }
  }
  pages_ = std::make_unique<PreparedPages>(LayOut(*template_, data));
}

bool Report::ExportToPdf(const std::string& outputPath, const PdfSettings& settings) {
  if (!pages_) PrepareReport();
  return WritePdf(*pages_, outputPath, settings);
}

int Report::PageCount() const {
  return pages_ ? static_cast<int>(pages_->Pages.size()) : 0;
}

}  // namespace platform::report
