#include "platform/report/Layout.h"

#include <cstddef>
#include <string_view>

namespace platform::report {
namespace {

using text::SameText;

const DataTable* FindTable(const ReportData& data, std::string_view name, std::size_t& index) {
  for (index = 0; index < data.Tables.size(); ++index) {
    const DataTable& table = data.Tables[index];
    if (SameText(table.Name, name) || SameText(table.UserName, name)) return &table;
  }
  return nullptr;
}

// [Dataset."Field"]: the field of the dataset's current row.
std::string FieldValue(std::string_view expression, std::size_t dot, const ReportData& data,
                       const std::vector<int>& rows) {
  const std::string_view tableName = text::TrimmedView(expression.substr(0, dot));
  const std::string_view fieldName = expression.substr(dot + 2, expression.size() - dot - 3);
  std::size_t index = 0;
  const DataTable* table = FindTable(data, tableName, index);
  if (!table) throw ReportError("unknown dataset in [" + std::string(expression) + "]");
  for (std::size_t column = 0; column < table->Columns.size(); ++column) {
    if (!SameText(table->Columns[column], fieldName)) continue;
    const int row = rows[index];
    if (row < 0 || row >= static_cast<int>(table->Rows.size())) return {};
    return table->Rows[row][column];
  }
  throw ReportError("unknown field in [" + std::string(expression) + "]");
}

// Hands out pages and places bands on them, from the top of the printable area down to
// the page footer.
class Pager {
 public:
  Pager(const PageTemplate& page, const ReportData& data, std::vector<int>& rows,
        PreparedPages& result, int totalPages)
      : page_(page), data_(data), rows_(rows), result_(result), totalPages_(totalPages) {
    for (const Band& band : page.Bands) {
      if (band.Kind == BandKind::PageHeader && !header_) header_ = &band;
      if (band.Kind == BandKind::PageFooter && !footer_) footer_ = &band;
      if (band.Kind == BandKind::ReportTitle) headerAfterTitle_ = page.TitleBeforeHeader;
    }
    footerTop_ = page.Height - page.BottomMargin - (footer_ ? footer_->Height : 0);
  }

  void Print(const Band& band) {
    if (!open_) StartPage();
    if (y_ + band.Height > footerTop_ && !fresh_) {
      FinishPage();
      StartPage();
    }
    Place(band, y_);
    y_ += band.Height;
    fresh_ = false;
    if (band.Kind == BandKind::ReportTitle && headerAfterTitle_) {
      headerAfterTitle_ = false;
      PlaceHeader();
    }
  }

  void Finish() {
    if (!open_) StartPage();
    FinishPage();
  }

 private:
  void StartPage() {
    PreparedPage& added = result_.Pages.emplace_back();
    added.Width = page_.Width;
    added.Height = page_.Height;
    open_ = fresh_ = true;
    y_ = page_.TopMargin;
    if (!headerAfterTitle_) PlaceHeader();
  }

  void PlaceHeader() {
    if (!header_) return;
    Place(*header_, y_);
    y_ += header_->Height;
  }

  void FinishPage() {
    if (footer_) Place(*footer_, footerTop_);
    open_ = false;
  }

  void Place(const Band& band, double top) {
    PreparedPage& target = result_.Pages.back();
    const int pageNumber = static_cast<int>(result_.Pages.size());
    for (const ReportObject& object : band.Objects) {
      PlacedObject& placed = target.Objects.emplace_back();
      placed.Object = &object;
      placed.X = page_.LeftMargin + object.Left;
      placed.Y = top + object.Top;
      if (object.Kind == ObjectKind::Memo) {
        placed.Text = object.AllowExpressions
                          ? FillIn(object.Text, data_, rows_, pageNumber, totalPages_)
                          : object.Text;
      }
    }
  }

  const PageTemplate& page_;
  const ReportData& data_;
  std::vector<int>& rows_;
  PreparedPages& result_;
  int totalPages_;
  const Band* header_ = nullptr;
  const Band* footer_ = nullptr;
  double footerTop_ = 0;
  double y_ = 0;
  bool open_ = false;
  bool fresh_ = false;
  bool headerAfterTitle_ = false;  // the first page's header waits for the report title
};

PreparedPages LayOutOnce(const Template& report, const ReportData& data, int totalPages) {
  PreparedPages result;
  std::vector<int> rows(data.Tables.size(), 0);
  for (const PageTemplate& page : report.Pages) {
    Pager pager(page, data, rows, result, totalPages);
    for (const Band& band : page.Bands) {
      if (band.Kind == BandKind::PageHeader || band.Kind == BandKind::PageFooter) continue;
      if (band.Kind != BandKind::MasterData) {
        pager.Print(band);
      } else if (band.DataSet.empty()) {
        for (int i = 0; i < band.RowCount; ++i) pager.Print(band);
      } else {
        std::size_t index = 0;
        const DataTable* table = FindTable(data, band.DataSet, index);
        if (!table) throw ReportError("unknown dataset " + band.DataSet);
        for (rows[index] = 0; rows[index] < static_cast<int>(table->Rows.size()); ++rows[index]) {
          pager.Print(band);
        }
        rows[index] = 0;  // elsewhere a dataset shows its first row
      }
    }
    pager.Finish();
  }
  return result;
}

}  // namespace

std::string FillIn(const std::string& text, const ReportData& data, const std::vector<int>& rows,
                   int page, int totalPages) {
  std::string result;
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t open = text.find('[', position);
    const std::size_t close = open == std::string::npos ? open : text.find(']', open);
    if (close == std::string::npos) break;
    result.append(text, position, open - position);
    const std::string_view expression =
        text::TrimmedView(std::string_view(text).substr(open + 1, close - open - 1));
    const std::size_t dot = expression.find(".\"");
    if (expression == "Date") {
      result += text::DateToStr(data.Now);
    } else if (expression == "Time") {
      result += text::TimeToStr(data.Now);
    } else if (expression == "Page#") {
      result += std::to_string(page);
    } else if (expression == "TotalPages#") {
      result += std::to_string(totalPages);
    } else if (dot != std::string_view::npos && dot > 0 && expression.size() >= dot + 3 &&
               expression.back() == '"') {
      result += FieldValue(expression, dot, data, rows);
    } else {
      result.append(text, open, close - open + 1);
    }
    position = close + 1;
  }
  result.append(text, position);
  return result;
}

PreparedPages LayOut(const Template& report, const ReportData& data) {
  // Page breaks depend on band heights alone, so the first pass only counts the pages.
  const int totalPages = static_cast<int>(LayOutOnce(report, data, 0).Pages.size());
  return LayOutOnce(report, data, totalPages);
}

}  // namespace platform::report
