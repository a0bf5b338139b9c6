// The layout room: a template's bands laid out into pages.
//
// What the other rooms may rely on:
// - bands stack from the top of the printable area; on the first page the report title
//   comes above the page header unless the page says TitleBeforeHeader="False"; a band
//   that no longer fits above the column and page footer starts a new column (page columns)
//   or page; page header, column header, column footer and page footer repeat on every
//   page (PrintOnFirstPage, PrintOnLastPage honoured), the footers at the bottom of the
//   printable area; the overlay prints on every page over the rest;
// - the data area (bands from Header to Child) is read by position, as the designer shows
//   it: a data band's header is the Header above it, its footer the Footer below it, the
//   group headers above it wrap it (outermost first) and the group footers below it close
//   them (innermost first); a detail band belongs to the master band above it, a sub-detail
//   band to the detail band above it;
// - a data band prints once per row of its dataset (else RowCount times), leaving out rows
//   its Filter is false for; a detail prints its rows for each row of its master: a query
//   with parameters runs again with the master's values, a MasterFields link keeps the
//   matching rows; header and footer print around the rows when there are any; a group
//   starts where its Condition's value changes (its footer still sees the group's last
//   row); a header or group header with ReprintOnNewPage prints again at the top of each
//   new page inside it; StartNewPage starts a new page before a band unless the page is
//   still empty; a band's Child prints right after it; band columns print rows side by
//   side;
// - aggregates (SUM, COUNT, AVG, MIN, MAX) run over the prints of their data band (named,
//   else the data band of the header or footer they stand in, else the page's first master
//   band) since the band they stand in last printed: per group in a group footer, per master
//   row in a detail footer, per page in a page footer, over the report in the summary;
//   running totals (flag 2) are never reset;
// - a Stretched band grows with its memos whose StretchMode asks for it (their text's
//   height as the measure gives it), objects below a growing memo move down by its growth;
// - a group (KeepTogether), a row with its details (KeepTogether), a header with its first
//   row (KeepHeader) and a band with its child (KeepChild) start the next column or page
//   rather than split, unless they started at its top; a band that may split (AllowSplit)
//   or that is taller than an empty page splits, memos across the cut between lines;
// - a master row whose details have no rows prints only with PrintIfDetailEmpty; a hidden
//   data band goes through its rows unseen; after a data band its dataset shows its last
//   row; an EndlessHeight page ends below what it holds;
// - bands and objects with Visible="False" are not printed; objects on the page itself print
//   once, on the first page their report page starts, after its title and header;
// - a check box is checked by its StateExpression's value for the rows current where it
//   prints, else by Checked: true, a number or date other than 0, a text that is such a
//   number or a word for yes ("True", "T", "Yes", "Y", "Ja", "J", "Sim", "Si", "S", "Oui",
//   "X", without regard to case and blanks) are checked; no value (Null, an expression
//   that does not read or fails), an empty text and any other text are unchecked;
// - memo and barcode texts have their expressions filled in (the expression room), each at most
//   Limits::MaxMemoTextBytes; one layout holds at most Limits::MaxPages pages,
//   Limits::MaxPlacedObjects objects, Limits::MaxTextBytes of text and Limits::MaxRows
//   prints of data bands: beyond, ReportError;
// - a placed object points into the template, which outlives the prepared pages, or to a
//   grown copy the prepared pages hold.
#pragma once

#include <deque>
#include <functional>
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
  bool Checked = false;  // a check box's state
};

struct PreparedPage {
  double Width = 0, Height = 0;
  std::vector<PlacedObject> Objects;
};

struct PreparedPages {
  std::vector<PreparedPage> Pages;
  std::deque<ReportObject> Grown;  // memos with the height their text gave them
};

// The height in pixels the memo's text takes at the memo's width (without its gaps).
using TextMeasure = std::function<double(const ReportObject& memo, const std::string& text)>;

// ReportError for a dataset or field the template names but the data lacks, and beyond
// the limits. Without a measure, a text's height is estimated from its lines. The data's
// queries with parameters run again as their bands print.
PreparedPages LayOut(const Template& report, ReportData data, const TextMeasure& measure = {});

}  // namespace platform::report
