// Reading the appointment rows through the field mapping, and the events they stand for.
#include "platform/scheduler/EventRows.h"

#include <cmath>

namespace platform::scheduler::detail {

namespace {

// The mapped columns of one dataset, looked up once; nullptr for a column it lacks.
class MappedColumns {
 public:
  MappedColumns(db::DataSet& dataSet, const FieldMapping& mapping,
                const std::vector<std::string>& customFields)
      : id_(Find(dataSet, mapping.ID)),
        caption_(Find(dataSet, mapping.Caption)),
        location_(Find(dataSet, mapping.Location)),
        message_(Find(dataSet, mapping.Message)),
        start_(Find(dataSet, mapping.Start)),
        finish_(Find(dataSet, mapping.Finish)),
        eventType_(Find(dataSet, mapping.EventType)),
        recurrenceIndex_(Find(dataSet, mapping.RecurrenceIndex)),
        options_(Find(dataSet, mapping.Options)),
        reminderDate_(Find(dataSet, mapping.ReminderDate)),
        parentID_(Find(dataSet, mapping.ParentID)),
        recurrenceInfo_(Find(dataSet, mapping.RecurrenceInfo)),
        actualStart_(Find(dataSet, mapping.ActualStart)),
        actualFinish_(Find(dataSet, mapping.ActualFinish)) {
    for (const std::string& name : customFields) {
      custom_.emplace_back(name, Find(dataSet, name));
    }
  }

  // The current record.
  EventRow Read() const {
    EventRow row;
    Event& event = row.Values;
    event.ID = Text(id_);
    event.Caption = Text(caption_);
    event.Location = Text(location_);
    event.Message = Text(message_);
    event.Start = DateTime(start_).value_or(0);
    event.Finish = DateTime(finish_).value_or(0);
    event.EventType = Integer(eventType_).value_or(kPlainEvent);
    // A null index must not name occurrence 0 of a series.
    event.RecurrenceIndex = Integer(recurrenceIndex_).value_or(-1);
    event.Options = Integer(options_).value_or(0);
    event.ReminderDate = DateTime(reminderDate_);
    for (const auto& [name, field] : custom_) {
      CustomFieldValue value;
      if (field && !field->IsNull()) value = {false, field->AsString()};
      event.CustomFields.emplace_back(name, std::move(value));
    }
    row.ParentID = Text(parentID_);
    if (event.EventType == kPattern) row.Rule = RecurrenceRule::Read(Text(recurrenceInfo_));
    row.ActualStart = DateTime(actualStart_);
    row.ActualFinish = DateTime(actualFinish_);
    return row;
  }

 private:
  static db::Field* Find(db::DataSet& dataSet, const std::string& name) {
    return name.empty() ? nullptr : dataSet.FindField(name);
  }
  static bool Present(const db::Field* field) { return field && !field->IsNull(); }
  static std::string Text(const db::Field* field) {
    return Present(field) ? field->AsString() : std::string();
  }
  static std::optional<int> Integer(const db::Field* field) {
    return Present(field) ? std::optional(field->AsInteger()) : std::nullopt;
  }
  static std::optional<text::TDateTime> DateTime(const db::Field* field) {
    return Present(field) ? std::optional(field->AsDateTime()) : std::nullopt;
  }

  db::Field *id_, *caption_, *location_, *message_, *start_, *finish_, *eventType_,
      *recurrenceIndex_, *options_, *reminderDate_, *parentID_, *recurrenceInfo_, *actualStart_,
      *actualFinish_;
  std::vector<std::pair<std::string, db::Field*>> custom_;
};

// The value `milliseconds` later, encoded as EncodeDateTime encodes its wall-clock time.
text::TDateTime Shifted(text::TDateTime value, std::int64_t milliseconds) {
  const text::DateTimeParts parts =
      text::DecodeDateTime(FromMilliseconds(ToMilliseconds(value) + milliseconds));
  return text::EncodeDateTime(parts.Year, parts.Month, parts.Day, parts.Hour, parts.Minute,
                              parts.Second, parts.Millisecond);
}

}  // namespace

bool EventRows::IsReplaced(const std::string& patternID, int index) const {
  const auto found = Replaced.find(patternID);
  return found != Replaced.end() && found->second.contains(index);
}

EventRows ReadEventRows(db::DataSet& dataSet, const FieldMapping& mapping,
                        const std::vector<std::string>& customFields) {
  EventRows rows;
  if (!dataSet.Active()) return rows;
  const MappedColumns columns(dataSet, mapping, customFields);
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
    EventRow row = columns.Read();
    const int type = row.Values.EventType;
    if (type == kDeletedOccurrence || type == kChangedOccurrence) {
      rows.Replaced[row.ParentID].insert(row.Values.RecurrenceIndex);
    }
    rows.Rows.push_back(std::move(row));
  }
  return rows;
}

Event OccurrenceOf(const EventRow& pattern, int index, text::TDateTime start) {
  const Event& values = pattern.Values;
  const std::int64_t patternStart = ToMilliseconds(values.Start);
  Event event = values;
  event.EventType = kOccurrence;
  event.RecurrenceIndex = index;
  event.Start = start;
  event.Finish = OccurrenceFinish(pattern, start);
  if (values.ReminderDate) {
    event.ReminderDate = Shifted(start, ToMilliseconds(*values.ReminderDate) - patternStart);
  }
  return event;
}

text::TDateTime OccurrenceFinish(const EventRow& pattern, text::TDateTime start) {
  const Event& values = pattern.Values;
  return Shifted(start, ToMilliseconds(values.Finish) - ToMilliseconds(values.Start));
}

bool Touches(text::TDateTime start, text::TDateTime finish, text::TDateTime windowStart,
             text::TDateTime windowFinish) {
  return start < windowFinish &&
         (finish > windowStart || (start == finish && start >= windowStart));
}

std::int64_t ToMilliseconds(text::TDateTime value) {
  return std::llround(value * text::MSecsPerDay);
}

text::TDateTime FromMilliseconds(std::int64_t milliseconds) {
  return static_cast<text::TDateTime>(milliseconds) / text::MSecsPerDay;
}

}  // namespace platform::scheduler::detail
