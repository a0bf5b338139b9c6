#include "platform/report/layout/Layout.h"

#include <cstddef>
#include <string_view>

#include "platform/report/Limits.h"
#include "platform/report/expressions/Expressions.h"

namespace platform::report {
namespace {

// What one layout has made so far; ReportError beyond the limits.
class LayoutBudget {
 public:
  void TakePage() { Take(pages_, 1, Limits::MaxPages, "pages"); }
  void TakeObject() { Take(objects_, 1, Limits::MaxPlacedObjects, "objects"); }
  void TakeRow() { Take(rows_, 1, Limits::MaxRows, "rows of data bands"); }
  void TakeText(const std::string& text) {
    if (text.size() > Limits::MaxMemoTextBytes) {
      throw ReportError("a memo's text has more than " + std::to_string(Limits::MaxMemoTextBytes) +
                        " bytes");
    }
    Take(textBytes_, text.size(), Limits::MaxTextBytes, "bytes of text");
  }

 private:
  static void Take(std::size_t& count, std::size_t more, std::size_t limit, const char* what) {
    count += more;
    if (count > limit) {
      throw ReportError("the report has more than " + std::to_string(limit) + " " + what);
    }
  }

  std::size_t pages_ = 0, objects_ = 0, rows_ = 0, textBytes_ = 0;
};

// Hands out pages and places bands on them, from the top of the printable area down to
// the page footer.
class Pager {
 public:
  Pager(const PageTemplate& page, const ReportData& data, std::vector<int>& rows,
        PreparedPages& result, int totalPages, LayoutBudget& budget)
      : page_(page),
        data_(data),
        rows_(rows),
        result_(result),
        totalPages_(totalPages),
        budget_(budget) {
    for (const Band& band : page.Bands) {
      if (!band.Visible) continue;
      if (band.Kind == BandKind::PageHeader && !header_) header_ = &band;
      if (band.Kind == BandKind::PageFooter && !footer_) footer_ = &band;
      if (band.Kind == BandKind::ReportTitle) headerAfterTitle_ = page.TitleBeforeHeader;
    }
    footerTop_ = page.Height - page.BottomMargin - (footer_ ? footer_->Height : 0);
  }

  void Print(const Band& band) {
    if (band.Kind != BandKind::ReportTitle) PlacePageObjectsOnce();
    if (!open_) StartPage();
    if (y_ + band.Height > footerTop_ && !fresh_) {
      FinishPage();
      StartPage();
    }
    Place(band.Objects, page_.LeftMargin, y_);
    y_ += band.Height;
    fresh_ = false;
    if (band.Kind == BandKind::ReportTitle && headerAfterTitle_) {
      headerAfterTitle_ = false;
      PlaceHeader();
    }
  }

  void Finish() {
    PlacePageObjectsOnce();
    if (!open_) StartPage();
    FinishPage();
  }

 private:
  void StartPage() {
    budget_.TakePage();
    PreparedPage& added = result_.Pages.emplace_back();
    added.Width = page_.Width;
    added.Height = page_.Height;
    open_ = fresh_ = true;
    y_ = page_.TopMargin;
    if (!headerAfterTitle_) PlaceHeader();
  }

  // The objects outside any band, on the first page, where the printable area begins;
  // they take no room from the bands.
  void PlacePageObjectsOnce() {
    if (pageObjectsPlaced_) return;
    pageObjectsPlaced_ = true;
    if (!open_) StartPage();
    Place(page_.Objects, page_.LeftMargin, page_.TopMargin);
  }

  void PlaceHeader() {
    if (!header_) return;
    Place(header_->Objects, page_.LeftMargin, y_);
    y_ += header_->Height;
  }

  void FinishPage() {
    if (footer_) Place(footer_->Objects, page_.LeftMargin, footerTop_);
    open_ = false;
  }

  void Place(const std::vector<ReportObject>& objects, double left, double top) {
    PreparedPage& target = result_.Pages.back();
    const int pageNumber = static_cast<int>(result_.Pages.size());
    for (const ReportObject& object : objects) {
      if (!object.Visible) continue;
      budget_.TakeObject();
      PlacedObject& placed = target.Objects.emplace_back();
      placed.Object = &object;
      placed.X = left + object.Left;
      placed.Y = top + object.Top;
      if (object.Kind == ObjectKind::Memo || object.Kind == ObjectKind::Barcode) {
        placed.Text = object.AllowExpressions
                          ? FillIn(object.Text, data_, rows_, pageNumber, totalPages_)
                          : object.Text;
        budget_.TakeText(placed.Text);
      }
      if (object.Kind == ObjectKind::Picture && !object.DataField.empty()) {
        placed.Picture = PictureOfRow(object);
      }
    }
  }

  std::shared_ptr<const std::string> PictureOfRow(const ReportObject& picture) const {
    std::size_t index = 0;
    const DataTable* table = FindTable(data_, picture.DataSet, index);
    if (!table) throw ReportError("unknown dataset " + picture.DataSet);
    return PictureValue(*table, static_cast<std::size_t>(rows_[index]), picture.DataField);
  }

  const PageTemplate& page_;
  const ReportData& data_;
  std::vector<int>& rows_;
  PreparedPages& result_;
  int totalPages_;
  LayoutBudget& budget_;
  const Band* header_ = nullptr;
  const Band* footer_ = nullptr;
  double footerTop_ = 0;
  double y_ = 0;
  bool open_ = false;
  bool fresh_ = false;
  bool headerAfterTitle_ = false;  // the first page's header waits for the report title
  bool pageObjectsPlaced_ = false;
};

void PrintDataBand(const Band& band, const ReportData& data, std::vector<int>& rows, Pager& pager,
                   LayoutBudget& budget) {
  if (band.DataSet.empty()) {
    for (int i = 0; i < band.RowCount; ++i) {
      budget.TakeRow();
      pager.Print(band);
    }
    return;
  }
  std::size_t index = 0;
  const DataTable* table = FindTable(data, band.DataSet, index);
  if (!table) throw ReportError("unknown dataset " + band.DataSet);
  for (rows[index] = 0; rows[index] < static_cast<int>(table->Rows.size()); ++rows[index]) {
    budget.TakeRow();
    pager.Print(band);
  }
  rows[index] = 0;  // elsewhere a dataset shows its first row
}

PreparedPages LayOutOnce(const Template& report, const ReportData& data, int totalPages) {
  PreparedPages result;
  LayoutBudget budget;
  std::vector<int> rows(data.Tables.size(), 0);
  for (const PageTemplate& page : report.Pages) {
    Pager pager(page, data, rows, result, totalPages, budget);
    for (const Band& band : page.Bands) {
      if (!band.Visible) continue;
      if (band.Kind == BandKind::PageHeader || band.Kind == BandKind::PageFooter) continue;
      if (band.Kind == BandKind::MasterData) {
        PrintDataBand(band, data, rows, pager, budget);
      } else {
        pager.Print(band);
      }
    }
    pager.Finish();
  }
  return result;
}

}  // namespace

PreparedPages LayOut(const Template& report, const ReportData& data) {
  // Page breaks depend on band heights alone, so the first pass only counts the pages.
  const int totalPages = static_cast<int>(LayOutOnce(report, data, 0).Pages.size());
  return LayOutOnce(report, data, totalPages);
}

}  // namespace platform::report
