// Reading an expression into its syntax tree: recursive descent over Pascal's precedence
// (relations below + - or xor below * / div mod and below the unary operators).
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/report/Limits.h"
#include "platform/report/expressions/Syntax.h"
#include "platform/text/Text.h"

namespace platform::report {
namespace {

using text::SameText;

// The expression does not read.
struct SyntaxError {};

bool IsNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool IsNamePart(char c) {
  return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c));
}

std::optional<SystemVariable> SystemVariableOf(std::string_view name) {
  static constexpr std::pair<std::string_view, SystemVariable> kNames[] = {
      {"Page", SystemVariable::Page},
      {"Page#", SystemVariable::Page},
      {"TotalPages", SystemVariable::TotalPages},
      {"TotalPages#", SystemVariable::TotalPages},
      {"Line", SystemVariable::Line},
      {"Line#", SystemVariable::LineThrough},
      {"Date", SystemVariable::Date},
      {"Time", SystemVariable::Time},
      {"Now", SystemVariable::Now},
  };
  return text::ValueNamed(kNames, name);
}

std::optional<AggregateFunction> AggregateOf(std::string_view name) {
  static constexpr std::pair<std::string_view, AggregateFunction> kNames[] = {
      {"SUM", AggregateFunction::Sum}, {"COUNT", AggregateFunction::Count},
      {"AVG", AggregateFunction::Avg}, {"MIN", AggregateFunction::Min},
      {"MAX", AggregateFunction::Max},
  };
  return text::ValueNamed(kNames, name);
}

std::unique_ptr<Node> MakeNode(NodeKind kind) {
  auto node = std::make_unique<Node>();
  node->Kind = kind;
  return node;
}

class Parser {
 public:
  Parser(std::string_view text, const Names& names,
         std::vector<std::unique_ptr<AggregateCall>>& aggregates)
      : text_(text), names_(names), aggregates_(aggregates) {}

  std::unique_ptr<Node> Whole() {
    auto root = Relation();
    SkipBlanks();
    if (position_ != text_.size()) throw SyntaxError{};
    return root;
  }

 private:
  // ---- characters ----

  void SkipBlanks() {
    while (position_ < text_.size() && static_cast<unsigned char>(text_[position_]) <= ' ') {
      ++position_;
    }
  }

  bool AtEnd() {
    SkipBlanks();
    return position_ >= text_.size();
  }

  char Peek() { return AtEnd() ? '\0' : text_[position_]; }

  bool Take(std::string_view symbol) {
    SkipBlanks();
    if (text_.substr(position_, symbol.size()) != symbol) return false;
    position_ += symbol.size();
    return true;
  }

  void Expect(std::string_view symbol) {
    if (!Take(symbol)) throw SyntaxError{};
  }

  // A keyword operator (div, mod, and, ...), not the start of a longer name.
  bool TakeWord(std::string_view word) {
    SkipBlanks();
    const std::string_view rest = text_.substr(position_);
    if (rest.size() < word.size() || !SameText(rest.substr(0, word.size()), word)) return false;
    if (rest.size() > word.size() && IsNamePart(rest[word.size()])) return false;
    position_ += word.size();
    return true;
  }

  std::string Name() {
    SkipBlanks();
    const std::size_t start = position_;
    if (position_ >= text_.size() || !IsNameStart(text_[position_])) throw SyntaxError{};
    while (position_ < text_.size() && IsNamePart(text_[position_])) ++position_;
    if (position_ < text_.size() && text_[position_] == '#') ++position_;  // Page#, Line#
    return std::string(text_.substr(start, position_ - start));
  }

  // ---- depth ----

  class Deeper {
   public:
    explicit Deeper(std::size_t& depth) : depth_(depth) {
      if (++depth_ > Limits::MaxExpressionDepth) {
        throw ReportError("an expression is nested more than " +
                          std::to_string(Limits::MaxExpressionDepth) + " deep");
      }
    }
    ~Deeper() { --depth_; }
    Deeper(const Deeper&) = delete;
    Deeper& operator=(const Deeper&) = delete;

