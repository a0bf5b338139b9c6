// The expression room: what a memo's bracketed texts print.
//
// What the other rooms may rely on:
// - FillIn replaces [Dataset."Field"] (the field of the dataset's current row; the
//   dataset by its component name or user name, dataset and field without regard to
//   case), [Date] ("dd.mm.yyyy"), [Time] ("hh:nn:ss"), [Page#] and [TotalPages#]; other
//   bracketed texts stay as they stand; an unknown dataset or field raises ReportError;
// - what it returns is valid UTF-8 when the memo's text and the data are, and never more
//   than Limits::MaxMemoTextBytes: a text that grows beyond raises ReportError at once.
// A later step grows the language here (fields in angle brackets, variables, operators,
// functions, aggregates, display formats); the layout hands it the state it needs in
// ExpressionContext.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/data/Data.h"

namespace platform::report {

// The table of that name (component or user name, without regard to case) and its index in
// data.Tables; nullptr when there is none.
const DataTable* FindTable(const ReportData& data, std::string_view name, std::size_t& index);

// The memo text with its expressions filled in; rows[i] is the current row of
// data.Tables[i].
std::string FillIn(const std::string& text, const ReportData& data, const std::vector<int>& rows,
                   int page, int totalPages);

}  // namespace platform::report
