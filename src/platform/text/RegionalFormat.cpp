// Numbers and date-times as the German regional settings write and read them.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/text/Text.h"

namespace platform::text {

namespace {

std::string Format(const char* pattern, int a, int b, int c) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, pattern, a, b, c);
  return buffer;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads an unsigned number of at most `maxDigits` digits at `pos`.
bool ReadNumber(std::string_view text, std::size_t& pos, std::size_t maxDigits, int& value) {
  const std::size_t begin = pos;
  value = 0;
  while (pos < text.size() && IsDigit(text[pos]) && pos - begin < maxDigits) {
    value = value * 10 + (text[pos++] - '0');
  }
  return pos > begin;
}

bool ReadSeparator(std::string_view text, std::size_t& pos, char separator) {
  if (pos >= text.size() || text[pos] != separator) return false;
  ++pos;
  return true;
}

// A year written with two digits, taken within fifty years of the current one.
int InCenturyWindow(int twoDigitYear) {
  const int current = DecodeDateTime(Now()).Year;
  int year = current / 100 * 100 + twoDigitYear;
  if (year > current + 50) year -= 100;
  if (year <= current - 50) year += 100;
  return year;
}

// "dd.mm.yyyy" (also "dd.mm.yy") or "yyyy-mm-dd".
bool ReadDate(std::string_view text, std::size_t& pos, TDateTime& value) {
  int first = 0, second = 0, third = 0;
  const std::size_t begin = pos;
  if (!ReadNumber(text, pos, 4, first)) return false;
  const bool iso = pos - begin == 4;
  const char separator = iso ? '-' : '.';
  if (!ReadSeparator(text, pos, separator) || !ReadNumber(text, pos, 2, second) ||
      !ReadSeparator(text, pos, separator)) {
    return false;
  }
  const std::size_t yearStart = pos;
  if (!ReadNumber(text, pos, 4, third)) return false;
  const bool shortYear = !iso && pos - yearStart <= 2;
  const int year = iso ? first : (shortYear ? InCenturyWindow(third) : third);
  const int month = second, day = iso ? third : first;
  if (!IsValidDate(year, month, day)) return false;
  value = EncodeDate(year, month, day);
  return true;
}

// "hh:nn[:ss[.ffffff...]]". The fraction is rounded to whole milliseconds, as a value is
// shown (12:00:00.9996 is 12:00:01.000), not cut; digits beyond microseconds are dropped.
// The rounding never leaves the day: 23:59:59.9996 is 23:59:59.999, not the next day's
// midnight, which past 31 December 9999 would be no date at all.
bool ReadTime(std::string_view text, std::size_t& pos, TDateTime& value) {
  int hour = 0, minute = 0, second = 0, microsecond = 0;
  if (!ReadNumber(text, pos, 2, hour) || !ReadSeparator(text, pos, ':') ||
      !ReadNumber(text, pos, 2, minute)) {
    return false;
  }
  if (ReadSeparator(text, pos, ':')) {
    if (!ReadNumber(text, pos, 2, second)) return false;
    if (ReadSeparator(text, pos, '.')) {
      int scale = 100000;
      while (pos < text.size() && IsDigit(text[pos])) {
        microsecond += (text[pos++] - '0') * scale;
        scale /= 10;
      }
    }
  }
  if (hour > 23 || minute > 59 || second > 59) return false;
  const std::int64_t lastMillisecond = static_cast<std::int64_t>(MSecsPerDay) - 1;
  const std::int64_t milliseconds = std::min<std::int64_t>(
      ((hour * 60LL + minute) * 60LL + second) * 1000LL + (microsecond + 500) / 1000,
      lastMillisecond);
  value = static_cast<TDateTime>(milliseconds) / MSecsPerDay;
  return true;
}

}  // namespace

std::string DateToStr(TDateTime value) {
  const DateTimeParts parts = DecodeDateTime(value);
  return Format("%02d.%02d.%04d", parts.Day, parts.Month, parts.Year);
}

