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

class RecurrenceRule {
 public:
  // The RRULE value, with or without "RRULE:" (blanks around it do not count); none for a
  // text libical cannot read.
  static std::optional<RecurrenceRule> Read(std::string_view text);

  ~RecurrenceRule();
  RecurrenceRule(RecurrenceRule&&) noexcept;
  RecurrenceRule& operator=(RecurrenceRule&&) noexcept;

  // Hands each occurrence's index (0 = the first) and start to visit, in time order, until
  // visit returns false, the rule ends or `limit` starts were handed over. False, with
  // nothing handed over, when libical cannot expand the rule from this first start.
  // libical may search for centuries before it finds that a rule has no further occurrence
  // (BYMONTH=2;BYMONTHDAY=30 in a monthly rule), so a rule object remembers where its
  // series ended and later calls stop there; one rule object is thus not for two threads
  // at once.
  bool Expand(text::TDateTime firstStart, std::size_t limit,
              const std::function<bool(std::size_t index, text::TDateTime start)>& visit) const;

 private:
  struct Parsed;
  explicit RecurrenceRule(std::unique_ptr<Parsed> parsed);
  std::unique_ptr<Parsed> parsed_;
};

}  // namespace platform::scheduler::detail
