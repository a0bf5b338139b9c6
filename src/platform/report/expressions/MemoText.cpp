// A memo's text split at its expression delimiters, read once and filled in per print.
#include <cctype>

#include "platform/report/Limits.h"
#include "platform/report/expressions/Expressions.h"
#include "platform/report/expressions/Formats.h"

namespace platform::report {
namespace {

void CheckMemoText(const std::string& text) {
  if (text.size() > Limits::MaxMemoTextBytes) {
    throw ReportError("a memo's text has more than " + std::to_string(Limits::MaxMemoTextBytes) +
                      " bytes");
  }
}

// Where the expression that opens at start (just after its opening delimiter) closes:
// delimiters inside it nest, and quoted texts inside it do not count; npos when it does not
// close.
std::size_t ClosingDelimiter(std::string_view text, std::size_t start, std::string_view open,
                             std::string_view close) {
  int depth = 1;
  for (std::size_t i = start; i < text.size();) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = text.find(c, i + 1);
      if (end == std::string_view::npos) return end;
      i = end + 1;
    } else if (text.substr(i, close.size()) == close) {
      if (--depth == 0) return i;
      i += close.size();
    } else if (text.substr(i, open.size()) == open) {
      ++depth;
      i += open.size();
    } else {
      ++i;
    }
  }
  return std::string_view::npos;
}

// Where a display format written after the expression starts ("<x> #n#,##0.00",
// "<d> #ddd.mm.yyyy", "<b> #bnein,ja"): the first "#" outside quotes before n, d or b; npos
// when there is none ("#13" of a character code is no format).
std::size_t InlineFormatStart(std::string_view expression) {
  for (std::size_t i = 0; i + 1 < expression.size(); ++i) {
    const char c = expression[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = expression.find(c, i + 1);
      if (end == std::string_view::npos) return end;
      i = end;
    } else if (c == '#' &&
               std::string_view("nNdDbB").find(expression[i + 1]) != std::string_view::npos) {
      return i;
    }
  }
  return std::string_view::npos;
}

DisplayFormat InlineFormat(std::string_view written) {
  DisplayFormat format;
  const char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(written[1])));
  format.Kind = kind == 'n'   ? DisplayKind::Numeric
                : kind == 'd' ? DisplayKind::DateTime
                              : DisplayKind::Boolean;
  format.FormatStr = std::string(written.substr(2));
  // "%2,2f": the designer lets the precision follow a comma too.
  if (format.Kind == DisplayKind::Numeric && format.FormatStr.starts_with('%')) {
    const std::size_t comma = format.FormatStr.find(',');
    if (comma != std::string::npos) format.FormatStr[comma] = '.';
  }
  return format;
}

}  // namespace

MemoText::MemoText(const ReportObject& memo, const Names& names) : memo_(&memo) {
  const std::string& text = memo.Text;
  if (!memo.AllowExpressions) {
    parts_.push_back({text, Expression(), std::nullopt});
    return;
  }
  const std::string_view open = memo.OpenDelimiter, close = memo.CloseDelimiter;
  std::size_t position = 0;
  std::string literal;
  while (position < text.size()) {
    const std::size_t start = text.find(open, position);
    const std::size_t end = start == std::string::npos
                                ? start
                                : ClosingDelimiter(text, start + open.size(), open, close);
    if (end == std::string::npos) break;
    literal.append(text, position, start - position);
    std::string_view expression =
        std::string_view(text).substr(start + open.size(), end - start - open.size());
    std::optional<DisplayFormat> format;
    if (const std::size_t at = InlineFormatStart(expression); at != std::string_view::npos) {
      format = InlineFormat(expression.substr(at));
      expression = expression.substr(0, at);
    }
    parts_.push_back({std::move(literal), Expression::Parse(expression, names), format});
    literal.clear();
    position = end + close.size();
  }
  literal.append(text, position);
  if (!literal.empty() || parts_.empty()) {
    parts_.push_back({std::move(literal), Expression(), std::nullopt});
  }
}

std::string MemoText::FillIn(const Scope& scope) const {
  std::string result;
  for (const Part& part : parts_) {
    result += part.Literal;
    if (!part.Formula.Valid()) continue;
    const std::optional<Value> value = part.Formula.Evaluate(scope);
    if (!value) continue;
    if (memo_->HideZeros && value->Kind == ValueKind::Number && value->Number == 0) continue;
    result += FormatForDisplay(*value, part.Format ? *part.Format : memo_->Format);
    CheckMemoText(result);
  }
  CheckMemoText(result);
  return result;
}

std::vector<const AggregateCall*> MemoText::Aggregates() const {
  std::vector<const AggregateCall*> calls;
  for (const Part& part : parts_) {
    for (const auto& call : part.Formula.Aggregates()) calls.push_back(call.get());
  }
  return calls;
}

}  // namespace platform::report
