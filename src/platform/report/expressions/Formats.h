// The formatting functions of the expression language and the display formats of memos,
// as the template's designer knows them (Delphi's FormatFloat, FormatDateTime, Format and
// FormatMaskText), with the German regional settings: decimal comma, "." between thousands,
// dd.mm.yyyy, German month and day names, the euro after the amount.
//
// No result grows beyond Limits::MaxMemoTextBytes: a width or precision that would make it
// raises ReportError; arguments that do not fit the format raise EvaluationError.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/report/expressions/Value.h"
#include "platform/report/template/Template.h"

namespace platform::report {

struct NumberStyle {
  std::string DecimalSeparator = ",";
  std::string ThousandSeparator = ".";
};

// Characters (code points) of a UTF-8 text, and the byte offset of the character at that
// index (the text's size beyond its end).
std::size_t CharacterCount(std::string_view text);
std::size_t CharacterOffset(std::string_view text, std::size_t characters);

// "#,##0.00", "0.###", "pos;neg;zero" sections, quoted literals, "0.00E+00".
std::string FormatFloat(std::string_view format, double value, const NumberStyle& style = {});
// "dd.mm.yyyy hh:nn:ss", "d. mmmm yyyy", "dddd", "c", "t", "am/pm", quoted literals.
std::string FormatDateTime(std::string_view format, double days);
// An edit mask "mask;keep literals;blank" ("00000-000;0;_", "(99) 9999-9999;0;_") over a
// text.
std::string FormatMaskText(std::string_view editMask, std::string_view text);
// Delphi's Format: "%d", "%5.2f", "%n", "%m", "%g", "%e", "%s", "%x", "%%", with index,
// "-", width and precision.
std::string FormatValues(std::string_view format, const std::vector<Value>& arguments,
                         const NumberStyle& style = {});
// A memo's display format applied to one expression's value; a value that does not fit the
// format's kind prints as it is.
std::string FormatForDisplay(const Value& value, const DisplayFormat& format);

}  // namespace platform::report
