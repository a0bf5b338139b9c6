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

std::size_t CountOf(const short* values, std::size_t size) {
  std::size_t count = 0;
  while (count < size && values[count] != ICAL_RECURRENCE_ARRAY_MAX) ++count;
  return count;
}

// A calendar's series repeat hourly at the finest. Finer rules with BY-parts that match
// rarely (the 29th of February) make libical step through millions of seconds or minutes
// while a list or a reminder check waits; several minutes or seconds make an hourly rule
// as dense (60 x 60 occurrences an hour) and as costly.
bool IsFinerThanHourly(const icalrecurrencetype& rule) {
  return rule.freq == ICAL_SECONDLY_RECURRENCE || rule.freq == ICAL_MINUTELY_RECURRENCE ||
         CountOf(rule.by_minute, ICAL_BY_MINUTE_SIZE) > 1 ||
         CountOf(rule.by_second, ICAL_BY_SECOND_SIZE) > 1;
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

// One period of the rule's frequency and interval, in days; a month and a year at their
// longest.
double PeriodDays(const icalrecurrencetype& rule) {
  double days = 366;
  switch (rule.freq) {
    case ICAL_HOURLY_RECURRENCE:
      days = 1.0 / 24;
      break;
    case ICAL_DAILY_RECURRENCE:
      days = 1;
      break;
    case ICAL_WEEKLY_RECURRENCE:
      days = 7;
      break;
    case ICAL_MONTHLY_RECURRENCE:
      days = 31;
      break;
    default:
      break;
  }
  return days * std::max<short>(rule.interval, 1);
}

// The times libical tries in each period, each a step whether it matches or not: the hours
// of the rule, on each weekday of a weekly rule. The days of a month or a year come from
// a mask of the matching days.
std::size_t StepsPerPeriod(const icalrecurrencetype& rule) {
  std::size_t steps = std::max<std::size_t>(CountOf(rule.by_hour, ICAL_BY_HOUR_SIZE), 1);
  if (rule.freq == ICAL_WEEKLY_RECURRENCE) {
    steps *= std::max<std::size_t>(CountOf(rule.by_day, ICAL_BY_DAY_SIZE), 1);
  }
  return steps;
}

}  // namespace

void StepBudget::Take(std::size_t steps) {
  taken_ += steps;
  if (taken_ > Limits::MaxPassSteps) {
    throw LimitExceeded("Terminserien zu umfangreich: mehr als " +
                        std::to_string(Limits::MaxPassSteps) + " Schritte");
  }
}

struct RecurrenceRule::Parsed {
  explicit Parsed(const icalrecurrencetype& parsed) : rule(parsed) {}
  // The parser hands the caller a copy of an RSCALE value to free.
  ~Parsed() {
    if (rule.rscale) icalmemory_free_buffer(rule.rscale);
  }
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;

  icalrecurrencetype rule;
  // The first start from which libical could not expand the rule.
  std::optional<text::TDateTime> unexpandableFrom;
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

// libical looks for the next occurrence for as long as it takes, up to the year 2582: a rule
// that never matches (BYYEARDAY=366;BYMONTH=1) would keep it for seconds at every call. Its
// search ends at the rule's UNTIL, which the expansion therefore sets no later than `until`
// and the series' last step.
bool RecurrenceRule::Expand(
    text::TDateTime firstStart, text::TDateTime until, StepBudget& budget,
    const std::function<bool(std::size_t index, text::TDateTime start)>& visit) const {
  Parsed& parsed = *parsed_;
  if (parsed.unexpandableFrom == firstStart) return false;
  const std::size_t stepsPerPeriod = StepsPerPeriod(parsed.rule);
  const std::size_t periods = std::max<std::size_t>(Limits::MaxSeriesSteps / stepsPerPeriod, 1);
  const double periodDays = PeriodDays(parsed.rule);
  const text::TDateTime searchEnd = std::min(until, firstStart + periods * periodDays);
  budget.Take(stepsPerPeriod *
              (1 + static_cast<std::size_t>(std::max(searchEnd - firstStart, 0.0) / periodDays)));

  icalrecurrencetype rule = parsed.rule;
  const icaltimetype end = ToFloatingTime(text::DecodeDateTime(searchEnd));
  if (icaltime_is_null_time(rule.until) || icaltime_compare(end, rule.until) < 0) rule.until = end;
  const text::DateTimeParts first = text::DecodeDateTime(firstStart);
  const Iterator iterator(icalrecur_iterator_new(rule, ToFloatingTime(first)));
  if (!iterator) {
    // Some rules read but cannot be expanded (BYMONTH=2;BYMONTHDAY=30 in a yearly rule).
    parsed.unexpandableFrom = firstStart;
    return false;
  }
  for (std::size_t index = 0; index < Limits::MaxSeriesSteps; ++index) {
    const icaltimetype next = icalrecur_iterator_next(iterator.get());
    if (icaltime_is_null_time(next)) break;
    budget.Take(1);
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
  detail::StepBudget budget;
  const bool expanded =
      recurrence->Expand(firstStart, until, budget, [&](std::size_t, text::TDateTime start) {
        if (start >= until || starts.size() >= limit) return false;
        starts.push_back(start);
        return true;
      });
  if (!expanded) throw unreadable();
  return starts;
}

}  // namespace platform::scheduler
