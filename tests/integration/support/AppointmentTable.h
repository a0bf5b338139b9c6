// The appointment table as the list and the reminders read it, for the tests of the
// appointment list.
#pragma once

#include <string>

#include "platform/db/Db.h"

namespace testing_support {

inline constexpr const char* AppointmentTable =
    "CREATE TABLE Termine (RecId INT AUTO_INCREMENT PRIMARY KEY, `Key` VARCHAR(38), "
    "Betreff VARCHAR(255), Ort VARCHAR(255), Langtext TEXT, Datum DATETIME, EndDatum DATETIME, "
    "ActualStart DATETIME, ActualFinish DATETIME, EventType INT NOT NULL DEFAULT 0, "
    "ParentID VARCHAR(38), RecurrenceIndex INT NOT NULL DEFAULT -1, RecurrenceInfo TEXT, "
    "Optionen INT NOT NULL DEFAULT 2, Mitarbeiter INT DEFAULT -1, Gruppe VARCHAR(50))";

// A date-time as an SQL literal.
inline std::string DateTimeLiteral(platform::text::TDateTime value) {
  return platform::db::QuotedSQLStr(platform::db::DateTimeToAnsiStr(value));
}

}  // namespace testing_support
