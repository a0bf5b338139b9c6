// The engine's text functions: literals that the server reads back as the value.
#include <charconv>
#include <cstdio>

#include "platform/db/Db.h"

namespace platform::db {

namespace {

// The escapes that the server undoes inside a string literal under its default SQL
// mode. The quote is doubled rather than escaped, which reads back the same under
// NO_BACKSLASH_ESCAPES too; NUL, CR, LF and Ctrl-Z are escaped so that the statement stays
// one printable line, as the client library's own escaping does.
const char* EscapeOf(char c) {
  switch (c) {
    case '\'':
      return "''";
    case '\\':
      return "\\\\";
    case '\0':
      return "\\0";
    case '\r':
      return "\\r";
    case '\n':
      return "\\n";
    case '\x1a':
      return "\\Z";
    default:
      return nullptr;
  }
}

std::string Format(const char* pattern, int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

std::string TwoDigits(int value) {
  return Format("%02d", value);
}

std::string DatePart(const text::DateTimeParts& parts) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", parts.Year, parts.Month, parts.Day);
  return buffer;
}

}  // namespace

std::string QuotedSQLStr(const std::string& text) {
  std::string result;
  result.reserve(text.size() + 2);
  result += '\'';
  for (const char c : text) {
    if (const char* escape = EscapeOf(c)) {
      result += escape;
    } else {
      result += c;
    }
  }
  result += '\'';
  return result;
}

// The shortest text that reads back as the same double, so no digit is lost or invented.
std::string FloatToSQLStr(double value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : "0";
}

std::string DateToAnsiStr(text::TDateTime value) {
  return DatePart(text::DecodeDateTime(value));
}

// The milliseconds are written as the fraction of the second, in three digits (5 ms gives
// ".005"): MariaDB reads the digits after the point as a fraction, so a plain "5" would
// store half a second. Seconds are written whenever milliseconds follow, so that the text
// stays a date-time that the server reads.
std::string DateTimeToAnsiStr(text::TDateTime value, bool is24Hour) {
  const text::DateTimeParts parts = text::DecodeDateTime(value);
  int hour = parts.Hour;
  if (!is24Hour) hour = hour % 12 == 0 ? 12 : hour % 12;
  std::string result = DatePart(parts) + " " + TwoDigits(hour) + ":" + TwoDigits(parts.Minute);
  if (parts.Second != 0 || parts.Millisecond != 0) result += ":" + TwoDigits(parts.Second);
  if (parts.Millisecond != 0) result += Format(".%03d", parts.Millisecond);
  if (!is24Hour) result += parts.Hour < 12 ? " AM" : " PM";
  return result;
}

}  // namespace platform::db
