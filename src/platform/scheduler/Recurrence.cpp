// Recurrence expansion through libical. Times go to libical as floating times (no zone), so
// an occurrence keeps the time of day of the first start whatever the clock changes do.
#include "platform/scheduler/Recurrence.h"

#include <libical/ical.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/scheduler/Scheduler.h"

namespace platform::scheduler {

namespace detail {

namespace {

constexpr std::string_view kRulePrefix = "RRULE:";

struct IteratorDeleter {
  void operator()(icalrecur_iterator* iterator) const { icalrecur_iterator_free(iterator); }
};
using Iterator = std::unique_ptr<icalrecur_iterator, IteratorDeleter>;

icaltimetype ToFloatingTime(const text::DateTimeParts& parts) {
  icaltimetype time = icaltime_null_time();
  time.year = parts.Year;
  time.month = parts.Month;
  time.day = parts.Day;
  time.hour = parts.Hour;
  time.minute = parts.Minute;
  time.second = parts.Second;
  time.is_date = 0;
  time.zone = nullptr;
  return time;
}

}  // namespace

namespace {

// A calendar's series repeat hourly at the finest. Finer rules with BY-parts that match
// rarely (the 29th of February) make libical step through millions of seconds or minutes
// while a list or a reminder check waits.
bool IsFinerThanHourly(const icalrecurrencetype& rule) {
  return rule.freq == ICAL_SECONDLY_RECURRENCE || rule.freq == ICAL_MINUTELY_RECURRENCE;
}

// Days of the month that no month of the rule has (the 30th of February): libical would
// search until the year 2582 before it gives up.
bool CanNeverOccur(const icalrecurrencetype& rule) {
  constexpr short kDaysInMonth[] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (rule.by_month[0] == ICAL_RECURRENCE_ARRAY_MAX ||
      rule.by_month_day[0] == ICAL_RECURRENCE_ARRAY_MAX) {
    return false;
  }
  short longest = 0;
  for (int i = 0; i < ICAL_BY_MONTH_SIZE && rule.by_month[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
    if (icalrecurrencetype_month_is_leap(rule.by_month[i])) return false;  // other calendars
    const int month = icalrecurrencetype_month_month(rule.by_month[i]);
    if (month < 1 || month > 12) return false;
    longest = std::max(longest, kDaysInMonth[month]);
  }
  for (int i = 0; i < ICAL_BY_MONTHDAY_SIZE && rule.by_month_day[i] != ICAL_RECURRENCE_ARRAY_MAX;
       ++i) {
    const short day = rule.by_month_day[i];
    if (day < 0 ? -day <= longest : day <= longest) return false;
  }
  return true;
}

}  // namespace

struct RecurrenceRule::Parsed {
  explicit Parsed(const icalrecurrencetype& parsed) : rule(parsed) {}
  // The parser hands the caller a copy of an RSCALE value to free.
  ~Parsed() {
    if (rule.rscale) icalmemory_free_buffer(rule.rscale);
  }
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;

  icalrecurrencetype rule;
  // What an expansion from `endFirstStart` found: the number of occurrences of a series
  // that ends, or none at all when libical cannot expand it.
  std::optional<text::TDateTime> endFirstStart;
  bool expandable = true;
  std::size_t occurrenceCount = 0;
};

RecurrenceRule::RecurrenceRule(std::unique_ptr<Parsed> parsed) : parsed_(std::move(parsed)) {}
RecurrenceRule::~RecurrenceRule() = default;
RecurrenceRule::RecurrenceRule(RecurrenceRule&&) noexcept = default;
RecurrenceRule& RecurrenceRule::operator=(RecurrenceRule&&) noexcept = default;

std::optional<RecurrenceRule> RecurrenceRule::Read(std::string_view text) {
  std::string value = text::Trim(text);
  // libical reads the value of the property only.
  if (text::StartsWithText(value, kRulePrefix))
    value = text::Trim(value.substr(kRulePrefix.size()));
  auto parsed = std::make_unique<Parsed>(icalrecurrencetype_from_string(value.c_str()));
  // A text that does not read comes back without a frequency (an empty one without an error).
  if (parsed->rule.freq == ICAL_NO_RECURRENCE) return std::nullopt;
  if (IsFinerThanHourly(parsed->rule) || CanNeverOccur(parsed->rule)) return std::nullopt;
  return RecurrenceRule(std::move(parsed));
}

bool RecurrenceRule::Expand(
    text::TDateTime firstStart, std::size_t limit,
    const std::function<bool(std::size_t index, text::TDateTime start)>& visit) const {
  Parsed& parsed = *parsed_;
  if (parsed.endFirstStart == firstStart) {
    if (!parsed.expandable) return false;
    limit = std::min(limit, parsed.occurrenceCount);
  }
  const text::DateTimeParts first = text::DecodeDateTime(firstStart);
  const Iterator iterator(icalrecur_iterator_new(parsed.rule, ToFloatingTime(first)));
  if (!iterator) {
    // Some rules read but cannot be expanded (BYMONTH=2;BYMONTHDAY=30 in a yearly rule).
    parsed.endFirstStart = firstStart;
    parsed.expandable = false;
    return false;
  }
  for (std::size_t index = 0; index < limit; ++index) {
    const icaltimetype next = icalrecur_iterator_next(iterator.get());
    if (icaltime_is_null_time(next)) {
      parsed.endFirstStart = firstStart;
      parsed.expandable = true;
      parsed.occurrenceCount = index;
      break;
    }
    // libical counts whole seconds; the first start's milliseconds carry over.
    const text::TDateTime start = text::EncodeDateTime(next.year, next.month, next.day, next.hour,
                                                       next.minute, next.second, first.Millisecond);
    if (!visit(index, start)) break;
  }
  return true;
}

}  // namespace detail

std::vector<text::TDateTime> ExpandRecurrence(const std::string& rule, text::TDateTime firstStart,
                                              text::TDateTime until, std::size_t limit) {
  const std::optional<detail::RecurrenceRule> recurrence = detail::RecurrenceRule::Read(rule);
  const auto unreadable = [&] {
    return std::invalid_argument("recurrence rule cannot be read: \"" + rule + "\"");
  };
  if (!recurrence) throw unreadable();
  std::vector<text::TDateTime> starts;
  const bool expanded =
      recurrence->Expand(firstStart, limit, [&](std::size_t, text::TDateTime start) {
        if (start >= until) return false;
        starts.push_back(start);
        return true;
      });
  if (!expanded) throw unreadable();
  return starts;
}

}  // namespace platform::scheduler
