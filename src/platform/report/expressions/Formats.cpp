#include "platform/report/expressions/Formats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/report/Limits.h"
#include "platform/text/Text.h"

namespace platform::report {
namespace {

constexpr const char* kLongMonths[] = {"Januar",    "Februar", "März",     "April",
                                       "Mai",       "Juni",    "Juli",     "August",
                                       "September", "Oktober", "November", "Dezember"};
constexpr const char* kShortMonths[] = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                                        "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
constexpr const char* kLongDays[] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                     "Donnerstag", "Freitag", "Samstag"};
constexpr const char* kShortDays[] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
constexpr std::string_view kCurrency = "€";
// Delphi's digits of a double: FormatFloat and Format round from these.
constexpr int kSignificantDigits = 15;
constexpr int kDefaultFixedDecimals = 2;

void CheckLength(std::size_t length) {
  if (length > Limits::MaxMemoTextBytes) {
    throw ReportError("a memo's text has more than " + std::to_string(Limits::MaxMemoTextBytes) +
                      " bytes");
  }
}

// ---- decimal digits -----------------------------------------------------------------

// A non-negative number as decimal digits: Digits with the decimal point after Point of
// them (Point may be negative or beyond the digits).
struct Decimal {
  std::string Digits;
  int Point = 0;
};

Decimal ToDecimal(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*e", kSignificantDigits - 1, std::abs(value));
  const std::string_view text(buffer);
  const std::size_t e = text.find('e');
  Decimal result;
  for (char c : text.substr(0, e)) {
    if (c != '.') result.Digits += c;
  }
  result.Point = std::atoi(buffer + e + 1) + 1;
  if (value == 0) result.Point = 1;
  return result;
}

// Rounded half away from zero to so many decimals; the digits before the point (at least
// "0" when there are none) and after it (exactly decimals of them).
std::pair<std::string, std::string> Rounded(double value, int decimals) {
  Decimal decimal = ToDecimal(value);
  const int keep = decimal.Point + decimals;  // digits of Digits kept
  std::string digits = decimal.Digits;
  if (keep < 0) {
    digits.clear();
  } else if (keep < static_cast<int>(digits.size())) {
    const bool up = digits[keep] >= '5';
    digits.resize(keep);
    if (up) {
      int i = keep - 1;
      for (; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
      if (i >= 0) {
        ++digits[i];
      } else {
        digits.insert(digits.begin(), '1');
        ++decimal.Point;
      }
    }
  }
  // Digits now hold the number from its first digit down to the last decimal kept.
  const int point = decimal.Point;
  std::string integer, fraction;
  for (int i = 0; i < point; ++i) {
    integer += i < static_cast<int>(digits.size()) ? digits[i] : '0';
  }
  for (int i = 0; i < decimals; ++i) {
    const int index = point + i;
    fraction += index >= 0 && index < static_cast<int>(digits.size()) ? digits[index] : '0';
  }
  const std::size_t first = integer.find_first_not_of('0');
  integer = first == std::string::npos ? "0" : integer.substr(first);
  return {integer, fraction};
}

std::string Grouped(const std::string& integer, std::string_view separator) {
  std::string result;
  for (std::size_t i = 0; i < integer.size(); ++i) {
    if (i > 0 && (integer.size() - i) % 3 == 0) result += separator;
    result += integer[i];
  }
  return result;
}

bool IsZero(const std::string& integer, const std::string& fraction) {
  return integer.find_first_not_of('0') == std::string::npos &&
         fraction.find_first_not_of('0') == std::string::npos;
}

// ---- FormatFloat ------------------------------------------------------------------------

// The format's sections (positive;negative;zero), split outside quotes.
std::vector<std::string_view> Sections(std::string_view format) {
  std::vector<std::string_view> sections;
  std::size_t start = 0;
  char quote = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      sections.push_back(format.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(format.substr(start));
  return sections;
}

// What a section's placeholders ask for.
struct SectionShape {
  int IntegerPlaceholders = 0;
  int FirstZero = -1;  // among the integer placeholders
  int MinDecimals = 0, MaxDecimals = 0;
  bool Thousands = false;
  bool Scientific = false;
  int ExponentDigits = 0;
  bool ExponentSign = false;  // "E+": a sign also for positive exponents
};

SectionShape ShapeOf(std::string_view section) {
  SectionShape shape;
  bool afterPoint = false;
  char quote = 0;
  for (std::size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if ((c == 'E' || c == 'e') && i + 1 < section.size() &&
               (section[i + 1] == '+' || section[i + 1] == '-') && !shape.Scientific) {
      shape.Scientific = true;
      shape.ExponentSign = section[i + 1] == '+';
      for (i += 2; i < section.size() && section[i] == '0'; ++i) ++shape.ExponentDigits;
      --i;
    } else if (shape.Scientific) {
      continue;
    } else if (c == '.') {
      afterPoint = true;
    } else if (c == ',') {
      if (!afterPoint) shape.Thousands = true;
    } else if (c == '0' || c == '#') {
      if (afterPoint) {
        ++shape.MaxDecimals;
        if (c == '0') shape.MinDecimals = shape.MaxDecimals;
      } else {
        if (c == '0' && shape.FirstZero < 0) shape.FirstZero = shape.IntegerPlaceholders;
        ++shape.IntegerPlaceholders;
      }
    }
  }
  return shape;
}

std::string FormatSection(std::string_view section, double value, bool withSign,
                          const NumberStyle& style) {
  const SectionShape shape = ShapeOf(section);
  int exponent = 0;
  if (shape.Scientific && value != 0) {
    const int integerDigits = std::max(1, shape.IntegerPlaceholders);
    exponent = static_cast<int>(std::floor(std::log10(std::abs(value)))) - (integerDigits - 1);
    value /= std::pow(10.0, exponent);
  }
  auto rounded = Rounded(value, shape.MaxDecimals);
  std::string& integer = rounded.first;
  std::string& fraction = rounded.second;
  while (static_cast<int>(fraction.size()) > shape.MinDecimals && fraction.back() == '0') {
    fraction.pop_back();
  }
  if (integer == "0") integer.clear();
  const int padded = shape.FirstZero < 0 ? 0 : shape.IntegerPlaceholders - shape.FirstZero;
  if (static_cast<int>(integer.size()) < padded) integer.insert(0, padded - integer.size(), '0');

  std::string result = withSign ? "-" : "";
  int placeholder = 0;
  bool afterPoint = false, exponentDone = false;
  std::size_t fractionIndex = 0;
  char quote = 0;
  const auto emitIntegerDigit = [&](int index) {
    // The digits that belong to this placeholder: all the extra leading ones at the first.
    const int fromEnd = shape.IntegerPlaceholders - index;  // digits at and after it
    const int length = static_cast<int>(integer.size());
    const int begin = index == 0 ? 0 : std::max(0, length - fromEnd);
    const int end = std::max(0, length - fromEnd + 1);
    for (int d = begin; d < end; ++d) {
      result += integer[d];
      const int remaining = length - d - 1;
      if (shape.Thousands && remaining > 0 && remaining % 3 == 0) result += style.ThousandSeparator;
    }
  };
  for (std::size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        result += c;
      }
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (shape.Scientific && !exponentDone && (c == 'E' || c == 'e') &&
               i + 1 < section.size() && (section[i + 1] == '+' || section[i + 1] == '-')) {
      exponentDone = true;
      result += c;
      if (exponent < 0) {
        result += '-';
      } else if (shape.ExponentSign) {
        result += '+';
      }
      std::string digits = std::to_string(std::abs(exponent));
      if (static_cast<int>(digits.size()) < shape.ExponentDigits) {
        digits.insert(0, shape.ExponentDigits - digits.size(), '0');
      }
      result += digits;
      for (i += 2; i < section.size() && section[i] == '0'; ++i) {
      }
      --i;
    } else if (c == '.') {
      if (!afterPoint && !fraction.empty()) result += style.DecimalSeparator;
      afterPoint = true;
    } else if (c == ',') {
      // Thousands are grouped with the digits.
    } else if (c == '0' || c == '#') {
      if (afterPoint) {
        if (fractionIndex < fraction.size()) result += fraction[fractionIndex];
        ++fractionIndex;
      } else {
        emitIntegerDigit(placeholder++);
      }
    } else {
      result += c;
    }
    CheckLength(result.size());
  }
  return result;
}

// ---- Format -----------------------------------------------------------------------------

std::string Padded(std::string text, int width, bool left) {
  if (width > 0) CheckLength(static_cast<std::size_t>(width));
  const std::size_t length = CharacterCount(text);
  if (static_cast<int>(length) < width) {
    const std::string blanks(width - length, ' ');
    text = left ? text + blanks : blanks + text;
  }
  return text;
}

std::string Scientific(double value, int precision, const NumberStyle& style) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*E", std::clamp(precision, 1, 18) - 1, value);
  std::string text = buffer;
  const std::size_t e = text.find('E');
  const std::string mantissa = text::ReplaceAll(text.substr(0, e), ".", style.DecimalSeparator);
  const int exponent = std::atoi(text.c_str() + e + 1);
  std::string digits = std::to_string(std::abs(exponent));
  while (digits.size() < 3) digits.insert(0, "0");
  return mantissa + "E" + (exponent < 0 ? "-" : "+") + digits;
}

std::string General(double value, int precision, const NumberStyle& style) {
  if (precision <= 0 || precision > kSignificantDigits) precision = kSignificantDigits;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
  double rounded = std::strtod(buffer, nullptr);
  return text::ReplaceAll(text::FloatToStr(rounded), ",", style.DecimalSeparator);
}

std::string Fixed(double value, int decimals, bool thousands, const NumberStyle& style) {
  auto [integer, fraction] = Rounded(value, decimals);
  std::string result = value < 0 && !IsZero(integer, fraction) ? "-" : "";
  result += thousands ? Grouped(integer, style.ThousandSeparator) : integer;
  if (!fraction.empty()) result += style.DecimalSeparator + fraction;
  return result;
}

long long WholeNumberOf(const Value& value) {
  const double number = NumberOf(value);
  if (number != std::trunc(number) || std::abs(number) > 9.2e18) {
    throw EvaluationError{"the format wants a whole number"};
  }
  return static_cast<long long>(number);
}

std::string OneValue(char type, const Value& value, int precision, const NumberStyle& style) {
  switch (type) {
    case 'd':
    case 'u': {
      const long long number = WholeNumberOf(value);
      std::string digits = std::to_string(std::llabs(number));
      if (precision > 0) {
        CheckLength(static_cast<std::size_t>(precision));
        if (static_cast<int>(digits.size()) < precision) {
          digits.insert(0, precision - digits.size(), '0');
        }
      }
      return (number < 0 ? "-" : "") + digits;
    }
    case 'x': {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%llX",
                    static_cast<unsigned long long>(WholeNumberOf(value)));
      std::string digits = buffer;
      if (precision > 0) {
        CheckLength(static_cast<std::size_t>(precision));
        if (static_cast<int>(digits.size()) < precision) {
          digits.insert(0, precision - digits.size(), '0');
        }
      }
      return digits;
    }
    case 'f':
      return Fixed(NumberOf(value), precision < 0 ? kDefaultFixedDecimals : std::min(precision, 18),
                   false, style);
    case 'n':
      return Fixed(NumberOf(value), precision < 0 ? kDefaultFixedDecimals : std::min(precision, 18),
                   true, style);
    case 'm': {
      const double number = NumberOf(value);
      return Fixed(number, precision < 0 ? kDefaultFixedDecimals : std::min(precision, 18), true,
                   style) +
             " " + std::string(kCurrency);
    }
    case 'g':
      return General(NumberOf(value), precision, style);
    case 'e':
      return Scientific(NumberOf(value), precision < 0 ? kSignificantDigits : precision, style);
    case 's': {
      std::string text = ToText(value);
      if (precision >= 0) text.resize(CharacterOffset(text, static_cast<std::size_t>(precision)));
      return text;
    }
    default:
      throw EvaluationError{std::string("the format has no type '") + type + "'"};
  }
}

