#include "platform/report/expressions/Expressions.h"

#include "platform/report/Limits.h"

namespace platform::report {
namespace {

using text::SameText;

// Stops a memo's text as soon as it grows beyond the limit, before more is made of it.
void CheckMemoText(const std::string& text) {
  if (text.size() > Limits::MaxMemoTextBytes) {
    throw ReportError("a memo's text has more than " + std::to_string(Limits::MaxMemoTextBytes) +
                      " bytes");
  }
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

}  // namespace

const DataTable* FindTable(const ReportData& data, std::string_view name, std::size_t& index) {
  for (index = 0; index < data.Tables.size(); ++index) {
    const DataTable& table = data.Tables[index];
    if (SameText(table.Name, name) || SameText(table.UserName, name)) return &table;
  }
  return nullptr;
}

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
    CheckMemoText(result);
    position = close + 1;
  }
  result.append(text, position);
  CheckMemoText(result);
  return result;
}

}  // namespace platform::report
