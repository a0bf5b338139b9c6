// Laying a template out into pages: bands stacked in the printable area, memo texts with
// their expressions filled in.
#pragma once

#include <string>
#include <vector>

#include "platform/report/Template.h"
#include "platform/text/Text.h"

namespace platform::report {

// One dataset's rows as texts, read once when the report is prepared.
struct DataTable {
  std::string Name, UserName;
  std::vector<std::string> Columns;
  std::vector<std::vector<std::string>> Rows;
};

struct ReportData {
  std::vector<DataTable> Tables;
  text::TDateTime Now = 0;  // what [Date] and [Time] show, the same on every page
};

// An object at its place on a page (pixels from the paper's top left corner); it points
// into the template, which outlives the prepared pages.
struct PlacedObject {
  const ReportObject* Object = nullptr;
  double X = 0, Y = 0;
  std::string Text;  // a memo's text with its expressions filled in
};

struct PreparedPage {
  double Width = 0, Height = 0;
  std::vector<PlacedObject> Objects;
};

struct PreparedPages {
  std::vector<PreparedPage> Pages;
};

// ReportError for a dataset or field the template names but the data lacks.
PreparedPages LayOut(const Template& report, const ReportData& data);

// The memo text with [Dataset."Field"], [Date], [Time], [Page#] and [TotalPages#] filled
// in; rows[i] is the current row of data.Tables[i].
std::string FillIn(const std::string& text, const ReportData& data, const std::vector<int>& rows,
                   int page, int totalPages);

}  // namespace platform::report
