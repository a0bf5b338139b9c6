// Field values: the server's text of a value read as the field's type, and values
// assigned to a field turned into the text the server reads back.
#include "platform/db/ResultField.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <ostream>

namespace platform::db {

namespace {

using text::TDateTime;

bool IsDateType(FieldType type) {
  return type == FieldType::ftDate || type == FieldType::ftDateTime || type == FieldType::ftTime;
}

bool IsFloatType(FieldType type) {
  return type == FieldType::ftFloat || type == FieldType::ftBCD;
}

bool IsIntegerType(FieldType type) {
  return type == FieldType::ftSmallint || type == FieldType::ftInteger ||
         type == FieldType::ftAutoInc || type == FieldType::ftLargeint;
}

[[noreturn]] void RaiseConvertError(std::string_view value, const char* what) {
  throw DbError("'" + std::string(value) + "' ist kein gültiger " + what);
}

// A date, date-time or time as the server writes it; a zero date ("0000-00-00") and
// other texts that name no day read as nothing.
std::optional<TDateTime> ServerDateTime(std::string_view value) {
  TDateTime result = 0;
  if (!text::TryStrToDateTime(value, result)) return std::nullopt;
  return result;
}

// A TIME value, which may lie beyond a day or before 0 ("-838:59:59" to "838:59:59"), as
// days: "36:00:00" is 1.5.
std::optional<TDateTime> ServerTime(std::string_view value) {
  const bool negative = !value.empty() && value.front() == '-';
  if (negative) value.remove_prefix(1);
  long hours = 0;
  int minutes = 0;
  double seconds = 0;
  char separator1 = 0, separator2 = 0;
  const std::string text(value);
  if (std::sscanf(text.c_str(), "%ld%c%d%c%lf", &hours, &separator1, &minutes, &separator2,
                  &seconds) != 5 ||
      separator1 != ':' || separator2 != ':') {
    return std::nullopt;
  }
  const double days = (hours * 3600.0 + minutes * 60.0 + seconds) / 86400.0;
  return negative ? -days : days;
}

std::optional<TDateTime> ServerValueAsDateTime(std::string_view value, FieldType type) {
  return type == FieldType::ftTime ? ServerTime(value) : ServerDateTime(value);
}

std::optional<std::int64_t> WholeNumber(std::string_view value) {
  const std::string_view trimmed = text::TrimmedView(value);
  const char* begin = trimmed.data();
  const char* end = begin + trimmed.size();
  if (begin != end && *begin == '+') ++begin;
  std::int64_t number = 0;
  const auto [ptr, error] = std::from_chars(begin, end, number);
  if (error != std::errc() || ptr != end || begin == end) return std::nullopt;
  return number;
}

// The text the server reads back as the value, in the engine's own literal forms.
std::string ServerDateText(TDateTime value, FieldType type) {
  if (type == FieldType::ftDate) return DateToAnsiStr(value);
  const std::string dateTime = DateTimeToAnsiStr(value);
  if (type == FieldType::ftTime) return dateTime.substr(dateTime.find(' ') + 1);
  return dateTime;
}

}  // namespace

std::string ResultField::AsString() const {
  const ValueView raw = Raw();
  if (!raw) return "";
  const FieldType type = DataType();
  if (IsDateType(type)) {
    const std::optional<TDateTime> value = ServerValueAsDateTime(*raw, type);
    if (!value) return "";
    if (type == FieldType::ftDate) return text::DateToStr(*value);
    if (type == FieldType::ftTime) return text::TimeToStr(*value);
    return text::DateTimeToStr(*value);
  }
  if (IsFloatType(type)) return text::FloatToStr(AsFloat());
  if (type == FieldType::ftBoolean) return AsBoolean() ? "True" : "False";
  return std::string(*raw);
}

std::int64_t ResultField::AsLargeInt() const {
  const ValueView raw = Raw();
  if (!raw) return 0;
  const FieldType type = DataType();
  if (IsFloatType(type)) return std::llround(AsFloat());
  if (IsDateType(type)) return static_cast<std::int64_t>(AsDateTime());
  if (type == FieldType::ftBoolean) return AsBoolean() ? 1 : 0;
  const std::optional<std::int64_t> number = WholeNumber(*raw);
  if (!number) RaiseConvertError(*raw, "Integerwert");
  return *number;
}

int ResultField::AsInteger() const {
  const std::int64_t value = AsLargeInt();
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    RaiseConvertError(*Raw(), "Integerwert");
  }
  return static_cast<int>(value);
}

