// The expression room: what a memo's bracketed texts print and what band conditions,
// filters, report variables and query parameters evaluate to.
//
// What the other rooms may rely on:
// - the language is the template designer's Pascal script in expressions: fields as
//   Dataset."Field" and <Dataset."Field"> (the dataset's current row; dataset by component
//   or user name, dataset and field without regard to case), report variables by name
//   (<Name> or Name, their own expressions evaluated when read), the system variables Page,
//   Page#, TotalPages, TotalPages#, Line, Line#, Date and Time, numbers, 'texts' ('' inside,
//   #13 characters), + - * / div mod, = <> < > <= >=, and or xor not with Pascal's
//   precedence, + of texts joining them, the functions of Functions.cpp (IIF, FormatFloat,
//   Copy, ...) and the aggregates SUM, COUNT, AVG, MIN, MAX, whose values the layout gives;
// - a dataset the data lacks raises ReportError when the expression is read, a field the
//   dataset lacks when it is evaluated (the template asks for what is not there); an
//   expression that does not read (a name the engine does not know, such as one from the
//   template's script, or a syntax error) or whose evaluation fails (a text that is no
//   number, a division by zero) gives no value, and a memo prints nothing for it: the data of
//   one row should not cost the whole document, and a template's script is not run here;
// - syntax trees and evaluation with the report variables they name are at most
//   Limits::MaxExpressionDepth deep, one export evaluates at most Limits::MaxEvaluationSteps
//   steps, and no text grows beyond Limits::MaxMemoTextBytes: beyond, ReportError;
// - a memo's text is valid UTF-8 when its template text and the data are.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/data/Data.h"
#include "platform/report/expressions/Value.h"
#include "platform/report/template/Template.h"

namespace platform::report {

struct Node;  // of a syntax tree (Syntax.h)

// The table of that name (component or user name, without regard to case) and its index in
// data.Tables; nullptr when there is none.
const DataTable* FindTable(const ReportData& data, std::string_view name, std::size_t& index);

enum class AggregateFunction { Sum, Count, Avg, Min, Max };

// SUM(<expression>, Band, Flags) and the others; COUNT(Band, Flags) has no expression.
struct AggregateCall {
  AggregateFunction Function = AggregateFunction::Sum;
  std::string Band;             // the data band whose prints it runs over; empty: not named
  bool CountInvisible = false;  // flag 1: also rows of a band that is not printed
  bool RunningTotal = false;    // flag 2: not reset where its band prints
  const Node* Argument = nullptr;
};

// What the layout has gathered for an aggregate so far.
class AggregateValues {
 public:
  virtual ~AggregateValues() = default;
  virtual Value ValueOf(const AggregateCall& call) const = 0;
};

// The evaluation steps and depth of one export.
class EvaluationBudget {
 public:
  void TakeStep();
  void Enter();
  void Leave() { --depth_; }

 private:
  std::size_t steps_ = 0, depth_ = 0;
};

class ReportVariables;

// What an expression reads when it is evaluated.
struct Scope {
  const ReportData* Data = nullptr;
  const std::vector<int>* Rows = nullptr;  // the current row of each of Data's tables
  int Page = 0, TotalPages = 0;
  int Line = 0, LineThrough = 0;  // Line: within the band's group or master row; Line#: all
  const ReportVariables* Variables = nullptr;
  const AggregateValues* Aggregates = nullptr;
  EvaluationBudget* Budget = nullptr;  // one of its own when none is given
};

// What names an expression may use besides the data and the system variables.
struct Names {
  const ReportData& Data;
  const std::vector<ReportVariable>* Variables = nullptr;
};

class Expression {
 public:
  Expression();
  Expression(Expression&&) noexcept;
  Expression& operator=(Expression&&) noexcept;
  ~Expression();

  // The expression's text (without delimiters); one that does not read is not Valid.
  // ReportError for a dataset the data lacks and beyond Limits::MaxExpressionDepth.
  static Expression Parse(std::string_view text, const Names& names);

  bool Valid() const { return root_ != nullptr; }
  // Nullopt when it gives no value; ReportError for a field the dataset lacks and beyond
  // the limits.
  std::optional<Value> Evaluate(const Scope& scope) const;
  // The aggregates inside, in the order they stand.
  const std::vector<std::unique_ptr<AggregateCall>>& Aggregates() const { return aggregates_; }

 private:
  std::unique_ptr<Node> root_;
  std::vector<std::unique_ptr<AggregateCall>> aggregates_;
};

// The value of an aggregate's expression for the current row; nullopt when it gives none
// (or the aggregate has none, COUNT).
std::optional<Value> EvaluateArgument(const AggregateCall& call, const Scope& scope);

// The template's report variables, each read once.
class ReportVariables {
 public:
  ReportVariables(const std::vector<ReportVariable>& variables, const ReportData& data);
  const Expression& At(std::size_t index) const { return expressions_[index]; }

 private:
  std::vector<Expression> expressions_;
};

// A memo's text: literal parts and expressions between its delimiters.
class MemoText {
 public:
  MemoText(const ReportObject& memo, const Names& names);
  // Each expression's value through the memo's display format (nothing for one without a
  // value, or for 0 when the memo hides zeros); ReportError beyond Limits::MaxMemoTextBytes.
  std::string FillIn(const Scope& scope) const;
  std::vector<const AggregateCall*> Aggregates() const;

 private:
  struct Part {
    std::string Literal;
    Expression Formula;
    std::optional<DisplayFormat> Format;  // written after the expression: "[x #n%2,2f]"
  };
  const ReportObject* memo_;
  std::vector<Part> parts_;
};

// A condition's truth (a band's Filter, a group's condition as a value); an expression
// without a value counts as false.
bool IsTrue(const Expression& expression, const Scope& scope);

}  // namespace platform::report