   private:
    std::size_t& depth_;
  };

  // A binary node; the tree's height, which the evaluator walks, stays within the limit.
  std::unique_ptr<Node> Binary(Operator op, std::unique_ptr<Node> left,
                               std::unique_ptr<Node> right) {
    auto node = MakeNode(NodeKind::Binary);
    node->Op = op;
    ++chain_;
    if (chain_ + depth_ > Limits::MaxExpressionDepth) {
      throw ReportError("an expression is nested more than " +
                        std::to_string(Limits::MaxExpressionDepth) + " deep");
    }
    node->Children.push_back(std::move(left));
    node->Children.push_back(std::move(right));
    return node;
  }

  // ---- grammar ----

  std::unique_ptr<Node> Relation() {
    const Deeper deeper(depth_);
    const std::size_t chain = chain_;
    auto left = Sum();
    while (true) {
      Operator op;
      if (Take("<>")) {
        op = Operator::NotEqual;
      } else if (Take("<=")) {
        op = Operator::LessEqual;
      } else if (Take(">=")) {
        op = Operator::GreaterEqual;
      } else if (Take("=")) {
        op = Operator::Equal;
      } else if (Take("<")) {
        op = Operator::Less;
      } else if (Take(">")) {
        op = Operator::Greater;
      } else {
        break;
      }
      left = Binary(op, std::move(left), Sum());
    }
    chain_ = chain;
    return left;
  }

  std::unique_ptr<Node> Sum() {
    auto left = Product();
    while (true) {
      Operator op;
      if (Take("+")) {
        op = Operator::Add;
      } else if (Take("-")) {
        op = Operator::Subtract;
      } else if (TakeWord("or")) {
        op = Operator::Or;
      } else if (TakeWord("xor")) {
        op = Operator::Xor;
      } else {
        break;
      }
      left = Binary(op, std::move(left), Product());
    }
    return left;
  }

  std::unique_ptr<Node> Product() {
    auto left = Factor();
    while (true) {
      Operator op;
      if (Take("*")) {
        op = Operator::Multiply;
      } else if (Take("/")) {
        op = Operator::Divide;
      } else if (TakeWord("div")) {
        op = Operator::Div;
      } else if (TakeWord("mod")) {
        op = Operator::Mod;
      } else if (TakeWord("and")) {
        op = Operator::And;
      } else {
        break;
      }
      left = Binary(op, std::move(left), Factor());
    }
    return left;
  }

  std::unique_ptr<Node> Unary(Operator op) {
    const Deeper deeper(depth_);
    auto node = MakeNode(NodeKind::Unary);
    node->Op = op;
    node->Children.push_back(Factor());
    return node;
  }

  std::unique_ptr<Node> Factor() {
    const char c = Peek();
    if (c == '(') {
      Take("(");
      auto inner = Relation();
      Expect(")");
      return inner;
    }
    if (c == '-') {
      Take("-");
      return Unary(Operator::Negate);
    }
    if (c == '+') {
      Take("+");
      const Deeper deeper(depth_);
      return Factor();
    }
    if (TakeWord("not")) return Unary(Operator::Not);
    if (c == '\'' || c == '#') return Constant(Value::OfText(QuotedText()));
    if (c == '"') return Constant(Value::OfText(DoubleQuoted()));
    if (std::isdigit(static_cast<unsigned char>(c)))
      return Constant(Value::OfNumber(NumberLiteral()));
    if (c == '$') return Constant(Value::OfNumber(HexLiteral()));
    if (c == '<') return AngleReference();
    if (c == '[') return List();
    if (IsNameStart(c)) return NameReference();
    throw SyntaxError{};
  }

  static std::unique_ptr<Node> Constant(Value value) {
    auto node = MakeNode(NodeKind::Constant);
    node->Constant = std::move(value);
    return node;
  }

