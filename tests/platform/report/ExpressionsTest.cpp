// The expression language of memo texts: fields, variables, system variables, operators,
// functions and display formats, each case a memo text and what it prints; what does not
// evaluate prints nothing; hostile expressions end at the limits.
#include "platform/report/expressions/Expressions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReportFiles.h"
#include "platform/report/Limits.h"

using platform::report::ColumnKind;
using platform::report::DataTable;
using platform::report::DisplayKind;
using platform::report::Limits;
using platform::report::MemoText;
using platform::report::Names;
using platform::report::ReportData;
using platform::report::ReportError;
using platform::report::ReportObject;
using platform::report::ReportVariable;
using platform::report::Scope;
using platform::text::EncodeDateTime;
using report_test::FillIn;

namespace {

// Builds the report data for every test: a fixed Now and two tables with identical columns and
// rows, so expressions give the same results whichever of their names they use.
ReportData Customers() {
  ReportData data;
  // Now is fixed so that Date, Time and Now print the same values on every run: 07.03.2024 and
  // 09:05:02.
  data.Now = EncodeDateTime(2024, 3, 7, 9, 5, 2, 0);
  DataTable table{"ADOQuery1",
                  "Kunden",
                  {"Nr", "Name", "Umsatz", "Seit", "Aktiv", "PLZ", "Leer"},
                  {{"1", "Kunde 1", "0", "01.01.2020", "False", "99999", ""},
                   {"2", "Kunde 2", "1234,5", "07.03.2024", "True", "01234", ""}},
                  {ColumnKind::Number, ColumnKind::Text, ColumnKind::Number, ColumnKind::DateTime,
                   ColumnKind::Boolean, ColumnKind::Text, ColumnKind::Number}};
  // push_back stores a copy, so renaming the local table afterwards adds a second table with the
  // same rows and columns instead of changing the first.
  data.Tables.push_back(table);
  table.Name = "ADOQuery2";
  // The cases reach this table as Alle Kunden with the blank inside the name, e.g. [<Alle
  // Kunden."Nr"> * 2] prints 4.
  table.UserName = "Alle Kunden";  // names with blanks, as designers give them
  data.Tables.push_back(table);
  return data;
}

// There is one row index for each of the two tables. Index 1 selects the second row (Nr 2, Name
// Kunde 2, Umsatz 1234,5, Seit 07.03.2024), and that row is what all the expected outputs show.
const std::vector<int> kSecondRow = {1, 1};

// Gruss reads a field and gives Hallo Kunde 2. Mit Leerzeichen has a name with blanks and gives 2
// * 10 = 20. Kaputt does not parse, so [Kaputt] prints nothing in the failure cases.
const std::vector<ReportVariable> kVariables = {
    {"Firma", "'Zelmware GmbH'"},
    {"Gruss", "'Hallo ' + <Kunden.\"Name\">"},
    {"Mit Leerzeichen", "<Kunden.\"Nr\"> * 10"},
    {"Kaputt", "1 +"},
};

// Each case fills in one memo text at the second row, on page 4 of 9, with kVariables. The last
// group shows that a failed expression prints an empty string, while an unclosed bracket or a
// stray closing bracket is printed as it stands.
TEST(Expressions, MemoTextsPrintTheirValues) {
  const ReportData data = Customers();
  const struct {
    std::string Text, Expected;
  } cases[] = {
      // Fields, with and without angle brackets, and their kinds.
      {"[<Kunden.\"Name\">]", "Kunde 2"},
      {"[Kunden.\"Umsatz\"]|[<ADOQuery1.\"seit\">]|[Kunden.\"Aktiv\"]", "1234,5|07.03.2024|True"},
      {"[<Kunden.\"Umsatz\"> * 2] [<Kunden.\"Nr\"> + 1]", "2469 3"},
      {"[<Kunden.\"PLZ\"> + ' ' + <Kunden.\"Name\">]", "01234 Kunde 2"},
      {"[Alle Kunden.\"Name\"]|[<Alle Kunden.\"Nr\"> * 2]|[IIF(1 = 1, Alle Kunden.\"Nr\", 0)]",
       "Kunde 2|4|2"},
      {"[<Kunden.\"Leer\">]|[<Kunden.\"Leer\"> + 1]", "|1"},
      {"['Nr. ' + IntToStr(<Kunden.\"Nr\">)]", "Nr. 2"},
      // System variables and report variables.
      {"Seite [Page] von [TotalPages], [Page#]/[TotalPages#]", "Seite 4 von 9, 4/9"},
      {"[Date] [Time] [<Date>]", "07.03.2024 09:05:02 07.03.2024"},
      {"[Firma]: [<Gruss>], [<Mit Leerzeichen>]", "Zelmware GmbH: Hallo Kunde 2, 20"},
      // Operators with Pascal's precedence, comparisons, logic.
      {"[1 + 2 * 3] [(1 + 2) * 3] [-2 * -3] [10 - 2 - 3]", "7 9 6 5"},
      {"[7 div 2] [7 mod 2] [7 / 2] [2.5 * 2]", "3 1 3,5 5"},
      {"[(1 < 2) and (2 <= 2)] [not (1 = 1)] [1 <> 2] [(1 > 2) or ('a' < 'b')]",
       "True False True True"},
      {"[<Kunden.\"Umsatz\"> >= 1234.5] ['10' = 10] ['b' > 'a'] [5 and 3] [5 or 3]",
       "True True True 1 7"},
      {"[<Kunden.\"Seit\"> > '01.01.2024'] [<Kunden.\"Seit\"> + 1]", "True 08.03.2024"},
      // Texts.
      {"['It''s'] ['a'#65'b'] [IIF(1 = 1, '[ja]', 'nein')]", "It's aAb [ja]"},
      // Functions.
      {"[IIF(<Kunden.\"Umsatz\"> > 1000, 'groß', 'klein')] [IIF(False, 1/0, 'ok')]", "groß ok"},
      {"[FormatFloat('#,##0.00', <Kunden.\"Umsatz\">)]", "1.234,50"},
      {"[FormatFloat('0.###', 2.5)] [FormatFloat('000', 7)] [FormatFloat('#,##0.00', 2.675)]",
       "2,5 007 2,68"},
      {"[FormatFloat('#,##0.00;(#,##0.00);\"null\"', -1234567.891)] "
       "[FormatFloat('#,##0.00;(#,##0.00);\"null\"', 0)] [FormatFloat('#,##0.00 €', 0.005)]",
       "(1.234.567,89) null 0,01 €"},
      {"[FormatFloat('0.00E+00', 12345)] [FormatFloat('#', 0)] [FormatFloat('', 1.5)]",
       "1,23E+04  1,5"},
      {"[FormatDateTime('dd.mm.yyyy', <Kunden.\"Seit\">)] [FormatDateTime('dd/mm/yy', "
       "<Kunden.\"Seit\">)]",
       "07.03.2024 07.03.24"},
      {"[FormatDateTime('dddd, d. mmmm yyyy', <Kunden.\"Seit\">)]", "Donnerstag, 7. März 2024"},
      {"[FormatDateTime('hh:nn', <Time>)] [FormatDateTime('h:mm am/pm', <Now>)] "
       "[FormatDateTime('\"KW\" ddd mmm', <Date>)]",
       "09:05 9:05 am KW Do Mär"},
      {"[FormatMaskText('00000-000;0;_', '12345678')] "
       "[FormatMaskText('(99) 9999-9999;0;_', '1134567890')] [FormatMaskText('000-00;0;_', '12')]",
       "12345-678 (11) 3456-7890 12_-__"},
      {"[FormatMaskText('LL-00;0;•', 'Äö1')] [Format('%.2s|', ['Größe'])]", "Äö-1• Gr|"},
      {"[Format('%2.2f|%5d|%-3s|%n|%m|%x|%.3d|%%', [3.14159, 42, 'x', 1234.5, 1234.5, 255, 7])]",
       "3,14|   42|x  |1.234,50|1.234,50 €|FF|007|%"},
      {"[Copy('Kestrix', 2, 3)] [Copy('Größe', 2, 3)] [Pos('ß', 'Größe')] [Length('Größe')]",
       "est röß 4 5"},
      {"[Trim('  a b  ')]|[TrimLeft(' a ')]|[TrimRight(' a ')]|[UpperCase('abc')]|"
       "[LowerCase('ABC')]",
       "a b|a | a|ABC|abc"},
      {"[FloatToStr(1.5)] [DateToStr(<Kunden.\"Seit\"> + 1)] [TimeToStr(<Now>)] "
       "[DateTimeToStr(<Now>)]",
       "1,5 08.03.2024 09:05:02 07.03.2024 09:05:02"},
      {"[StrToInt('42') + 1] [StrToFloat('2,5') * 2] [StrToDate('31.12.2023') + 1]",
       "43 5 01.01.2024"},
      {"[Round(2.5)] [Round(3.5)] [Round(-2.5)] [Int(-2.7)] [Frac(2.25)] [Trunc(2.9)] [Abs(-3)]",
       "2 4 -2 -2 0,25 2 3"},
      {"[Max(3, 7)] [Min(3, <Kunden.\"Nr\"> + 5)] [Chr(65)] [DayOfWeek(<Kunden.\"Seit\">)] "
       "[ValidInt('x')]",
       "7 3 A 5 False"},
      // What does not evaluate prints nothing, and no raw brackets.
      {"a[Unbekannt]b", "ab"},
      {"a[1/0]b [StrToInt('x')] [1 +] [Copy('x')] [Kaputt] ['x' * 2]", "ab     "},
      {"[x", "[x"},
      {"Grüße [Page#]]", "Grüße 4]"},
  };
  for (const auto& c : cases) {
    // The arguments 4 and 9 are the page and total page count behind [Page] and [TotalPages].
    // Streaming c.Text names the failing memo text in the report.
    EXPECT_EQ(FillIn(c.Text, data, kSecondRow, 4, 9, kVariables), c.Expected) << c.Text;
  }
}

// Unlike other failures, which print nothing, unknown datasets and fields throw a ReportError. The
// message shows the field without angle brackets, so [<Artikel."Nr">] and [Artikel."Nr"] give the
// same cause.
TEST(Expressions, UnknownDatasetsAndFieldsRefuseTheTemplate) {
  const ReportData data = Customers();
  const struct {
    std::string Text, Cause;
  } cases[] = {
      {"[Artikel.\"Nr\"]", "unknown dataset in [Artikel.\"Nr\"]"},
      {"[<Artikel.\"Nr\">]", "unknown dataset in [Artikel.\"Nr\"]"},
      {"[IIF(True, 1, <Kunden.\"Ort\">)] [<Kunden.\"Ort\">]", "unknown field in [Kunden.\"Ort\"]"},
  };
  for (const auto& c : cases) {
    try {
      FillIn(c.Text, data, kSecondRow, 1, 1);
      // Reached only when FillIn returns normally; a missing error must fail the test, not pass
      // silently.
      ADD_FAILURE() << "no error for " << c.Text;
    } catch (const ReportError& error) {
      EXPECT_EQ(std::string(error.what()), c.Cause);
    }
  }
}

// A memo's display format, zeros hidden, other delimiters.
std::string Displayed(const std::string& text, const std::function<void(ReportObject&)>& set) {
  // Compiles one memo after set has adjusted it, then fills it in at the second row of the
  // customer data and returns the printed text.
  const ReportData data = Customers();
  ReportObject memo;
  memo.Text = text;
  set(memo);
  // set has already run, so the format, delimiters, HideZeros and AllowExpressions are in place
  // when the MemoText is built from memo.
  const MemoText compiled(memo, Names{data});
  // Scope keeps pointers to data and kSecondRow. Both outlive the FillIn call: data lives until
  // the return and kSecondRow is a global.
  Scope scope;
  scope.Data = &data;
  scope.Rows = &kSecondRow;
  return compiled.FillIn(scope);
}

TEST(Expressions, DisplayFormatsHideZerosAndDelimiters) {
  // Returns a setter for a numeric display format. The default separators, comma for decimals and
  // dot for thousands, give 1.234,50. Swapping them, as the third case does, gives 1,234.50.
  const auto numeric = [](std::string format, std::string decimal = ",",
                          std::string thousands = ".") {
    return [=](ReportObject& memo) {
      memo.Format.Kind = DisplayKind::Numeric;
      memo.Format.FormatStr = format;
      memo.Format.DecimalSeparator = decimal;
      memo.Format.ThousandSeparator = thousands;
    };
  };
  // Unlike numeric, this sets only the kind and the format string and leaves both separators as
  // they are.
  const auto date = [](std::string format) {
    return [=](ReportObject& memo) {
      memo.Format.Kind = DisplayKind::DateTime;
      memo.Format.FormatStr = format;
    };
  };
  // Each case pairs a memo text with a setter. In the last two, a format written after # inside
  // the brackets replaces the memo's own. '#n' inside a string stays text, and #65 is a character
  // code giving A.
  const struct {
    std::string Text;
    std::function<void(ReportObject&)> Set;
    std::string Expected;
  } cases[] = {
      {"[Kunden.\"Umsatz\"] €", numeric("%2.2n"), "1.234,50 €"},
      {"[Kunden.\"Umsatz\"]", numeric("%2.2f"), "1234,50"},
      {"[Kunden.\"Umsatz\"]", numeric("#,##0.00", ".", ","), "1,234.50"},
      {"[Kunden.\"Umsatz\"]", numeric("%2.2m"), "1.234,50 €"},
      {"[Kunden.\"Nr\"]", numeric("%d"), "2"},
      {"[Kunden.\"Name\"]", numeric("%2.2f"), "Kunde 2"},  // no number: as it is
      {"['1234,5']", numeric("%2.2n"), "1.234,50"},        // a text that reads as one
      {"[Kunden.\"Seit\"]", date("dd/mm/yy"), "07.03.24"},
      {"[Kunden.\"Seit\"]", date("mmmm yyyy"), "März 2024"},
      {"[Kunden.\"Aktiv\"]",
       [](ReportObject& memo) {
         memo.Format.Kind = DisplayKind::Boolean;
         memo.Format.FormatStr = "Nein,Ja";
       },
       "Ja"},
      {"[0] [1 - 1] [0.5] ['0']", [](ReportObject& memo) { memo.HideZeros = true; }, "  0,5 0"},
      {"<%1 + 1%> [x] <%<%'a'%>%>",
       [](ReportObject& memo) {
         memo.OpenDelimiter = "<%";
         memo.CloseDelimiter = "%>";
       },
       "2 [x] "},
      {"[1 + 1]", [](ReportObject& memo) { memo.AllowExpressions = false; }, "[1 + 1]"},
      // A format written after the expression, over the memo's own.
      {"[Kunden.\"Nr\" #n#000] [<Kunden.\"Umsatz\"> #n%2,2f] [Kunden.\"Umsatz\" #N%2.2n]",
       date("yyyy"), "002 1234,50 1.234,50"},
      {"[Kunden.\"Seit\" #ddd/mm/yyyy] [Kunden.\"Aktiv\" #bnein,ja] ['#n' + 'x'] [#65 + 'b']",
       [](ReportObject&) {}, "07.03.2024 ja #nx Ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(Displayed(c.Text, c.Set), c.Expected) << c.Text;
}

// Concatenates part times times; zero times gives an empty string.
std::string Repeated(const std::string& part, std::size_t times) {
  std::string result;
  for (std::size_t i = 0; i < times; ++i) result += part;
  return result;
}

// Each case must stop with the ReportError of the limit it runs into, and within ten seconds.
TEST(Expressions, HostileExpressionsEndAtTheLimits) {
  const ReportData data = Customers();
  // V0 has 16 bytes and each V_i joins two copies of V_(i-1), so V_i has 16 * 2^i bytes. V14
  // reaches exactly 262144 and V15 exceeds it. V40 would need about 17.6 TB, so only the text
  // limit can end it.
  std::vector<ReportVariable> doubling = {{"V0", "'xxxxxxxxxxxxxxxx'"}};
  for (int i = 1; i <= 40; ++i) {
    const std::string previous = "<V" + std::to_string(i - 1) + ">";
    doubling.push_back({"V" + std::to_string(i), previous + " + " + previous});
  }
  // Each W_i evaluates W_(i-1) twice inside IIF, so evaluating W40 naively reaches W0 2^40 times.
  // Every W stays 1, so the text stays short and only the step limit can end this case.
  std::vector<ReportVariable> slow = {{"W0", "1"}};
  for (int i = 1; i <= 40; ++i) {
    const std::string previous = "<W" + std::to_string(i - 1) + ">";
    slow.push_back({"W" + std::to_string(i), "IIF(" + previous + " = " + previous + ", 1, 0)"});
  }
  // The expected causes show that a chain of 1000 additions counts toward the nesting limit just
  // like 1000 parentheses, 100000 unary minuses or 500 nested calls. A and B naming each other run
  // into the separate limit of 512 that includes variables.
  const struct {
    std::string What, Text;
    std::vector<ReportVariable> Variables;
    std::string Cause;
  } cases[] = {
      {"parentheses",
       "[" + Repeated("(", 1000) + "1" + Repeated(")", 1000) + "]",
       {},
       "an expression is nested more than 128 deep"},
      {"a long chain",
       "[1" + Repeated(" + 1", 1000) + "]",
       {},
       "an expression is nested more than 128 deep"},
      {"unary minus",
       "[" + Repeated("-", 100000) + "1]",
       {},
       "an expression is nested more than 128 deep"},
      {"function calls",
       "[" + Repeated("Abs(", 500) + "1" + Repeated(")", 500) + "]",
       {},
       "an expression is nested more than 128 deep"},
      {"variables naming each other",
       "[A]",
       {{"A", "<B> + 1"}, {"B", "<A> + 1"}},
       "expressions and the report variables they name are nested more than 512 deep"},
      {"a text that doubles", "[V40]", doubling, "a memo's text has more than 262144 bytes"},
      {"work that doubles", "[W40]", slow,
       "the report's expressions take more than 50000000 steps"},
      {"a wide format",
       "[Format('%999999999d', [1])]",
       {},
       "a memo's text has more than 262144 bytes"},
      {"a wide float",
       "[Format('%.999999999d', [1])]",
       {},
       "a memo's text has more than 262144 bytes"},
  };
  for (const auto& c : cases) {
    // Labels any failure inside this loop pass with the case name, since the texts themselves are
    // too long to print.
    SCOPED_TRACE(c.What);
    // Measured per case: a limit that is checked only after the work is done would break this
    // test's ten-second bound.
    const auto started = std::chrono::steady_clock::now();
    try {
      FillIn(c.Text, data, kSecondRow, 1, 1, c.Variables);
      ADD_FAILURE() << "no error";
    } catch (const ReportError& error) {
      EXPECT_EQ(std::string(error.what()), c.Cause);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  }
  // Ties the 128 and 512 in the expected messages to the Limits constants. Changing a limit breaks
  // the build here instead of showing up as a mismatched message text.
  static_assert(Limits::MaxExpressionDepth == 128 && Limits::MaxEvaluationDepth == 512);
}

}  // namespace
