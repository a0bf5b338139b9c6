// The rows of an appointment dataset as the storage holds them, and the events a row
// stands for. Internal to the layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/scheduler/Recurrence.h"
#include "platform/scheduler/Scheduler.h"

namespace platform::scheduler::detail {

// The EventType values.
constexpr int kPlainEvent = 0;
constexpr int kPattern = 1;
constexpr int kOccurrence = 2;
constexpr int kDeletedOccurrence = 3;
constexpr int kChangedOccurrence = 4;

struct EventRow {
  // The row's own values; EventType and RecurrenceIndex as the row holds them.
  Event Values;
  std::string ParentID;
  // A pattern's rule; none when libical cannot read it.
  std::optional<RecurrenceRule> Rule;
  std::optional<text::TDateTime> ActualStart, ActualFinish;
};

struct EventRows {
  std::vector<EventRow> Rows;
  // The occurrence indexes that deleted and changed rows take out of a series, by the
  // pattern's ID.
  std::unordered_map<std::string, std::unordered_set<int>> Replaced;

  bool IsReplaced(const std::string& patternID, int index) const;
};

// Every row of the dataset from the first, through the mapping; an inactive dataset has none.
EventRows ReadEventRows(db::DataSet& dataSet, const FieldMapping& mapping,
                        const std::vector<std::string>& customFields);

// Occurrence `index` of a pattern row, starting at `start`.
Event OccurrenceOf(const EventRow& pattern, int index, text::TDateTime start);
// Its finish: the pattern's length after the start.
text::TDateTime OccurrenceFinish(const EventRow& pattern, text::TDateTime start);

// The touching rule of GetEvents.
bool Touches(text::TDateTime start, text::TDateTime finish, text::TDateTime windowStart,
             text::TDateTime windowFinish);

// A date-time as a count of milliseconds, for arithmetic that must come out exact.
std::int64_t ToMilliseconds(text::TDateTime value);
text::TDateTime FromMilliseconds(std::int64_t milliseconds);

}  // namespace platform::scheduler::detail
