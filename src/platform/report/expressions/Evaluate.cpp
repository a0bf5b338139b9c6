// Walking a syntax tree to its value, with the conversions of the designer's script
// language: + joins texts and adds numbers (a text that reads as a number counts as one),
// comparisons compare numbers as numbers and texts as texts.
#include <cmath>
#include <cstdint>

#include "platform/report/Limits.h"
#include "platform/report/expressions/Syntax.h"
#include "platform/text/Text.h"

namespace platform::report {
namespace {

void CheckText(const Value& value) {
  if (value.Kind == ValueKind::Text && value.Text.size() > Limits::MaxMemoTextBytes) {
    throw ReportError("a memo's text has more than " + std::to_string(Limits::MaxMemoTextBytes) +
                      " bytes");
  }
}

class Depth {
 public:
  explicit Depth(EvaluationBudget& budget) : budget_(budget) { budget_.Enter(); }
  ~Depth() { budget_.Leave(); }
  Depth(const Depth&) = delete;
  Depth& operator=(const Depth&) = delete;

 private:
  EvaluationBudget& budget_;
};

// A field's text as the value its column's kind gives; the empty text (NULL) is Null.
Value FieldValue(const DataTable& table, std::size_t column, const std::string& text) {
  const ColumnKind kind = column < table.Kinds.size() ? table.Kinds[column] : ColumnKind::Text;
  if (kind == ColumnKind::Text) return Value::OfText(text);
  if (text.empty()) return Value{};
  double number = 0;
  switch (kind) {
    case ColumnKind::Number:
      if (text::TryStrToFloat(text, number)) return Value::OfNumber(number);
      break;
    case ColumnKind::DateTime:
      if (text::TryStrToDateTime(text, number)) return Value::OfDateTime(number);
      break;
    case ColumnKind::Boolean:
      return Value::OfBoolean(text::SameText(text, "True") || text == "1");
    case ColumnKind::Text:
      break;
  }
  return Value::OfText(text);
}

Value Field(const Node& node, const Scope& scope) {
  const DataTable& table = scope.Data->Tables[node.Table];
  if (node.Column < 0) {
    for (std::size_t column = 0; column < table.Columns.size(); ++column) {
      if (text::SameText(table.Columns[column], node.FieldName)) {
        node.Column = static_cast<int>(column);
        break;
      }
    }
    // A detail query not yet run has no columns; its fields have no value until it runs.
    if (node.Column < 0 && table.Columns.empty() && table.AwaitsParameters) return Value{};
    if (node.Column < 0) throw ReportError("unknown field in [" + node.Text + "]");
  }
  const int row = (*scope.Rows)[node.Table];
  if (row < 0 || row >= static_cast<int>(table.Rows.size())) return Value{};
  const std::vector<std::string>& values = table.Rows[row];
  if (node.Column >= static_cast<int>(values.size())) return Value{};
  return FieldValue(table, static_cast<std::size_t>(node.Column), values[node.Column]);
}

Value System(SystemVariable variable, const Scope& scope) {
  const double now = scope.Data ? scope.Data->Now : 0;
  switch (variable) {
    case SystemVariable::Page:
      return Value::OfNumber(scope.Page);
    case SystemVariable::TotalPages:
      return Value::OfNumber(scope.TotalPages);
    case SystemVariable::Line:
      return Value::OfNumber(scope.Line);
    case SystemVariable::LineThrough:
      return Value::OfNumber(scope.LineThrough);
    case SystemVariable::Date:
      return Value::OfDateTime(std::trunc(now));
    case SystemVariable::Time:
      return Value::OfDateTime(now - std::trunc(now));
    case SystemVariable::Now:
      return Value::OfDateTime(now);
  }
  return Value{};
}

// Delphi's conversion of a number to an integer: to the nearest, halves to the even one.
std::int64_t WholeOf(const Value& value) {
  const double number = std::nearbyint(NumberOf(value));
  if (!(std::abs(number) < 9.2e18)) throw EvaluationError{"the number is too large"};
  return static_cast<std::int64_t>(number);
}

bool IsWhole(const Value& value) {
  return value.Kind == ValueKind::Number && value.Number == std::trunc(value.Number) &&
         std::abs(value.Number) < 9.2e18;
}

Value Add(const Value& a, const Value& b) {
  const bool textA = a.Kind == ValueKind::Text, textB = b.Kind == ValueKind::Text;
  if (textA && textB) return Value::OfText(a.Text + b.Text);
  if ((textA && b.Kind == ValueKind::Null) || (textB && a.Kind == ValueKind::Null)) {
    return Value::OfText(a.Text + b.Text);
  }
  if (textA || textB) {
    // A text that reads as a number adds as one; any other is joined with the number's text.
    if (ToNumber(a) && ToNumber(b)) {
      const Value sum = Value::OfNumber(*ToNumber(a) + *ToNumber(b));
      return a.Kind == ValueKind::DateTime || b.Kind == ValueKind::DateTime
                 ? Value::OfDateTime(sum.Number)
                 : sum;
    }
    return Value::OfText(ToText(a) + ToText(b));
  }
  const double sum = NumberOf(a) + NumberOf(b);
  return a.Kind == ValueKind::DateTime || b.Kind == ValueKind::DateTime ? Value::OfDateTime(sum)
                                                                        : Value::OfNumber(sum);
}

// -1, 0, 1.
int Compare(const Value& a, const Value& b) {
  const auto order = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
  const bool textA = a.Kind == ValueKind::Text || a.Kind == ValueKind::Null;
  const bool textB = b.Kind == ValueKind::Text || b.Kind == ValueKind::Null;
  if (textA && textB) return order(a.Text.compare(b.Text), 0);
  if (textA != textB) {
    const Value& text = textA ? a : b;
    const Value& other = textA ? b : a;
    std::optional<double> number;
    if (other.Kind == ValueKind::DateTime && text.Kind == ValueKind::Text) {
      double days = 0;
      if (text::TryStrToDateTime(text::TrimmedView(text.Text), days)) number = days;
    } else {
      number = text.Kind == ValueKind::Null ? std::optional<double>(0) : ToNumber(text);
    }
    if (!number) return order(ToText(a).compare(ToText(b)), 0);
    return textA ? order(*number, other.Number) : order(other.Number, *number);
  }
  return order(a.Number, b.Number);
}

Value Logical(Operator op, const Value& a, const Value& b) {
  if (IsWhole(a) && IsWhole(b)) {
    const std::int64_t x = WholeOf(a), y = WholeOf(b);
    return Value::OfNumber(static_cast<double>(op == Operator::And  ? (x & y)
                                               : op == Operator::Or ? (x | y)
                                                                    : (x ^ y)));
  }
  const bool x = TruthOf(a), y = TruthOf(b);
  return Value::OfBoolean(op == Operator::And ? x && y : op == Operator::Or ? x || y : x != y);
}

Value Arithmetic(Operator op, const Value& a, const Value& b) {
  switch (op) {
    case Operator::Add:
      return Add(a, b);
    case Operator::Subtract: {
      const double difference = NumberOf(a) - NumberOf(b);
      return a.Kind == ValueKind::DateTime && b.Kind != ValueKind::DateTime
                 ? Value::OfDateTime(difference)
                 : Value::OfNumber(difference);
    }
    case Operator::Multiply:
      return Value::OfNumber(NumberOf(a) * NumberOf(b));
    case Operator::Divide: {
      const double divisor = NumberOf(b);
      if (divisor == 0) throw EvaluationError{"division by zero"};
      return Value::OfNumber(NumberOf(a) / divisor);
    }
    case Operator::Div:
    case Operator::Mod: {
      const std::int64_t x = WholeOf(a), y = WholeOf(b);
      if (y == 0) throw EvaluationError{"division by zero"};
      if (y == -1) return Value::OfNumber(op == Operator::Div ? -static_cast<double>(x) : 0);
      return Value::OfNumber(static_cast<double>(op == Operator::Div ? x / y : x % y));
    }
    case Operator::And:
    case Operator::Or:
    case Operator::Xor:
      return Logical(op, a, b);
    case Operator::Equal:
      return Value::OfBoolean(Compare(a, b) == 0);
    case Operator::NotEqual:
      return Value::OfBoolean(Compare(a, b) != 0);
    case Operator::Less:
      return Value::OfBoolean(Compare(a, b) < 0);
    case Operator::Greater:
      return Value::OfBoolean(Compare(a, b) > 0);
    case Operator::LessEqual:
      return Value::OfBoolean(Compare(a, b) <= 0);
    case Operator::GreaterEqual:
      return Value::OfBoolean(Compare(a, b) >= 0);
    case Operator::Not:
    case Operator::Negate:
      break;
  }
  throw EvaluationError{"no binary operator"};
}

Value UnaryValue(Operator op, const Value& a) {
  if (op == Operator::Negate) {
    const double negated = -NumberOf(a);
    return a.Kind == ValueKind::DateTime ? Value::OfDateTime(negated) : Value::OfNumber(negated);
  }
  if (IsWhole(a)) return Value::OfNumber(static_cast<double>(~WholeOf(a)));
  return Value::OfBoolean(!TruthOf(a));
}

Value CallFunction(const Node& node, const Scope& scope) {
  const Function& function = *node.Call;
  if (IsConditional(function)) {
    const bool condition = TruthOf(EvaluateNode(*node.Children[0], scope));
    return EvaluateNode(*node.Children[condition ? 1 : 2], scope);
  }
  std::vector<Value> arguments;
  for (const auto& child : node.Children) {
    if (child->Kind == NodeKind::List) {
      for (const auto& item : child->Children) arguments.push_back(EvaluateNode(*item, scope));
    } else {
      arguments.push_back(EvaluateNode(*child, scope));
    }
  }
  return function.Call(arguments);
}

}  // namespace

void EvaluationBudget::TakeStep() {
  if (++steps_ > Limits::MaxEvaluationSteps) {
    throw ReportError("the report's expressions take more than " +
                      std::to_string(Limits::MaxEvaluationSteps) + " steps");
  }
}

void EvaluationBudget::Enter() {
  if (++depth_ > Limits::MaxEvaluationDepth) {
    --depth_;
    throw ReportError("expressions and the report variables they name are nested more than " +
                      std::to_string(Limits::MaxEvaluationDepth) + " deep");
  }
}

const DataTable* FindTable(const ReportData& data, std::string_view name, std::size_t& index) {
  for (index = 0; index < data.Tables.size(); ++index) {
    const DataTable& table = data.Tables[index];
    if (text::SameText(table.Name, name) || text::SameText(table.UserName, name)) return &table;
  }
  return nullptr;
}

Value EvaluateNode(const Node& node, const Scope& scope) {
  EvaluationBudget& budget = *scope.Budget;
  budget.TakeStep();
  const Depth depth(budget);
  Value result;
  switch (node.Kind) {
    case NodeKind::Constant:
      return node.Constant;
    case NodeKind::Field:
      return Field(node, scope);
    case NodeKind::System:
      return System(node.System, scope);
    case NodeKind::Variable: {
      if (!scope.Variables) throw EvaluationError{"no report variables"};
      const Expression& expression = scope.Variables->At(node.Variable);
      std::optional<Value> value = expression.Evaluate(scope);
      if (!value) throw EvaluationError{"the variable has no value"};
      return std::move(*value);
    }
    case NodeKind::Unary:
      return UnaryValue(node.Op, EvaluateNode(*node.Children[0], scope));
    case NodeKind::Binary:
      result = Arithmetic(node.Op, EvaluateNode(*node.Children[0], scope),
                          EvaluateNode(*node.Children[1], scope));
      break;
    case NodeKind::Function:
      result = CallFunction(node, scope);
      break;
    case NodeKind::Aggregate:
      if (!scope.Aggregates) throw EvaluationError{"no aggregates here"};
      return scope.Aggregates->ValueOf(*node.Aggregate);
    case NodeKind::List:
      throw EvaluationError{"a list is no value"};
  }
  CheckText(result);
  return result;
}

std::optional<Value> Expression::Evaluate(const Scope& scope) const {
  if (!root_) return std::nullopt;
  EvaluationBudget own;
  Scope withBudget = scope;
  if (!withBudget.Budget) withBudget.Budget = &own;
  try {
    return EvaluateNode(*root_, withBudget);
  } catch (const EvaluationError&) {
    return std::nullopt;
  }
}

std::optional<Value> EvaluateArgument(const AggregateCall& call, const Scope& scope) {
  if (!call.Argument) return std::nullopt;
  EvaluationBudget own;
  Scope withBudget = scope;
  if (!withBudget.Budget) withBudget.Budget = &own;
  try {
    return EvaluateNode(*call.Argument, withBudget);
  } catch (const EvaluationError&) {
    return std::nullopt;
  }
}

bool IsTrue(const Expression& expression, const Scope& scope) {
  const std::optional<Value> value = expression.Evaluate(scope);
  if (!value) return false;
  try {
    return TruthOf(*value);
  } catch (const EvaluationError&) {
    return false;
  }
}

ReportVariables::ReportVariables(const std::vector<ReportVariable>& variables,
                                 const ReportData& data) {
  const Names names{data, &variables};
  for (const ReportVariable& variable : variables) {
    try {
      expressions_.push_back(Expression::Parse(variable.Expression, names));
    } catch (const ReportError&) {
      // A variable that names what the data lacks has no value, as long as no memo asks.
      expressions_.emplace_back();
    }
  }
}

}  // namespace platform::report