  // 'text', '' inside it, joined with #13 and #$0D characters: 'a'#13#10'b'.
  std::string QuotedText() {
    std::string result;
    SkipBlanks();
    while (position_ < text_.size()) {
      if (text_[position_] == '\'') {
        const std::size_t end = ClosingQuote(position_, '\'');
        result += text::ReplaceAll(text_.substr(position_ + 1, end - position_ - 1), "''", "'");
        position_ = end + 1;
      } else if (text_[position_] == '#') {
        ++position_;
        // Checked as a number first: a code beyond any integer type is no character either.
        const double code = std::trunc(position_ < text_.size() && text_[position_] == '$'
                                           ? (++position_, HexLiteral())
                                           : NumberLiteral());
        if (!(code > 0 && code <= 0x10FFFF) || (code >= 0xD800 && code <= 0xDFFF)) {
          throw SyntaxError{};
        }
        text::AppendUtf8(result, static_cast<char32_t>(code));
      } else {
        break;
      }
    }
    return result;
  }

  // The closing quote of the quote at start ('' and "" stand for the quote itself).
  std::size_t ClosingQuote(std::size_t start, char quote) {
    for (std::size_t i = start + 1; i < text_.size(); ++i) {
      if (text_[i] != quote) continue;
      if (i + 1 < text_.size() && text_[i + 1] == quote) {
        ++i;
        continue;
      }
      return i;
    }
    throw SyntaxError{};
  }

  std::string DoubleQuoted() {
    SkipBlanks();
    const std::size_t end = ClosingQuote(position_, '"');
    std::string result =
        text::ReplaceAll(text_.substr(position_ + 1, end - position_ - 1), "\"\"", "\"");
    position_ = end + 1;
    return result;
  }