// Digits of a width or precision.
int ReadCount(std::string_view format, std::size_t& i) {
  long long count = 0;
  while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
    count = std::min<long long>(count * 10 + (format[i] - '0'), 1LL << 40);
    ++i;
  }
  CheckLength(static_cast<std::size_t>(count));
  return static_cast<int>(count);
}

// ---- FormatDateTime -------------------------------------------------------------------

std::size_t RunOf(std::string_view format, std::size_t i) {
  const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i])));
  std::size_t end = i;
  while (end < format.size() && std::tolower(static_cast<unsigned char>(format[end])) == c) ++end;
  return end - i;
}

std::string TwoDigits(int value) {
  return (value < 10 ? "0" : "") + std::to_string(value);
}

bool HasAmPm(std::string_view format) {
  const std::string lower = text::LowerCase(format);
  return lower.find("am/pm") != std::string::npos || lower.find("a/p") != std::string::npos;
}

}  // namespace

std::size_t CharacterCount(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::size_t CharacterOffset(std::string_view text, std::size_t characters) {
  std::size_t offset = 0;
  for (; offset < text.size(); ++offset) {
    if ((static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) continue;
    if (characters-- == 0) break;
  }
  return offset;
}

std::string FormatFloat(std::string_view format, double value, const NumberStyle& style) {
  if (!std::isfinite(value)) throw EvaluationError{"no finite number"};
  if (format.empty()) return text::ReplaceAll(text::FloatToStr(value), ",", style.DecimalSeparator);
  const std::vector<std::string_view> sections = Sections(format);
  std::string_view section = sections[0];
  bool withSign = value < 0;
  const SectionShape first = ShapeOf(sections[0]);
  const auto [integer, fraction] = Rounded(value, first.MaxDecimals);
  if (IsZero(integer, fraction) && !first.Scientific) {
    withSign = false;
    if (sections.size() >= 3 && !sections[2].empty()) section = sections[2];
  } else if (value < 0 && sections.size() >= 2 && !sections[1].empty()) {
    section = sections[1];
    withSign = false;
  }
  return FormatSection(section, std::abs(value), withSign, style);
}

std::string FormatDateTime(std::string_view format, double days) {
  if (!std::isfinite(days)) throw EvaluationError{"no date"};
  text::DateTimeParts parts{};
  try {
    parts = text::DecodeDateTime(days);
  } catch (const std::exception&) {
    throw EvaluationError{"a date beyond the years 1 to 9999"};
  }
  if (format.empty()) format = "c";
  const bool twelveHours = HasAmPm(format);
  std::string result;
  bool afterHour = false;
  for (std::size_t i = 0; i < format.size();) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i])));
    if (format[i] == '"' || format[i] == '\'') {
      const std::size_t end = format.find(format[i], i + 1);
      result += format.substr(i + 1, end == std::string_view::npos ? end : end - i - 1);
      i = end == std::string_view::npos ? format.size() : end + 1;
      continue;
    }
    const std::size_t run = RunOf(format, i);
    const std::string_view rest = format.substr(i);
    if (text::StartsWithText(rest, "am/pm")) {
      result += parts.Hour < 12 ? "am" : "pm";
      i += 5;
      continue;
    }
    if (text::StartsWithText(rest, "a/p")) {
      result += parts.Hour < 12 ? "a" : "p";
      i += 3;
      continue;
    }
    const int hour12 = parts.Hour % 12 == 0 ? 12 : parts.Hour % 12;
    const int hour = twelveHours ? hour12 : parts.Hour;
    switch (c) {
      case 'c':
        result += text::DateToStr(days);
        if (days != std::trunc(days)) result += " " + text::TimeToStr(days);
        i += 1;
        continue;
      case 'd':
        if (run == 1) result += std::to_string(parts.Day);
        if (run == 2) result += TwoDigits(parts.Day);
        if (run == 3) result += kShortDays[parts.DayOfWeek - 1];
        if (run == 4) result += kLongDays[parts.DayOfWeek - 1];
        if (run == 5) result += text::DateToStr(days);
        if (run >= 6) {
          result += std::string(kLongDays[parts.DayOfWeek - 1]) + ", " + std::to_string(parts.Day) +
                    ". " + kLongMonths[parts.Month - 1] + " " + std::to_string(parts.Year);
        }
        i += std::min<std::size_t>(run, 6);
        afterHour = false;
        continue;
      case 'm':
        if (afterHour) {
          result += run == 1 ? std::to_string(parts.Minute) : TwoDigits(parts.Minute);
          i += std::min<std::size_t>(run, 2);
          afterHour = false;
          continue;
        }
        if (run == 1) result += std::to_string(parts.Month);
        if (run == 2) result += TwoDigits(parts.Month);
        if (run == 3) result += kShortMonths[parts.Month - 1];
        if (run >= 4) result += kLongMonths[parts.Month - 1];
        i += std::min<std::size_t>(run, 4);
        continue;
      case 'y': {
        const std::string year = std::to_string(parts.Year);
        if (run <= 2) {
          result += TwoDigits(parts.Year % 100);
        } else {
          result += std::string(4 - std::min<std::size_t>(4, year.size()), '0') + year;
        }
        i += std::min<std::size_t>(run, 4);
        continue;
      }
      case 'h':
        result += run == 1 ? std::to_string(hour) : TwoDigits(hour);
        i += std::min<std::size_t>(run, 2);
        afterHour = true;
        continue;
      case 'n':
        result += run == 1 ? std::to_string(parts.Minute) : TwoDigits(parts.Minute);
        i += std::min<std::size_t>(run, 2);
        continue;
      case 's':
        result += run == 1 ? std::to_string(parts.Second) : TwoDigits(parts.Second);
        i += std::min<std::size_t>(run, 2);
        afterHour = false;
        continue;
      case 'z': {
        std::string ms = std::to_string(parts.Millisecond);
        if (run >= 3) ms.insert(0, 3 - ms.size(), '0');
        result += ms;
        i += std::min<std::size_t>(run, 3);
        continue;
      }
      case 't':
        result += run == 1 ? text::TimeToStr(days).substr(0, 5) : text::TimeToStr(days);
        i += std::min<std::size_t>(run, 2);
        continue;
      case '/':
        result += '.';
        break;
      default:
        result += format[i];
        if (c != ' ') afterHour = afterHour && (c == ':');
        break;
    }
    ++i;
  }
  return result;
}

