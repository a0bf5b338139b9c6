// The layout room: a template's bands laid out into pages.
//
// What the other rooms may rely on:
// - bands stack from the top of the printable area; on the first page the report title
//   comes above the page header unless the page says TitleBeforeHeader="False"; a band
//   that no longer fits above the page footer starts a new page; page header and footer
//   repeat on every page, the footer at the bottom of the printable area; a master data
//   band prints once per row of its dataset, else RowCount times;
// - bands and objects with Visible="False" are left out; objects on the page itself print
//   once, on the first page their report page starts, after its title and header;
// - memo and barcode texts have their expressions filled in (the expression room), each at most
//   Limits::MaxMemoTextBytes; one layout holds at most Limits::MaxPages pages,
//   Limits::MaxPlacedObjects objects, Limits::MaxTextBytes of text and Limits::MaxRows
//   prints of data bands: beyond, ReportError;
// - a placed object points into the template, which outlives the prepared pages.
// A later step adds band kinds (groups, detail, child, columns) and stretching here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/report/data/Data.h"
#include "platform/report/template/Template.h"

namespace platform::report {

// An object at its place on a page (pixels from the paper's top left corner).
struct PlacedObject {
  const ReportObject* Object = nullptr;
  double X = 0, Y = 0;
  std::string Text;  // a memo's or barcode's text with its expressions filled in
  // A picture's bytes from its dataset's current row, when it shows a field.
  std::shared_ptr<const std::string> Picture;
};

struct PreparedPage {
  double Width = 0, Height = 0;
  std::vector<PlacedObject> Objects;
};

struct PreparedPages {
  std::vector<PreparedPage> Pages;
};

// ReportError for a dataset or field the template names but the data lacks, and beyond
// the limits.
PreparedPages LayOut(const Template& report, const ReportData& data);

}  // namespace platform::report
