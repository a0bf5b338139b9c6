// Date texts that come in with requests: ISO 8601 texts and the Internet forms (RFC 822 and
// 1123, RFC 850, asctime). A zone behind the time is not applied: the result is the date
// and time as written. Anything that does not read gives 0.
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "service/KestrixServer.h"

using platform::text::TDateTime;

namespace {

struct CalendarDate {
  int Year = 0;
  int Month = 1;
  int Day = 1;
};

struct ClockTime {
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Reads a text from left to right.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool AtEnd() const { return at_ == text_.size(); }

  bool Eat(char c) {
    if (AtEnd() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  bool EatEither(char a, char b) { return Eat(a) || Eat(b); }

  // A number of minDigits..maxDigits digits (as many as stand there, up to maxDigits).
  std::optional<int> Number(std::size_t minDigits, std::size_t maxDigits) {
    std::size_t count = 0;
    int value = 0;
    while (count < maxDigits && at_ + count < text_.size() && IsDigit(text_[at_ + count])) {
      value = value * 10 + (text_[at_ + count] - '0');
      ++count;
    }
    if (count < minDigits) return std::nullopt;
    at_ += count;
    return value;
  }

  // One or more digits after a decimal point, kept to the millisecond.
  std::optional<int> FractionAsMilliseconds() {
    const std::size_t start = at_;
    int milliseconds = 0;
    for (; at_ < text_.size() && IsDigit(text_[at_]); ++at_) {
      if (at_ - start < 3) milliseconds = milliseconds * 10 + (text_[at_] - '0');
    }
    const std::size_t digits = at_ - start;
    if (digits == 0) return std::nullopt;
    for (std::size_t i = digits; i < 3; ++i) milliseconds *= 10;
    return milliseconds;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

std::optional<TDateTime> Compose(const CalendarDate& date, const ClockTime& time) {
  if (!platform::text::IsValidDate(date.Year, date.Month, date.Day)) return std::nullopt;
  if (time.Hour > 23 || time.Minute > 59 || time.Second > 59) return std::nullopt;
  return platform::text::EncodeDateTime(date.Year, date.Month, date.Day, time.Hour, time.Minute,
                                        time.Second, time.Millisecond);
}

// ---- ISO 8601 ----------------------------------------------------------------------

bool BeginsWithFourDigits(std::string_view text) {
  return text.size() >= 4 && IsDigit(text[0]) && IsDigit(text[1]) && IsDigit(text[2]) &&
         IsDigit(text[3]);
}

// "hh:mm", "hh:mm:ss" or "hh:mm:ss.fff".
std::optional<ClockTime> ReadIsoClock(Scanner& in) {
  ClockTime time;
  const std::optional<int> hour = in.Number(2, 2);
  if (!hour || !in.Eat(':')) return std::nullopt;
  const std::optional<int> minute = in.Number(2, 2);
  if (!minute) return std::nullopt;
  time.Hour = *hour;
  time.Minute = *minute;
  if (!in.Eat(':')) return time;
  const std::optional<int> second = in.Number(2, 2);
  if (!second) return std::nullopt;
  time.Second = *second;
  if (!in.Eat('.')) return time;
  const std::optional<int> milliseconds = in.FractionAsMilliseconds();
  if (!milliseconds) return std::nullopt;
  time.Millisecond = *milliseconds;
  return time;
}

// "Z", or a sign with hours and minutes ("+01:00", "+0100"); read, but not applied.
bool ReadZoneDesignator(Scanner& in) {
  if (in.EatEither('Z', 'z')) return true;
  if (!in.EatEither('+', '-')) return false;
  if (!in.Number(2, 2)) return false;
  in.Eat(':');
  return in.Number(2, 2).has_value();
}

// "yyyy", "yyyy-mm", "yyyy-mm-dd", or "yyyy-mm-ddThh:mm[:ss[.fff]]" with a zone designator.
std::optional<TDateTime> ReadIsoDateTime(std::string_view text) {
  Scanner in(text);
  CalendarDate date;
  date.Year = *in.Number(4, 4);
  if (in.AtEnd()) return Compose(date, {});
  const std::optional<int> month = in.Eat('-') ? in.Number(2, 2) : std::nullopt;
  if (!month) return std::nullopt;
  date.Month = *month;
  if (in.AtEnd()) return Compose(date, {});
  const std::optional<int> day = in.Eat('-') ? in.Number(2, 2) : std::nullopt;
  if (!day) return std::nullopt;
  date.Day = *day;
  if (in.AtEnd()) return Compose(date, {});

  if (!in.EatEither('T', 't')) return std::nullopt;
  const std::optional<ClockTime> time = ReadIsoClock(in);
  if (!time || !ReadZoneDesignator(in) || !in.AtEnd()) return std::nullopt;
  return Compose(date, *time);
}

// ---- the Internet forms ------------------------------------------------------------

using Words = std::vector<std::string_view>;

Words SplitWords(std::string_view text) {
  Words words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(" \t,", at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(text.find_first_of(" \t,", start), text.size());
    words.push_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

bool AllLetters(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (!IsLetter(c)) return false;
  }
  return true;
}

bool AllDigits(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

struct MonthName {
  std::string_view Name;
  int Month;
};

// English abbreviations and names, and the German ones that differ from them.
constexpr std::array kMonthNames = {
    MonthName{"JAN", 1},       MonthName{"FEB", 2},       MonthName{"MAR", 3},
    MonthName{"APR", 4},       MonthName{"MAY", 5},       MonthName{"JUN", 6},
    MonthName{"JUL", 7},       MonthName{"AUG", 8},       MonthName{"SEP", 9},
    MonthName{"OCT", 10},      MonthName{"NOV", 11},      MonthName{"DEC", 12},
    MonthName{"JANUARY", 1},   MonthName{"FEBRUARY", 2},  MonthName{"MARCH", 3},
    MonthName{"APRIL", 4},     MonthName{"JUNE", 6},      MonthName{"JULY", 7},
    MonthName{"AUGUST", 8},    MonthName{"SEPTEMBER", 9}, MonthName{"OCTOBER", 10},
    MonthName{"NOVEMBER", 11}, MonthName{"DECEMBER", 12}, MonthName{"SEPT", 9},
    MonthName{"JANUAR", 1},    MonthName{"FEBRUAR", 2},   MonthName{"MRZ", 3},
    MonthName{"MÄR", 3},       MonthName{"MÄRZ", 3},      MonthName{"MAI", 5},
    MonthName{"JUNI", 6},      MonthName{"JULI", 7},      MonthName{"OKT", 10},
    MonthName{"OKTOBER", 10},  MonthName{"DEZ", 12},      MonthName{"DEZEMBER", 12},
};

// The month of a name or abbreviation, with or without a trailing ".".
std::optional<int> MonthNumber(std::string_view word) {
  if (!word.empty() && word.back() == '.') word.remove_suffix(1);
  for (const MonthName& entry : kMonthNames) {
    if (platform::text::SameText(word, entry.Name)) return entry.Month;
  }
  return std::nullopt;
}

// Two digits below 50 are 20xx, from 50 on 19xx; three digits count from 1900.
std::optional<int> ReadYear(std::string_view word) {
  if (!AllDigits(word) || word.size() < 2 || word.size() > 4) return std::nullopt;
  int year = 0;
  for (char c : word) year = year * 10 + (c - '0');
  if (word.size() == 2) return year < 50 ? 2000 + year : 1900 + year;
  if (word.size() == 3) return 1900 + year;
  return year;
}

std::optional<int> ReadDay(std::string_view word) {
  if (!AllDigits(word) || word.size() > 2) return std::nullopt;
  return word.size() == 1 ? word[0] - '0' : (word[0] - '0') * 10 + (word[1] - '0');
}

// Any leading word of letters that names no month stands for the weekday.
bool IsWeekdayName(std::string_view word) {
  if (!word.empty() && word.back() == '.') word.remove_suffix(1);
  return AllLetters(word) && !MonthNumber(word);
}

struct DatePart {
  int Day;
  int Month;
  std::optional<int> Year;  // absent in the asctime form, where it follows the time
};

std::optional<DatePart> MakeDatePart(std::optional<int> day, std::optional<int> month,
                                     std::optional<int> year) {
  if (!day || !month || !year) return std::nullopt;
  return DatePart{*day, *month, *year};
}

// "Mon dd" of the asctime form.
std::optional<DatePart> ReadMonthFirstDate(const Words& words, std::size_t& at) {
  if (at + 1 >= words.size()) return std::nullopt;
  const std::optional<int> month = MonthNumber(words[at]);
  const std::optional<int> day = ReadDay(words[at + 1]);
  at += 2;
  if (!day || !month) return std::nullopt;
  return DatePart{*day, *month, std::nullopt};
}

// "dd-Mon-yy" of RFC 850.
std::optional<DatePart> ReadDashedDate(const Words& words, std::size_t& at) {
  const std::string_view word = words[at++];
  const std::size_t first = word.find('-');
  const std::size_t second = word.find('-', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
  return MakeDatePart(ReadDay(word.substr(0, first)),
                      MonthNumber(word.substr(first + 1, second - first - 1)),
                      ReadYear(word.substr(second + 1)));
}

// "dd Mon yyyy" of RFC 822 and 1123.
std::optional<DatePart> ReadSpacedDate(const Words& words, std::size_t& at) {
  if (at + 2 >= words.size()) return std::nullopt;
  const std::size_t first = at;
  at += 3;
  return MakeDatePart(ReadDay(words[first]), MonthNumber(words[first + 1]),
                      ReadYear(words[first + 2]));
}

std::optional<DatePart> ReadDatePart(const Words& words, std::size_t& at) {
  if (at >= words.size()) return std::nullopt;
  if (MonthNumber(words[at])) return ReadMonthFirstDate(words, at);
  if (words[at].find('-') != std::string_view::npos) return ReadDashedDate(words, at);
  return ReadSpacedDate(words, at);
}

enum class Meridiem { None, AM, PM };

std::optional<Meridiem> ReadMeridiem(std::string_view word) {
  if (word.empty()) return Meridiem::None;
  if (platform::text::SameText(word, "AM")) return Meridiem::AM;
  if (platform::text::SameText(word, "PM")) return Meridiem::PM;
  return std::nullopt;
}

// "h:mm", "hh:mm:ss", "hh:mm:ss.fff".
std::optional<ClockTime> ReadClock(std::string_view word) {
  Scanner in(word);
  ClockTime time;
  const std::optional<int> hour = in.Number(1, 2);
  const std::optional<int> minute = hour && in.Eat(':') ? in.Number(2, 2) : std::nullopt;
  if (!minute) return std::nullopt;
  time.Hour = *hour;
  time.Minute = *minute;
  if (in.Eat(':')) {
    const std::optional<int> second = in.Number(2, 2);
    if (!second) return std::nullopt;
    time.Second = *second;
    if (in.Eat('.')) {
      const std::optional<int> milliseconds = in.FractionAsMilliseconds();
      if (!milliseconds) return std::nullopt;
      time.Millisecond = *milliseconds;
    }
  }
  if (!in.AtEnd()) return std::nullopt;
  return time;
}

// A 12-hour clock reading: 12 AM is midnight, 12 PM noon.
std::optional<ClockTime> ApplyMeridiem(ClockTime time, Meridiem meridiem) {
  if (meridiem == Meridiem::None) return time;
  if (time.Hour < 1 || time.Hour > 12) return std::nullopt;
  if (meridiem == Meridiem::AM && time.Hour == 12) time.Hour = 0;
  if (meridiem == Meridiem::PM && time.Hour < 12) time.Hour += 12;
  return time;
}

bool IsClockWord(std::string_view word) {
  return !word.empty() && IsDigit(word.front()) && word.find(':') != std::string_view::npos;
}

// The time behind the date, if there is one (midnight otherwise), with "AM"/"PM" attached
// or as the next word. Empty when a time stands there but does not read.
std::optional<ClockTime> ReadTimePart(const Words& words, std::size_t& at) {
  if (at >= words.size() || !IsClockWord(words[at])) return ClockTime{};
  std::string_view word = words[at++];
  const std::size_t suffix = word.find_last_not_of("AaPpMm") + 1;
  std::optional<Meridiem> meridiem = ReadMeridiem(word.substr(suffix));
  if (meridiem == Meridiem::None && at < words.size()) {
    if (const std::optional<Meridiem> next = ReadMeridiem(words[at])) {
      meridiem = next;
      ++at;
    }
  }
  const std::optional<ClockTime> time = ReadClock(word.substr(0, suffix));
  if (!time || !meridiem) return std::nullopt;
  return ApplyMeridiem(*time, *meridiem);
}

// The asctime year behind the time, possibly behind a zone name ("10:30:00 CET 2024").
std::optional<int> ReadTrailingYear(const Words& words, std::size_t at) {
  while (at < words.size() && AllLetters(words[at])) ++at;
  if (at >= words.size()) return std::nullopt;
  return ReadYear(words[at]);
}

// An optional weekday, the date, an optional time; whatever follows is the zone.
std::optional<TDateTime> ReadInternetDateTime(std::string_view text) {
  const Words words = SplitWords(text);
  std::size_t at = 0;
  if (at < words.size() && IsWeekdayName(words[at])) ++at;
  const std::optional<DatePart> date = ReadDatePart(words, at);
  if (!date) return std::nullopt;
  const std::optional<ClockTime> time = ReadTimePart(words, at);
  if (!time) return std::nullopt;
  const std::optional<int> year = date->Year ? date->Year : ReadTrailingYear(words, at);
  if (!year) return std::nullopt;
  return Compose({*year, date->Month, date->Day}, *time);
}

}  // namespace

TDateTime TKestrixServer::InternetStrToDateTime(const std::string& text) {
  const std::string trimmed = platform::text::Trim(text);
  const std::optional<TDateTime> value =
      BeginsWithFourDigits(trimmed) ? ReadIsoDateTime(trimmed) : ReadInternetDateTime(trimmed);
  return value.value_or(0);
}
