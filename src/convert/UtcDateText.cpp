// Local date-times as UTC text, by the time-zone rules of the computer (TZ and the tz
// database). mktime gives each moment the offset that was in force then, south of the
// equator and in years with other daylight saving rules too. It is slow, though (it
// reads the zone's rules afresh), and an export converts a date per record, so the
// offsets of whole local days without a change of offset are kept for a minute.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "service/KestrixServer.h"

namespace {

using platform::text::DateTimeParts;

// The time separator of the German regional settings.
constexpr char kTimeSeparator = ':';

std::tm WallClock(const DateTimeParts& local, int isDaylight) {
  std::tm wallClock{};
  wallClock.tm_year = local.Year - 1900;
  wallClock.tm_mon = local.Month - 1;
  wallClock.tm_mday = local.Day;
  wallClock.tm_hour = local.Hour;
  wallClock.tm_min = local.Minute;
  wallClock.tm_sec = local.Second;
  wallClock.tm_isdst = isDaylight;
  return wallClock;
}

bool SameWallClock(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
         a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// The moment that the local wall-clock time names; the milliseconds are dropped.
// A time that the clock skips in spring reads as if the clock had not changed yet; a
// time that the clock passes twice in autumn reads as its first pass, in daylight time.
std::time_t LocalToUniversal(const DateTimeParts& local) {
  std::tm wallClock = WallClock(local, -1);
  errno = 0;
  const std::time_t moment = std::mktime(&wallClock);
  if (moment == static_cast<std::time_t>(-1) && errno != 0) {
    throw std::out_of_range("date-time value out of range for the time zone");
  }
  if (wallClock.tm_isdst != 0) return moment;
  // mktime normalises a daylight reading that does not fit the wall-clock time.
  std::tm asDaylight = WallClock(local, 1);
  const std::time_t earlier = std::mktime(&asDaylight);
  const bool passedTwice =
      asDaylight.tm_isdst > 0 && earlier < moment && SameWallClock(asDaylight, WallClock(local, 1));
  return passedTwice ? earlier : moment;
}

// Seconds of a local wall-clock time counted as if it were UTC.
std::int64_t WallClockSeconds(const DateTimeParts& local) {
  using namespace std::chrono;
  const sys_days day = year{local.Year} / month{static_cast<unsigned>(local.Month)} / local.Day;
  return static_cast<std::int64_t>(day.time_since_epoch().count()) * 86400 + local.Hour * 3600 +
         local.Minute * 60 + local.Second;
}

// The offsets (wall clock minus UTC) of whole local days on which the zone's offset stays
// the same; nullopt for a day on which it changes. Larger spans cannot be trusted: some
// zones changed their offset and back within a few days. One cache per thread, forgotten
// after a minute or when TZ changes, so that a new zone applies soon.
class DayOffsets {
 public:
  std::optional<std::int64_t> OffsetOf(const DateTimeParts& local) {
    Refresh();
    const std::int64_t day = (local.Year * 12 + local.Month - 1) * 31 + local.Day - 1;
    auto found = days_.find(day);
    if (found == days_.end()) found = days_.emplace(day, OffsetOfWholeDay(local)).first;
    return found->second;
  }

 private:
  static constexpr std::size_t kMaxDays = 20000;

  void Refresh() {
    const char* zone = std::getenv("TZ");
    const std::string_view current = zone ? zone : "\x01(system)";
    const std::chrono::nanoseconds now = CoarseNow();
    if (current != zone_ || now - started_ > std::chrono::minutes(1) || days_.size() > kMaxDays) {
      tzset();  // localtime_r takes the zone as tzset last read it
      days_.clear();
      zone_ = current;
      started_ = now;
    }
  }

  // The zone's offset at a local wall-clock time of the day, found through localtime_r,
  // which (unlike mktime) does not read the zone's rules afresh on every call; nullopt
  // near a change of offset, where only the careful way gives the right reading.
  static std::optional<std::int64_t> OffsetAt(DateTimeParts local, int hour, int minute,
                                              int second) {
    local.Hour = hour, local.Minute = minute, local.Second = second;
    const std::int64_t wallClock = WallClockSeconds(local);
    const std::optional<std::int64_t> guess = OffsetOfMoment(wallClock);
    if (!guess) return std::nullopt;
    const std::optional<std::int64_t> offset = OffsetOfMoment(wallClock - *guess);
    if (!offset || *offset != *guess) return std::nullopt;
    return offset;
  }

  static std::optional<std::int64_t> OffsetOfMoment(std::int64_t moment) {
    const auto time = static_cast<std::time_t>(moment);
    std::tm local{};
    if (!localtime_r(&time, &local)) return std::nullopt;
    return local.tm_gmtoff;
  }

  static std::optional<std::int64_t> OffsetOfWholeDay(const DateTimeParts& local) {
    const std::optional<std::int64_t> atStart = OffsetAt(local, 0, 0, 0);
    if (!atStart || OffsetAt(local, 23, 59, 59) != atStart) return std::nullopt;
    return atStart;
  }

  // The monotonic clock to a few milliseconds, all that a minute's expiry needs; the
  // precise clock would cost a tenth of a conversion.
  static std::chrono::nanoseconds CoarseNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  }

  std::string zone_;
  std::chrono::nanoseconds started_{};
  std::unordered_map<std::int64_t, std::optional<std::int64_t>> days_;
};

// Writes the value's last `count` decimal digits at out.
char* PutDigits(char* out, std::int64_t value, int count) {
  for (int i = count - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
  return out + count;
}

// "yyyy-mm-ddThh:nn:ss+00:00" of a moment, by calendar arithmetic (gmtime takes the
// zone lock and costs more than the whole rest of a record's export), written in place.
platform::text::ShortText FormatUtc(std::time_t moment) {
  using namespace std::chrono;
  const std::int64_t seconds = moment;
  const std::int64_t dayNumber = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const std::int64_t secondOfDay = seconds - dayNumber * 86400;
  const year_month_day date{sys_days{days{dayNumber}}};
  const int year = static_cast<int>(date.year());
  if (year < 1 || year > 9999) throw std::out_of_range("date-time value out of range");
  platform::text::ShortText text;
  char* out = PutDigits(text.Chars, year, 4);
  *out++ = '-';
  out = PutDigits(out, static_cast<unsigned>(date.month()), 2);
  *out++ = '-';
  out = PutDigits(out, static_cast<unsigned>(date.day()), 2);
  *out++ = 'T';
  out = PutDigits(out, secondOfDay / 3600, 2);
  *out++ = kTimeSeparator;
  out = PutDigits(out, secondOfDay / 60 % 60, 2);
  *out++ = kTimeSeparator;
  out = PutDigits(out, secondOfDay % 60, 2);
  for (const char c : {'+', '0', '0', kTimeSeparator, '0', '0'}) *out++ = c;
  text.Length = static_cast<std::size_t>(out - text.Chars);
  return text;
}

std::time_t Universal(const DateTimeParts& local) {
  thread_local DayOffsets offsets;
  const std::optional<std::int64_t> offset = offsets.OffsetOf(local);
  if (!offset) return LocalToUniversal(local);
  return static_cast<std::time_t>(WallClockSeconds(local) - *offset);
}

}  // namespace

std::string TKestrixServer::DateTimeToUTCString(platform::text::TDateTime value) {
  return std::string(DateTimeToUTCText(value).View());
}

platform::text::ShortText TKestrixServer::DateTimeToUTCText(platform::text::TDateTime value) {
  return FormatUtc(Universal(platform::text::DecodeDateTime(value)));
}
