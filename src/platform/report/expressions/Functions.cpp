// The functions of the expression language, by the names the template's designer offers.
#include <algorithm>
#include <cmath>

#include "platform/report/Limits.h"
#include "platform/report/expressions/Formats.h"
#include "platform/report/expressions/Syntax.h"
#include "platform/text/Text.h"

namespace platform::report {
namespace {

using Arguments = std::vector<Value>;

std::string TextOf(const Value& value) {
  return ToText(value);
}

// A whole number from a value: Delphi rounds to the nearest, halves to the even one.
long long WholeOf(const Value& value) {
  const double number = std::nearbyint(NumberOf(value));
  if (!(std::abs(number) < 9.2e18)) throw EvaluationError{"the number is too large"};
  return static_cast<long long>(number);
}

std::string CharactersOf(const std::string& text, long long from, long long count) {
  if (from < 1) from = 1;
  if (count <= 0) return {};
  const std::size_t start = CharacterOffset(text, static_cast<std::size_t>(from - 1));
  const std::size_t length = static_cast<std::size_t>(std::min<long long>(count, text.size()));
  const std::size_t end = start + CharacterOffset(std::string_view(text).substr(start), length);
  return text.substr(start, end - start);
}

Value Copy(const Arguments& a) {
  return Value::OfText(CharactersOf(TextOf(a[0]), WholeOf(a[1]), WholeOf(a[2])));
}

Value Pos(const Arguments& a) {
  const std::string part = TextOf(a[0]), whole = TextOf(a[1]);
  const std::size_t at = part.empty() ? std::string::npos : whole.find(part);
  return Value::OfNumber(
      at == std::string::npos ? 0 : static_cast<double>(CharacterCount(whole.substr(0, at)) + 1));
}

Value Length(const Arguments& a) {
  return Value::OfNumber(static_cast<double>(CharacterCount(TextOf(a[0]))));
}

Value Trim(const Arguments& a) {
  return Value::OfText(text::Trim(TextOf(a[0])));
}

Value TrimLeft(const Arguments& a) {
  const std::string text = TextOf(a[0]);
  std::size_t start = 0;
  while (start < text.size() && static_cast<unsigned char>(text[start]) <= ' ') ++start;
  return Value::OfText(text.substr(start));
}

Value TrimRight(const Arguments& a) {
  std::string text = TextOf(a[0]);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  return Value::OfText(text);
}

Value UpperCase(const Arguments& a) {
  return Value::OfText(text::UpperCase(TextOf(a[0])));
}

Value LowerCase(const Arguments& a) {
  return Value::OfText(text::LowerCase(TextOf(a[0])));
}

Value IntToStr(const Arguments& a) {
  return Value::OfText(std::to_string(WholeOf(a[0])));
}

Value FloatToStr(const Arguments& a) {
  return Value::OfText(text::FloatToStr(NumberOf(a[0])));
}

Value DateToStr(const Arguments& a) {
  return Value::OfText(FormatDateTime("dd.mm.yyyy", DateTimeOf(a[0])));
}

Value TimeToStr(const Arguments& a) {
  return Value::OfText(FormatDateTime("hh:nn:ss", DateTimeOf(a[0])));
}

Value DateTimeToStr(const Arguments& a) {
  return Value::OfText(FormatDateTime("c", DateTimeOf(a[0])));
}

Value VarToStr(const Arguments& a) {
  return Value::OfText(TextOf(a[0]));
}

Value StrToInt(const Arguments& a) {
  const std::string text = text::Trim(TextOf(a[0]));
  const int fallback = -1;
  const int value = text::StrToIntDef(text, fallback);
  if (value == fallback && text != "-1") throw EvaluationError{"\"" + text + "\" is no integer"};
  return Value::OfNumber(value);
}

Value StrToFloat(const Arguments& a) {
  return Value::OfNumber(NumberOf(Value::OfText(TextOf(a[0]))));
}

Value StrToDate(const Arguments& a) {
  return Value::OfDateTime(DateTimeOf(Value::OfText(TextOf(a[0]))));
}

Value Round(const Arguments& a) {
  return Value::OfNumber(static_cast<double>(WholeOf(a[0])));
}

Value Int(const Arguments& a) {
  return Value::OfNumber(std::trunc(NumberOf(a[0])));
}

Value Trunc(const Arguments& a) {
  const double number = std::trunc(NumberOf(a[0]));
  if (!(std::abs(number) < 9.2e18)) throw EvaluationError{"the number is too large"};
  return Value::OfNumber(number);
}

Value Frac(const Arguments& a) {
  const double number = NumberOf(a[0]);
  return Value::OfNumber(number - std::trunc(number));
}

Value Abs(const Arguments& a) {
  return Value::OfNumber(std::abs(NumberOf(a[0])));
}

Value Max(const Arguments& a) {
  return NumberOf(a[0]) >= NumberOf(a[1]) ? a[0] : a[1];
}

Value Min(const Arguments& a) {
  return NumberOf(a[0]) <= NumberOf(a[1]) ? a[0] : a[1];
}

Value Chr(const Arguments& a) {
  const long long code = WholeOf(a[0]);
  if (code < 1 || code > 255) throw EvaluationError{"no character code"};
  return Value::OfText(text::Latin1ToUtf8(std::string(1, static_cast<char>(code))));
}

Value FormatFloatCall(const Arguments& a) {
  return Value::OfText(FormatFloat(TextOf(a[0]), NumberOf(a[1])));
}

Value FormatDateTimeCall(const Arguments& a) {
  return Value::OfText(FormatDateTime(TextOf(a[0]), DateTimeOf(a[1])));
}

Value FormatMaskTextCall(const Arguments& a) {
  return Value::OfText(FormatMaskText(TextOf(a[0]), TextOf(a[1])));
}

Value FormatCall(const Arguments& a) {
  return Value::OfText(FormatValues(TextOf(a[0]), Arguments(a.begin() + 1, a.end())));
}

Value DayOfWeek(const Arguments& a) {
  const double days = DateTimeOf(a[0]);
  try {
    return Value::OfNumber(text::DecodeDateTime(days).DayOfWeek);
  } catch (const std::exception&) {
    throw EvaluationError{"a date beyond the years 1 to 9999"};
  }
}

Value ValidInt(const Arguments& a) {
  try {
    StrToInt(a);
    return Value::OfBoolean(true);
  } catch (const EvaluationError&) {
    return Value::OfBoolean(false);
  }
}

Value ValidFloat(const Arguments& a) {
  return Value::OfBoolean(ToNumber(Value::OfText(TextOf(a[0]))).has_value());
}

Value ValidDate(const Arguments& a) {
  double days = 0;
  return Value::OfBoolean(text::TryStrToDateTime(text::TrimmedView(TextOf(a[0])), days));
}

constexpr std::size_t kMany = 2;  // Format's list of values counts as one argument

const Function kFunctions[] = {
    {"IIF", 3, 3, nullptr},
    {"FormatFloat", 2, 2, FormatFloatCall},
    {"FormatDateTime", 2, 2, FormatDateTimeCall},
    {"FormatMaskText", 2, 2, FormatMaskTextCall},
    {"Format", 1, kMany, FormatCall},
    {"Copy", 3, 3, Copy},
    {"Pos", 2, 2, Pos},
    {"Length", 1, 1, Length},
    {"Trim", 1, 1, Trim},
    {"TrimLeft", 1, 1, TrimLeft},
    {"TrimRight", 1, 1, TrimRight},
    {"UpperCase", 1, 1, UpperCase},
    {"AnsiUpperCase", 1, 1, UpperCase},
    {"LowerCase", 1, 1, LowerCase},
    {"AnsiLowerCase", 1, 1, LowerCase},
    {"IntToStr", 1, 1, IntToStr},
    {"FloatToStr", 1, 1, FloatToStr},
    {"CurrToStr", 1, 1, FloatToStr},
    {"DateToStr", 1, 1, DateToStr},
    {"TimeToStr", 1, 1, TimeToStr},
    {"DateTimeToStr", 1, 1, DateTimeToStr},
    {"VarToStr", 1, 1, VarToStr},
    {"StrToInt", 1, 1, StrToInt},
    {"StrToFloat", 1, 1, StrToFloat},
    {"StrToCurr", 1, 1, StrToFloat},
    {"StrToDate", 1, 1, StrToDate},
    {"StrToDateTime", 1, 1, StrToDate},
    {"StrToTime", 1, 1, StrToDate},
    {"Round", 1, 1, Round},
    {"Int", 1, 1, Int},
    {"Trunc", 1, 1, Trunc},
    {"Frac", 1, 1, Frac},
    {"Abs", 1, 1, Abs},
    {"Max", 2, 2, Max},
    {"Min", 2, 2, Min},
    {"Chr", 1, 1, Chr},
    {"DayOfWeek", 1, 1, DayOfWeek},
    {"ValidInt", 1, 1, ValidInt},
    {"ValidFloat", 1, 1, ValidFloat},
    {"ValidDate", 1, 1, ValidDate},
};

}  // namespace

const Function* FindFunction(std::string_view name) {
  for (const Function& function : kFunctions) {
    if (text::SameText(function.Name, name)) return &function;
  }
  return nullptr;
}

bool IsConditional(const Function& function) {
  return function.Call == nullptr;
}

}  // namespace platform::report
