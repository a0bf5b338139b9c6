// Recurrence rules, read and expanded by libical in local wall-clock time. Internal to the
// layer; the rest of the layer never sees libical's types.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/text/Text.h"

namespace platform::scheduler::detail {

// The steps that the series of one window or one reminder check have taken.
class StepBudget {
 public:
  // Raises LimitExceeded once more than Limits::MaxPassSteps are taken.
  void Take(std::size_t steps);

 private:
  std::size_t taken_ = 0;
};

class RecurrenceRule {
 public:
  // The RRULE value, with or without "RRULE:" (blanks around it do not count); none for a
  // text libical cannot read, and for a rule with more than one occurrence an hour.
  static std::optional<RecurrenceRule> Read(std::string_view text);

  ~RecurrenceRule();
  RecurrenceRule(RecurrenceRule&&) noexcept;
  RecurrenceRule& operator=(RecurrenceRule&&) noexcept;

  // Hands each occurrence's index (0 = the first) and start to visit, in time order, until
  // visit returns false, the rule ends, or Limits::MaxSeriesSteps periods of the rule's
  // frequency or occurrences are searched. libical searches no later than `until`
  // (later starts may or may not come). The periods up to there are taken from the budget
  // before the search, and one step for each occurrence. False, with nothing handed over,
  // when libical cannot expand the rule from this first start; a rule object remembers
  // that, so one rule object is not for two threads at once.
  bool Expand(text::TDateTime firstStart, text::TDateTime until, StepBudget& budget,
              const std::function<bool(std::size_t index, text::TDateTime start)>& visit) const;

 private:
  struct Parsed;
  explicit RecurrenceRule(std::unique_ptr<Parsed> parsed);
  std::unique_ptr<Parsed> parsed_;
};

}  // namespace platform::scheduler::detail
