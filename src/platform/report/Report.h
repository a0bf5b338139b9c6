// The report layer: FastReport XML templates (.fr3, root element TfrxReport) laid out
// into pages and exported as PDF.
//
// What the system's code may rely on:
// - a template's report pages with their title, page header, master data, page footer and
//   summary bands, and on them memos, lines, rectangles and pictures (PNG, JPEG);
// - memo texts fill in [Dataset."Field"] (the dataset's current row: the master band's row
//   inside its band, the first row elsewhere), [Date] ("dd.mm.yyyy"), [Time] ("hh:nn:ss"),
//   [Page#] and [TotalPages#]; an unknown dataset or field raises ReportError; other
//   bracketed texts stay as they stand; a memo that allows HTML tags honours <b>, <i>, <u>,
//   <s>, <sub>, <sup>, <font color> and <br>;
// - the template's queries (any data-page component whose class ends in "Query", named by
//   its UserName) run on a session the caller opens: the template's own connection
//   properties come from whoever wrote the file and are never used, so a report reads
//   only the client's database with the client's rights. A failing statement raises
//   ReportError "<path>: <the server's message>";
// - bands stack from the top of the printable area, on the first page the report title
//   above the page header unless the page says TitleBeforeHeader="False"; a band that no
//   longer fits above the page footer starts a new page; page header and footer repeat on
//   every page, the footer at the bottom of the printable area;
// - the PDF embeds its fonts, carries author and subject, and has no outline and no
//   password; its file is written in one step and is the owner's alone (rw-------).
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/db/Db.h"

namespace platform::report {

class ReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PdfSettings {
  std::string Author, Subject;
};

// Opens the client's session, on the database the report's queries read.
using SessionFactory = std::function<std::unique_ptr<db::Session>()>;

struct Template;
struct PreparedPages;

class Report {
 public:
  // Without a session factory, a template with queries raises ReportError when prepared.
  explicit Report(SessionFactory openSession = nullptr);
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // False when the file is missing; ReportError "<path>: <cause>" when it cannot be read.
  bool LoadFromFile(const std::string& path);
  // Runs the template's queries and builds the pages.
  void PrepareReport();
  // Prepares the report first when that has not been done; false when the file cannot
  // be written.
  bool ExportToPdf(const std::string& outputPath, const PdfSettings& settings);
  // Pages of the prepared report; 0 before PrepareReport.
  int PageCount() const;

 private:
  SessionFactory openSession_;
  std::unique_ptr<Template> template_;
  std::string path_;  // of the loaded template, for messages
  std::unique_ptr<PreparedPages> pages_;
};

}  // namespace platform::report
