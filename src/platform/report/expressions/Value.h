// A value of the expression language: what a field, a variable, a literal or a function
// gives, with the conversions the template's script language makes between them (a text
// that reads as a number counts as the number, and so on), in German regional settings.
#pragma once

#include <optional>
#include <string>

namespace platform::report {

enum class ValueKind { Null, Number, Text, DateTime, Boolean };

struct Value {
  ValueKind Kind = ValueKind::Null;
  double Number = 0;  // a number; days since 30.12.1899 for a date-time; 1 or 0 for a boolean
  std::string Text;

  static Value OfNumber(double number) { return {ValueKind::Number, number, {}}; }
  static Value OfText(std::string text) { return {ValueKind::Text, 0, std::move(text)}; }
  static Value OfDateTime(double days) { return {ValueKind::DateTime, days, {}}; }
  static Value OfBoolean(bool value) { return {ValueKind::Boolean, value ? 1.0 : 0.0, {}}; }
};

// Why an expression gives no value (a text that is no number, a division by zero, ...): the
// expression prints nothing.
struct EvaluationError {
  std::string Cause;
};

// The value as text: numbers with a decimal comma ("1234,5"), date-times as dd.mm.yyyy,
// with hh:nn:ss when they have a time of day (a time alone without the date), booleans as
// "True" and "False", Null as "".
std::string ToText(const Value& value);
// The value as a number, a text through its decimal comma or point; nullopt when it is no
// number. Null is 0.
std::optional<double> ToNumber(const Value& value);
// The same; EvaluationError when it is no number.
double NumberOf(const Value& value);
// True, False, a number other than 0, the texts "True" and "False"; EvaluationError else.
bool TruthOf(const Value& value);
// A date-time, or a text that reads as one; EvaluationError else.
double DateTimeOf(const Value& value);

}  // namespace platform::report