// A UTF-8 text's characters, each as its bytes.
std::vector<std::string_view> CharactersOf(std::string_view text) {
  std::vector<std::string_view> characters;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = CharacterOffset(text.substr(i), 1);
    characters.push_back(text.substr(i, std::max<std::size_t>(length, 1)));
    i += std::max<std::size_t>(length, 1);
  }
  return characters;
}

std::string FormatMaskText(std::string_view editMask, std::string_view text) {
  const std::size_t firstSemicolon = editMask.find(';');
  const std::vector<std::string_view> mask = CharactersOf(editMask.substr(0, firstSemicolon));
  bool keepLiterals = true;
  std::string_view blank = "_";
  if (firstSemicolon != std::string_view::npos) {
    const std::string_view rest = editMask.substr(firstSemicolon + 1);
    keepLiterals = !rest.starts_with('0');
    const std::size_t second = rest.find(';');
    if (second != std::string_view::npos && second + 1 < rest.size()) {
      blank = CharactersOf(rest.substr(second + 1)).front();
    }
  }
  const std::vector<std::string_view> characters = CharactersOf(text);
  std::string result;
  std::size_t next = 0;  // in characters
  const auto literal = [&](std::string_view c) {
    result += c;
    if (keepLiterals && next < characters.size() && characters[next] == c) ++next;
  };
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const std::string_view m = mask[i];
    if (m == ">" || m == "<" || m == "!") continue;  // case and alignment switches
    if (m == "\\" && i + 1 < mask.size()) {
      literal(mask[++i]);
      continue;
    }
    const bool placeholder =
        m.size() == 1 && std::string_view("09#LlAaCc").find(m[0]) != std::string_view::npos;
    if (!placeholder) {
      literal(m);
      continue;
    }
    result += next < characters.size() ? characters[next++] : blank;
  }
  return result;
}

