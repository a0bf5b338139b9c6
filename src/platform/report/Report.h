// The report layer: FastReport XML templates (.fr3, root element TfrxReport) laid out
// into pages and exported as PDF. This is the one header the system's code uses; the
// engine's rooms (template/, data/, expressions/, layout/, drawing/) each state theirs.
//
// What the system's code may rely on:
// - a template's report pages with their bands (title, page and column headers and
//   footers, master, detail and sub-detail data bands with their headers and footers,
//   group headers and footers, child bands, overlay, summary; page and band columns,
//   stretching), and on them memos (also rotated), lines, shapes, gradients, pictures
//   (PNG, JPEG, BMP; from the template, a file or a dataset's field), barcodes (libzint),
//   check boxes (fixed, from a field or an expression) and table objects, also objects
//   placed on the page itself; objects it does not draw
//   are left out with their texts; Visible="False" bands and objects are left out;
//   numbers with a decimal comma or point;
// - memo texts fill in their expressions in the designer's expression language (fields,
//   report variables, system variables, operators, functions, aggregates, display formats;
//   expressions/Expressions.h); an unknown dataset or field raises ReportError, another
//   expression that cannot be evaluated prints nothing; a memo that allows HTML tags
//   honours <b>, <i>, <u>, <s>, <sub>, <sup>, <font color> and <br>; text that is no UTF-8,
//   in the template or in the data, is read as the 8-bit code page;
// - the template's queries (any data-page component whose class ends in "Query", named by
//   its UserName; one with parameters once per row of its master) run on a session the
//   caller opens: the template's own connection
//   properties come from whoever wrote the file and are never used, so a report reads
//   only the client's database with the client's rights;
// - an inherited template (root <inherited ParentReport="Base.fr3">) prints as its parent
//   with the changes and additions it states, over at most Limits::MaxInheritanceDepth
//   parents that together with it have at most Limits::MaxTemplateBytes;
// - a file the template names (a picture's FileLink, a parent template) is read only inside
//   the document folder the caller gives (real paths, after links) and only as a regular
//   file; a picture within Limits::MaxPictureFileBytes, one it may not read is left out of
//   the PDF; a parent it may not read raises ReportError naming it;
// - every failure, a limit of Limits.h passed included, raises ReportError
//   "<template path>: <cause>" and leaves the output file as it was;
// - the PDF embeds its fonts, carries author and subject, and has no outline and no
//   password; its file is written in one step, replacing a link of its name rather than
//   the link's target, and is the owner's alone (rw-------).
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
class DataSource;

class Report {
 public:
  // Without a session factory, a template with queries raises ReportError when prepared.
  // The document folder is the only one whose files a template may name; without one,
  // the template's own folder.
  explicit Report(SessionFactory openSession = nullptr, std::string documentFolder = {});
  // The datasets from a source that is no database.
  Report(std::unique_ptr<DataSource> data, std::string documentFolder);
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // False when the file is missing; ReportError "<path>: <cause>" when it cannot be read
  // (no regular file, larger than Limits::MaxTemplateBytes, no template).
  bool LoadFromFile(const std::string& path);
  // Runs the template's queries and builds the pages.
  void PrepareReport();
  // Prepares the report first when that has not been done; false when the file cannot
  // be written.
  bool ExportToPdf(const std::string& outputPath, const PdfSettings& settings);
  // Pages of the prepared report; 0 before PrepareReport.
  int PageCount() const;

 private:
  std::unique_ptr<DataSource> data_;
  std::string documentFolder_;
  std::unique_ptr<Template> template_;
  std::string path_;  // of the loaded template, for messages
  std::unique_ptr<PreparedPages> pages_;
};

}  // namespace platform::report
