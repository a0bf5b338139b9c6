// The syntax tree of an expression: what the parser builds and the evaluator walks. Only
// the expression room's own files include it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/expressions/Expressions.h"

namespace platform::report {

enum class NodeKind { Constant, Field, System, Variable, Unary, Binary, Function, Aggregate, List };

enum class Operator {
  Add,
  Subtract,
  Multiply,
  Divide,
  Div,
  Mod,
  And,
  Or,
  Xor,
  Not,
  Negate,
  Equal,
  NotEqual,
  Less,
  Greater,
  LessEqual,
  GreaterEqual,
};

enum class SystemVariable { Page, TotalPages, Line, LineThrough, Date, Time, Now };

struct Node;
struct Function {
  const char* Name;
  std::size_t MinArguments, MaxArguments;
  // Null for IIF, which evaluates only the branch it takes.
  Value (*Call)(const std::vector<Value>& arguments);
};

// The function of that name (without regard to case); nullptr when there is none.
const Function* FindFunction(std::string_view name);
// The evaluator asks for IIF by this.
bool IsConditional(const Function& function);

struct Node {
  NodeKind Kind = NodeKind::Constant;
  Value Constant;
  Operator Op = Operator::Add;
  SystemVariable System = SystemVariable::Page;
  std::size_t Table = 0;     // field: the table's index in the data
  std::string FieldName;     // field
  mutable int Column = -1;   // field: found at the first evaluation
  std::string Text;          // field: as the template states it, for messages
  std::size_t Variable = 0;  // variable: its index among the report variables
  const Function* Call = nullptr;
  const AggregateCall* Aggregate = nullptr;
  std::vector<std::unique_ptr<Node>> Children;
};

// Evaluates a tree; EvaluationError when it gives no value, ReportError beyond the limits.
Value EvaluateNode(const Node& node, const Scope& scope);

}  // namespace platform::report