  double NumberLiteral() {
    SkipBlanks();
    const std::size_t start = position_;
    while (position_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[position_]))) {
      ++position_;
    }
    if (position_ + 1 < text_.size() && text_[position_] == '.' &&
        std::isdigit(static_cast<unsigned char>(text_[position_ + 1]))) {
      ++position_;
      while (position_ < text_.size() &&
             std::isdigit(static_cast<unsigned char>(text_[position_]))) {
        ++position_;
      }
    }
    if (position_ < text_.size() && (text_[position_] == 'e' || text_[position_] == 'E')) {
      std::size_t next = position_ + 1;
      if (next < text_.size() && (text_[next] == '+' || text_[next] == '-')) ++next;
      if (next < text_.size() && std::isdigit(static_cast<unsigned char>(text_[next]))) {
        position_ = next;
        while (position_ < text_.size() &&
               std::isdigit(static_cast<unsigned char>(text_[position_]))) {
          ++position_;
        }
      }
    }
    if (position_ == start) throw SyntaxError{};
    const std::string literal(text_.substr(start, position_ - start));
    char* end = nullptr;
    const double value = std::strtod(literal.c_str(), &end);
    if (!std::isfinite(value)) throw SyntaxError{};
    return value;
  }

  double HexLiteral() {
    if (text_[position_] == '$') ++position_;
    const std::size_t start = position_;
    while (position_ < text_.size() &&
           std::isxdigit(static_cast<unsigned char>(text_[position_]))) {
      ++position_;
    }
    unsigned long long value = 0;
    if (std::from_chars(text_.data() + start, text_.data() + position_, value, 16).ec !=
        std::errc()) {
      throw SyntaxError{};
    }
    return static_cast<double>(value);
  }

  // <Dataset."Field">, <Variable>, <Page#>: up to the matching ">", quotes skipped.
  std::unique_ptr<Node> AngleReference() {
    Take("<");
    const std::size_t start = position_;
    std::size_t end = start;
    while (end < text_.size() && text_[end] != '>') {
      if (text_[end] == '"') end = ClosingQuote(end, '"');
      ++end;
    }
    if (end >= text_.size()) throw SyntaxError{};
    const std::string_view inside = text::TrimmedView(text_.substr(start, end - start));
    position_ = end + 1;
    const std::size_t dot = inside.find(".\"");
    if (dot != std::string_view::npos && dot > 0 && inside.back() == '"' &&
        inside.size() >= dot + 3) {
      return FieldNode(
          text::TrimmedView(inside.substr(0, dot)),
          text::ReplaceAll(inside.substr(dot + 2, inside.size() - dot - 3), "\"\"", "\""), inside);
    }
    return NamedValue(inside);
  }

  std::unique_ptr<Node> FieldNode(std::string_view table, std::string field,
                                  std::string_view written) {
    auto node = MakeNode(NodeKind::Field);
    node->Text = std::string(written);
    if (!FindTable(names_.Data, table, node->Table)) {
      throw ReportError("unknown dataset in [" + node->Text + "]");
    }
    node->FieldName = std::move(field);
    return node;
  }

  // A system variable or report variable; a name the engine does not know does not read.
  std::unique_ptr<Node> NamedValue(std::string_view name) {
    if (const std::optional<SystemVariable> system = SystemVariableOf(name)) {
      auto node = MakeNode(NodeKind::System);
      node->System = *system;
      return node;
    }
    if (names_.Variables) {
      const std::vector<ReportVariable>& variables = *names_.Variables;
      for (std::size_t i = 0; i < variables.size(); ++i) {
        if (!SameText(variables[i].Name, name)) continue;
        auto node = MakeNode(NodeKind::Variable);
        node->Variable = i;
        return node;
      }
    }
    throw SyntaxError{};
  }

  // Dataset."Field" where the dataset's name has blanks (SQL Mestre."NUMERO"): names and
  // blanks up to ."; nullptr when what follows is no such field of a known dataset.
  std::unique_ptr<Node> FieldWithBlanks() {
    std::size_t end = position_;
    while (end < text_.size() && (IsNamePart(text_[end]) || text_[end] == ' ')) ++end;
    if (text_.substr(end, 2) != ".\"") return nullptr;
    const std::string_view table = text::TrimmedView(text_.substr(position_, end - position_));
    std::size_t index = 0;
    if (table.find(' ') == std::string_view::npos || !FindTable(names_.Data, table, index)) {
      return nullptr;
    }
    const std::size_t start = position_;
    position_ = end + 1;
    std::string field = DoubleQuoted();
    return FieldNode(table, std::move(field),
                     text::TrimmedView(text_.substr(start, position_ - start)));
  }

  std::unique_ptr<Node> NameReference() {
    SkipBlanks();
    if (auto field = FieldWithBlanks()) return field;
    const std::size_t start = position_;
    const std::string name = Name();
    if (Peek() == '.' && position_ + 1 < text_.size() && text_[position_ + 1] == '"') {
      Take(".");
      std::string field = DoubleQuoted();
      return FieldNode(name, std::move(field),
                       text::TrimmedView(text_.substr(start, position_ - start)));
    }
    if (Peek() == '(') {
      if (const std::optional<AggregateFunction> aggregate = AggregateOf(name);
          aggregate && IsAggregateCall(*aggregate)) {
        return Aggregate(*aggregate);
      }
      if (const Function* function = FindFunction(name)) return Call(*function);
      if (const std::optional<SystemVariable> system = SystemVariableOf(name)) {
        Take("(");
        Expect(")");
        auto node = MakeNode(NodeKind::System);
        node->System = *system;
        return node;
      }
      throw SyntaxError{};
    }
    if (SameText(name, "True") || SameText(name, "False")) {
      return Constant(Value::OfBoolean(SameText(name, "True")));
    }
    if (SameText(name, "Null") || SameText(name, "nil")) return Constant(Value{});
    if (const Function* function = FindFunction(name); function && function->MinArguments == 0) {
      auto node = MakeNode(NodeKind::Function);
      node->Call = function;
      return node;
    }
    return NamedValue(name);
  }

  std::vector<std::unique_ptr<Node>> Arguments(char open, char close) {
    std::vector<std::unique_ptr<Node>> arguments;
    Expect(std::string_view(&open, 1));
    if (Take(std::string_view(&close, 1))) return arguments;
    do {
      arguments.push_back(Relation());
    } while (Take(","));
    Expect(std::string_view(&close, 1));
    return arguments;
  }

  std::unique_ptr<Node> Call(const Function& function) {
    const Deeper deeper(depth_);
    auto node = MakeNode(NodeKind::Function);
    node->Call = &function;
    node->Children = Arguments('(', ')');
    if (node->Children.size() < function.MinArguments ||
        node->Children.size() > function.MaxArguments) {
      throw SyntaxError{};
    }
    return node;
  }

  // [a, b]: the values of Format.
  std::unique_ptr<Node> List() {
    const Deeper deeper(depth_);
    auto node = MakeNode(NodeKind::List);
    node->Children = Arguments('[', ']');
    return node;
  }

  // MIN and MAX are also functions of two values: Max(a, b). They are aggregates with one
  // argument, or when the second is a name that is no report variable (a band's).
  bool IsAggregateCall(AggregateFunction function) {
    if (function != AggregateFunction::Min && function != AggregateFunction::Max) return true;
    const std::size_t start = position_, chain = chain_, aggregates = aggregates_.size();
    const bool inAggregate = inAggregate_;
    const bool aggregate = [&] {
      try {
        Expect("(");
        Relation();
        if (Take(")")) return true;
        Expect(",");
        const std::string name = Name();
        if (Peek() != ')' && Peek() != ',') return false;
        return !names_.Variables ||
               std::none_of(names_.Variables->begin(), names_.Variables->end(),
                            [&](const ReportVariable& v) { return SameText(v.Name, name); });
      } catch (const SyntaxError&) {
        return false;
      }
    }();
    // What the look ahead read is read again.
    position_ = start;
    chain_ = chain;
    inAggregate_ = inAggregate;
    aggregates_.resize(aggregates);
    return aggregate;
  }

  // SUM(<x>, MasterData1, 2), COUNT(MasterData1): the band by name, flags as a number.
  std::unique_ptr<Node> Aggregate(AggregateFunction function) {
    if (inAggregate_) throw SyntaxError{};
    const Deeper deeper(depth_);
    auto call = std::make_unique<AggregateCall>();
    call->Function = function;
    auto node = MakeNode(NodeKind::Aggregate);
    Expect("(");
    if (function != AggregateFunction::Count) {
      inAggregate_ = true;
      node->Children.push_back(Relation());
      inAggregate_ = false;
      call->Argument = node->Children.back().get();
      if (Take(",")) call->Band = Name();
    } else {
      call->Band = Name();
    }
    if (Take(",")) {
      // Only the two lowest bits count; modulo 4 keeps them, and any number converts.
      const int flags = static_cast<int>(std::fmod(NumberLiteral(), 4));
      call->CountInvisible = flags & 1;
      call->RunningTotal = flags & 2;
    }
    Expect(")");
    node->Aggregate = call.get();
    aggregates_.push_back(std::move(call));
    return node;
  }

  std::string_view text_;
  const Names& names_;
  std::vector<std::unique_ptr<AggregateCall>>& aggregates_;
  std::size_t position_ = 0;
  std::size_t depth_ = 0;  // of the descent
  std::size_t chain_ = 0;  // binary operators chained at the current level
  bool inAggregate_ = false;
};

}  // namespace

Expression::Expression() = default;
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;
Expression::~Expression() = default;

Expression Expression::Parse(std::string_view text, const Names& names) {
  Expression result;
  try {
    Parser parser(text, names, result.aggregates_);
    result.root_ = parser.Whole();
  } catch (const SyntaxError&) {
    result.root_.reset();
    result.aggregates_.clear();
  }
  return result;
}

}  // namespace platform::report
