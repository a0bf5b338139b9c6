#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <stdexcept>

#include "platform/text/Text.h"

namespace platform::text {

namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

constexpr std::int64_t kMSecsPerDay = 86'400'000;
constexpr sys_days kOrigin = year{1899} / 12 / 30;

year_month_day MakeDate(int y, int m, int d) {
  return year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)};
}

bool IsValidTime(int hour, int minute, int second, int millisecond) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
         millisecond >= 0 && millisecond < 1000;
}

std::int64_t ToMilliseconds(TDateTime value) {
  return std::llround(value * MSecsPerDay);
}

}  // namespace

bool IsValidDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  return MakeDate(year, month, day).ok();
}

TDateTime EncodeDate(int year, int month, int day) {
  if (!IsValidDate(year, month, day)) {
    throw std::invalid_argument("invalid date " + std::to_string(year) + "-" +
                                std::to_string(month) + "-" + std::to_string(day));
  }
  return static_cast<TDateTime>((sys_days(MakeDate(year, month, day)) - kOrigin).count());
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  if (!IsValidTime(hour, minute, second, millisecond)) {
    throw std::invalid_argument("invalid time " + std::to_string(hour) + ":" +
                                std::to_string(minute) + ":" + std::to_string(second) + "." +
                                std::to_string(millisecond));
  }
  const std::int64_t milliseconds = ((hour * 60LL + minute) * 60LL + second) * 1000LL + millisecond;
  return static_cast<TDateTime>(milliseconds) / MSecsPerDay;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
  const TDateTime date = EncodeDate(year, month, day);
  const TDateTime time = EncodeTime(hour, minute, second, millisecond);
  return date >= 0 ? date + time : date - time;
}

DateTimeParts DecodeDateTime(TDateTime value) {
  // 1 January 0001 00:00 and the end of 31 December 9999.
  if (!(value > -693594.0 && value < 2958466.0)) {
    throw std::out_of_range("date-time value out of range: " + std::to_string(value));
  }
  // A value within the last half millisecond of 9999 stays in it rather than rounding
  // into a year 10000.
  constexpr std::int64_t kLastMillisecond = 2958466LL * kMSecsPerDay - 1;
  const std::int64_t total = std::min<std::int64_t>(ToMilliseconds(value), kLastMillisecond);
  const std::int64_t dayNumber = total / kMSecsPerDay;  // toward zero, see EncodeDateTime
  std::int64_t timeOfDay = std::llabs(total % kMSecsPerDay);

  const sys_days date = kOrigin + days{dayNumber};
  const year_month_day ymd{date};
  DateTimeParts parts{};
  parts.Year = static_cast<int>(ymd.year());
  parts.Month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  parts.Day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  parts.DayOfWeek = static_cast<int>(std::chrono::weekday{date}.c_encoding()) + 1;
  parts.Millisecond = static_cast<int>(timeOfDay % 1000);
  timeOfDay /= 1000;
  parts.Second = static_cast<int>(timeOfDay % 60);
  timeOfDay /= 60;
  parts.Minute = static_cast<int>(timeOfDay % 60);
  parts.Hour = static_cast<int>(timeOfDay / 60);
  return parts;
}

TDateTime Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // A leap second reads as the last second of its minute.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, second, static_cast<int>(now.tv_nsec / 1'000'000));
}

std::int64_t MilliSecondsBetween(TDateTime a, TDateTime b) {
  return std::llabs(ToMilliseconds(a) - ToMilliseconds(b));
}

}  // namespace platform::text
