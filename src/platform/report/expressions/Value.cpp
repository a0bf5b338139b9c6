#include "platform/report/expressions/Value.h"

#include <cmath>

#include "platform/text/Text.h"

namespace platform::report {

std::string ToText(const Value& value) {
  switch (value.Kind) {
    case ValueKind::Null:
      return {};
    case ValueKind::Number:
      return text::FloatToStr(value.Number);
    case ValueKind::Text:
      return value.Text;
    case ValueKind::Boolean:
      return value.Number != 0 ? "True" : "False";
    case ValueKind::DateTime:
      try {
        if (std::trunc(value.Number) == 0) return text::TimeToStr(value.Number);
        return text::DateTimeToStr(value.Number);
      } catch (const std::exception&) {
        return {};  // beyond the years 1..9999
      }
  }
  return {};
}

std::optional<double> ToNumber(const Value& value) {
  if (value.Kind == ValueKind::Null) return 0.0;
  if (value.Kind != ValueKind::Text) return value.Number;
  double number = 0;
  if (!text::TryStrToFloat(text::TrimmedView(value.Text), number) || !std::isfinite(number)) {
    return std::nullopt;
  }
  return number;
}

double NumberOf(const Value& value) {
  const std::optional<double> number = ToNumber(value);
  if (!number) throw EvaluationError{"\"" + value.Text + "\" is no number"};
  return *number;
}

bool TruthOf(const Value& value) {
  if (value.Kind == ValueKind::Text) {
    if (text::SameText(value.Text, "True")) return true;
    if (text::SameText(value.Text, "False") || value.Text.empty()) return false;
  }
  return NumberOf(value) != 0;
}

double DateTimeOf(const Value& value) {
  if (value.Kind != ValueKind::Text) return NumberOf(value);
  double days = 0;
  if (!text::TryStrToDateTime(text::TrimmedView(value.Text), days)) {
    throw EvaluationError{"\"" + value.Text + "\" is no date"};
  }
  return days;
}

}  // namespace platform::report
