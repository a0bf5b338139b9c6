// A report template, read, laid out over rows held in memory and drawn as PDF, as the PDF
// export routes do with a client's template: any text is a template or refused with
// ReportError, within the limits of one export; the pages hold valid UTF-8 at finite
// places, and the document is a whole PDF. No database and no file beyond the template:
// the queries read tables in memory, and the document folder does not exist.
#include <cmath>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "platform/report/Limits.h"
#include "platform/report/data/Data.h"
#include "platform/report/drawing/PdfWriter.h"
#include "platform/report/layout/Layout.h"
#include "platform/report/template/Template.h"

using fuzz_support::Require;
using namespace platform::report;

namespace {

// Drawing thousands of pages takes seconds a run; the layout's limits are checked at any
// size, the drawing up to this.
constexpr std::size_t kMaxDrawnPages = 50;
constexpr std::size_t kMaxDrawnObjects = 5000;

const TemplateFiles kNoFiles{"/nonexistent/kestrix-fuzz", "/nonexistent/kestrix-fuzz"};

// Every query reads the same small table, with a value that is no UTF-8 among its rows; a
// query with parameters keeps the rows whose column of a parameter's name has its value.
MemorySource TablesFor(const Template& report) {
  std::vector<DataTable> tables;
  for (const QueryDefinition& query : report.Queries) {
    tables.push_back({query.Name,
                      query.UserName,
                      {"Nr", "Name"},
                      {{"1", "Bäckerei Groß"}, {"2", "M\xFCller"}, {"3", ""}},
                      {ColumnKind::Number, ColumnKind::Text}});
  }
  return MemorySource(std::move(tables));
}

void CheckPages(const PreparedPages& pages, std::size_t& objects) {
  Require(!pages.Pages.empty(), "a layout has a page");
  Require(pages.Pages.size() <= Limits::MaxPages, "no more pages than the limit");
  std::size_t textBytes = 0;
  for (const PreparedPage& page : pages.Pages) {
    Require(std::isfinite(page.Width) && std::isfinite(page.Height) && page.Width > 0 &&
                page.Height > 0,
            "a page has a size");
    for (const PlacedObject& placed : page.Objects) {
      ++objects;
      Require(std::isfinite(placed.X) && std::isfinite(placed.Y), "objects stand at finite places");
      Require(placed.Object->Visible, "hidden objects are not placed");
      Require(fuzz_support::IsUtf8(placed.Text), "texts are UTF-8");
      Require(placed.Text.size() <= Limits::MaxMemoTextBytes, "no memo beyond the limit");
      textBytes += placed.Text.size();
    }
  }
  Require(objects <= Limits::MaxPlacedObjects, "no more objects than the limit");
  Require(textBytes <= Limits::MaxTextBytes, "no more text than the limit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string xml(fuzz_support::AsText(data, size));
  try {
    const Template report = ParseTemplate(xml, kNoFiles);
    if (report.Pages.empty()) return 0;
    MemorySource tables = TablesFor(report);
    const ReportData rows = ReadData(report.Queries, &tables, 45000.5);
    const PreparedPages pages = LayOut(report, rows, TextHeight);
    std::size_t objects = 0;
    CheckPages(pages, objects);
    if (pages.Pages.size() > kMaxDrawnPages || objects > kMaxDrawnObjects) return 0;
    const std::string pdf = DrawPdf(pages, PdfSettings{"Autor", "Betreff"});
    Require(pdf.starts_with("%PDF-"), "the document starts as a PDF");
    Require(pdf.ends_with("%%EOF\n"), "the document ends as a PDF");
  } catch (const ReportError&) {
    // refused: no template, or beyond a limit
  }
  return 0;
}