std::string TimeToStr(TDateTime value) {
  const DateTimeParts parts = DecodeDateTime(value);
  return Format("%02d:%02d:%02d", parts.Hour, parts.Minute, parts.Second);
}

std::string DateTimeToStr(TDateTime value) {
  const DateTimeParts parts = DecodeDateTime(value);
  const bool midnight =
      parts.Hour == 0 && parts.Minute == 0 && parts.Second == 0 && parts.Millisecond == 0;
  return midnight ? DateToStr(value) : DateToStr(value) + " " + TimeToStr(value);
}

std::string FloatToStr(double value) {
  return std::string(FloatText(value).View());
}

// The shortest of "%.15g", without the formatting machinery of printf; "1e+20" and "1e-05"
// are written "1E20" and "1E-5" here.
ShortText FloatText(double value, char decimalPoint) {
  ShortText text;
  if (std::isnan(value) || std::isinf(value)) {
    text.Append(std::isnan(value) ? "NAN" : value > 0 ? "INF" : "-INF");
    return text;
  }
  char buffer[32];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  const std::string_view digits(buffer, error == std::errc() ? end - buffer : 0);
  const std::size_t e = digits.find('e');
  text.Append(digits.substr(0, e));
  if (e != std::string_view::npos) {
    text.Append("E");
    if (digits[e + 1] == '-') text.Append("-");
    std::string_view exponent = digits.substr(e + 1);
    exponent.remove_prefix(std::min(exponent.find_first_not_of("+-0"), exponent.size()));
    text.Append(exponent);
  }
  char* point = std::find(text.Chars, text.Chars + text.Length, '.');
  if (point != text.Chars + text.Length) *point = decimalPoint;
  return text;
}

bool TryStrToDateTime(std::string_view text, TDateTime& value) {
  const std::string_view trimmed = TrimmedView(text);
  std::size_t pos = 0;
  TDateTime date = 0, time = 0;
  const bool hasDate = ReadDate(trimmed, pos, date);
  if (!hasDate) pos = 0;
  if (pos < trimmed.size()) {
    if (hasDate && !ReadSeparator(trimmed, pos, ' ') && !ReadSeparator(trimmed, pos, 'T')) {
      return false;
    }
    while (hasDate && pos < trimmed.size() && trimmed[pos] == ' ') ++pos;
    if (!ReadTime(trimmed, pos, time) || pos != trimmed.size()) return false;
  } else if (!hasDate) {
    return false;
  }
  // Before the origin the time of day counts forward from midnight, so it is subtracted.
  value = date < 0 ? date - time : date + time;
  return true;
}

bool TryStrToFloat(std::string_view text, double& value) {
  std::string_view trimmed = TrimmedView(text);
  if (!trimmed.empty() && trimmed.front() == '+') trimmed.remove_prefix(1);
  if (trimmed.empty()) return false;
  std::string withPoint;
  if (trimmed.find(',') != std::string_view::npos) {
    if (trimmed.find('.') != std::string_view::npos) return false;
    withPoint = ReplaceAll(trimmed, ",", ".");
    trimmed = withPoint;
  }
  const char* end = trimmed.data() + trimmed.size();
  const auto [ptr, error] = std::from_chars(trimmed.data(), end, value);
  return error == std::errc() && ptr == end;
}

int StrToIntDef(std::string_view text, int defaultValue) {
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (text.substr(0, prefix.size()) == prefix) {
      base = 16;
      text.remove_prefix(prefix.size());
      break;
    }
  }
  if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text.front()))) {
    return defaultValue;
  }
  std::int64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (error != std::errc() || end != text.data() + text.size()) return defaultValue;
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    return defaultValue;
  }
  return static_cast<int>(value);
}

int PositiveIntFromEnvironment(const char* name, int fallback) {
  const char* setting = std::getenv(name);
  const int value = setting ? StrToIntDef(setting, 0) : 0;
  return value > 0 ? value : fallback;
}

}  // namespace platform::text