double ResultField::AsFloat() const {
  const ValueView raw = Raw();
  if (!raw) return 0;
  const FieldType type = DataType();
  if (IsDateType(type)) return AsDateTime();
  if (type == FieldType::ftBoolean) return AsBoolean() ? 1 : 0;
  double value = 0;
  if (!text::TryStrToFloat(*raw, value)) RaiseConvertError(*raw, "Gleitkommawert");
  return value;
}

// The server's own text is a number ("0", "1"), read first; a number is never "True".
bool ResultField::AsBoolean() const {
  const ValueView raw = Raw();
  if (!raw) return false;
  double value = 0;
  if (text::TryStrToFloat(*raw, value)) return value != 0;
  if (text::SameText(*raw, "True")) return true;
  if (text::SameText(*raw, "False")) return false;
  RaiseConvertError(*raw, "Boolescher Wert");
}

TDateTime ResultField::AsDateTime() const {
  const ValueView raw = Raw();
  if (!raw) return 0;
  const FieldType type = DataType();
  if (IsDateType(type)) return ServerValueAsDateTime(*raw, type).value_or(0);
  TDateTime value = 0;
  if (text::TryStrToDateTime(*raw, value)) return value;
  if (IsIntegerType(type) || IsFloatType(type)) return AsFloat();
  RaiseConvertError(*raw, "Datums- und Zeitwert");
}

void ResultField::SaveToFile(const std::string& path) const {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw DbError("Datei " + path + " kann nicht erstellt werden");
  SaveToStream(file);
  file.close();
  if (!file) throw DbError("Fehler beim Schreiben der Datei " + path);
}

void ResultField::SaveToStream(std::ostream& stream) const {
  const ValueView raw = Raw();
  if (raw) stream.write(raw->data(), static_cast<std::streamsize>(raw->size()));
}

// An empty text makes a field that is no text NULL; texts of dates and numbers are read
// in the regional form as well as the server's.
void ResultField::SetAsString(const std::string& value) {
  const FieldType type = DataType();
  const bool holdsText = type == FieldType::ftString || type == FieldType::ftMemo ||
                         type == FieldType::ftBlob || type == FieldType::ftUnknown;
  if (holdsText) return Assign(value);
  if (text::Trim(value).empty()) return Clear();
  if (IsDateType(type)) {
    TDateTime date = 0;
    if (!text::TryStrToDateTime(value, date)) RaiseConvertError(value, "Datums- und Zeitwert");
    return SetAsDateTime(date);
  }
  if (type == FieldType::ftBoolean) {
    if (text::SameText(value, "True")) return SetAsBoolean(true);
    if (text::SameText(value, "False")) return SetAsBoolean(false);
  }
  if (IsIntegerType(type)) {
    const std::optional<std::int64_t> number = WholeNumber(value);
    if (!number) RaiseConvertError(value, "Integerwert");
    return Assign(std::to_string(*number));
  }
  double number = 0;
  if (!text::TryStrToFloat(value, number)) RaiseConvertError(value, "Gleitkommawert");
  SetAsFloat(number);
}

void ResultField::SetAsInteger(int value) {
  if (IsDateType(DataType())) return SetAsDateTime(value);
  Assign(std::to_string(value));
}

void ResultField::SetAsFloat(double value) {
  const FieldType type = DataType();
  if (IsDateType(type)) return SetAsDateTime(value);
  if (type == FieldType::ftBoolean) return SetAsBoolean(value != 0);
  if (IsIntegerType(type)) return Assign(std::to_string(std::llround(value)));
  Assign(FloatToSQLStr(value));
}

void ResultField::SetAsBoolean(bool value) {
  Assign(std::string(value ? "1" : "0"));
}

void ResultField::SetAsDateTime(TDateTime value) {
  const FieldType type = DataType();
  if (IsDateType(type)) return Assign(ServerDateText(value, type));
  if (type == FieldType::ftString || type == FieldType::ftMemo) {
    return Assign(text::DateTimeToStr(value));
  }
  Assign(FloatToSQLStr(value));
}

void ResultField::Clear() {
  Assign(std::nullopt);
}

}  // namespace platform::db