std::string FormatValues(std::string_view format, const std::vector<Value>& arguments,
                         const NumberStyle& style) {
  std::string result;
  std::size_t argument = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      result += format[i];
      continue;
    }
    if (++i >= format.size()) throw EvaluationError{"the format ends after '%'"};
    if (format[i] == '%') {
      result += '%';
      continue;
    }
    std::size_t start = i;
    int index = ReadCount(format, i);
    if (i < format.size() && format[i] == ':') {
      argument = static_cast<std::size_t>(index);
      ++i;
    } else {
      i = start;
    }
    const bool left = i < format.size() && format[i] == '-';
    if (left) ++i;
    const int width = ReadCount(format, i);
    int precision = -1;
    if (i < format.size() && format[i] == '.') {
      ++i;
      precision = ReadCount(format, i);
    }
    if (i >= format.size()) throw EvaluationError{"the format ends inside a '%'"};
    if (argument >= arguments.size()) throw EvaluationError{"the format has too few values"};
    const char type = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i])));
    result += Padded(OneValue(type, arguments[argument++], precision, style), width, left);
    CheckLength(result.size());
  }
  return result;
}

std::string FormatForDisplay(const Value& value, const DisplayFormat& format) {
  const NumberStyle style{format.DecimalSeparator, format.ThousandSeparator};
  try {
    switch (format.Kind) {
      case DisplayKind::Text:
        return ToText(value);
      case DisplayKind::Numeric: {
        if (format.FormatStr.empty() || value.Kind == ValueKind::Null) return ToText(value);
        const double number = NumberOf(value);
        const std::string& f = format.FormatStr;
        if (f.find('#') != std::string::npos || f.starts_with('0')) {
          return FormatFloat(f, number, style);
        }
        return FormatValues(f, {Value::OfNumber(number)}, style);
      }
      case DisplayKind::DateTime:
        if (format.FormatStr.empty() || value.Kind == ValueKind::Null) return ToText(value);
        if (value.Kind == ValueKind::Text && value.Text.empty()) return {};
        return FormatDateTime(format.FormatStr, DateTimeOf(value));
      case DisplayKind::Boolean: {
        const std::size_t comma = format.FormatStr.find(',');
        if (comma == std::string::npos) return ToText(value);
        return TruthOf(value) ? format.FormatStr.substr(comma + 1)
                              : format.FormatStr.substr(0, comma);
      }
    }
  } catch (const EvaluationError&) {
    // A value that does not fit the format prints as it is.
  }
  return ToText(value);
}

}  // namespace platform::report
