#include "platform/report/layout/Layout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/report/Limits.h"
#include "platform/report/expressions/Expressions.h"
#include "platform/text/Text.h"

namespace platform::report {
namespace {

// What one layout has made so far; ReportError beyond the limits.
class LayoutBudget {
 public:
  void TakePage() { Take(pages_, 1, Limits::MaxPages, "pages"); }
  void TakeObject() { Take(objects_, 1, Limits::MaxPlacedObjects, "objects"); }
  void TakeRow() { Take(rows_, 1, Limits::MaxRows, "rows of data bands"); }
  void TakeText(const std::string& text) {
    if (text.size() > Limits::MaxMemoTextBytes) {
      throw ReportError("a memo's text has more than " + std::to_string(Limits::MaxMemoTextBytes) +
                        " bytes");
    }
    Take(textBytes_, text.size(), Limits::MaxTextBytes, "bytes of text");
  }

 private:
  static void Take(std::size_t& count, std::size_t more, std::size_t limit, const char* what) {
    count += more;
    if (count > limit) {
      throw ReportError("the report has more than " + std::to_string(limit) + " " + what);
    }
  }

  std::size_t pages_ = 0, objects_ = 0, rows_ = 0, textBytes_ = 0;
};

// ---- the data area's structure -----------------------------------------------------

// A data band with the bands that belong to it, as their positions say.
struct DataNode {
  const Band* Data = nullptr;
  const Band* Header = nullptr;
  const Band* Footer = nullptr;
  std::vector<const Band*> Groups;        // group headers, outermost first
  std::vector<const Band*> GroupFooters;  // of each group; nullptr where it has none
  std::vector<std::unique_ptr<DataNode>> Details;
  DataNode* Parent = nullptr;
};

int LevelOf(BandKind kind) {
  return kind == BandKind::MasterData ? 1 : kind == BandKind::DetailData ? 2 : 3;
}

std::vector<std::unique_ptr<DataNode>> DataTree(const PageTemplate& page) {
  std::vector<std::unique_ptr<DataNode>> roots;
  DataNode* lastAtLevel[4] = {};
  DataNode* last = nullptr;
  const Band* header = nullptr;
  std::vector<const Band*> groups;
  for (const Band& band : page.Bands) {
    // Hidden bands keep their places: a hidden data band still goes through its rows for
    // its groups, details and aggregates.
    if (!InDataArea(band.Kind)) continue;
    if (band.Kind == BandKind::Header) {
      header = &band;
    } else if (band.Kind == BandKind::GroupHeader) {
      groups.push_back(&band);
    } else if (IsDataBand(band.Kind)) {
      const int level = LevelOf(band.Kind);
      auto node = std::make_unique<DataNode>();
      node->Data = &band;
      node->Header = std::exchange(header, nullptr);
      node->Groups = std::exchange(groups, {});
      node->GroupFooters.assign(node->Groups.size(), nullptr);
      for (int above = level - 1; above >= 1 && !node->Parent; --above) {
        node->Parent = lastAtLevel[above];
      }
      last = node.get();
      (node->Parent ? node->Parent->Details : roots).push_back(std::move(node));
      lastAtLevel[level] = last;
      for (int below = level + 1; below < 4; ++below) lastAtLevel[below] = nullptr;
    } else if (band.Kind == BandKind::Footer) {
      for (DataNode* node = last; node; node = node->Parent) {
        if (node->Footer) continue;
        node->Footer = &band;
        break;
      }
    } else if (band.Kind == BandKind::GroupFooter) {
      bool placed = false;
      for (DataNode* node = last; node && !placed; node = node->Parent) {
        for (std::size_t i = node->Groups.size(); i-- > 0 && !placed;) {
          if (node->GroupFooters[i]) continue;
          node->GroupFooters[i] = &band;
          placed = true;
        }
      }
    }
  }
  return roots;
}

void Visit(const DataNode& node, const std::function<void(const DataNode&)>& visit) {
  visit(node);
  for (const auto& detail : node.Details) Visit(*detail, visit);
}

// ---- what is read once for both passes ---------------------------------------------

double EstimatedTextHeight(const ReportObject& memo, const std::string& text) {
  // Without a measure: about half the font height a character, 1.2 font heights a line.
  const double width = std::max(1.0, memo.Width - 2 * memo.GapX);
  const double perLine = std::max(1.0, width / (memo.TextFont.PixelHeight * 0.5));
  double lines = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    const std::size_t length = (end == std::string::npos ? text.size() : end) - start;
    lines += memo.WordWrap ? std::max(1.0, std::ceil(static_cast<double>(length) / perLine)) : 1;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines * memo.TextFont.PixelHeight * 1.2;
}

// The texts that check a check box, besides true and numbers other than 0: the words for
// yes of the languages the ERP's clients write, and Delphi's and the databases' short forms.
constexpr std::string_view kWordsForYes[] = {"True", "T",  "Yes",     "Y", "Ja",  "J",
                                             "Sim",  "Si", "S\u00ED", "S", "Oui", "X"};

bool CheckedBy(const Value& value) {
  if (value.Kind != ValueKind::Text) return value.Number != 0;  // Null's Number is 0 as well
  const std::string_view text = text::TrimmedView(value.Text);
  if (std::any_of(std::begin(kWordsForYes), std::end(kWordsForYes),
                  [&](std::string_view yes) { return text::SameText(text, yes); })) {
    return true;
  }
  const std::optional<double> number = ToNumber(value);
  return number && *number != 0;
}

// The template's expressions read once: memo texts, check box states, conditions, filters,
// parameters.
class CompiledReport {
 public:
  CompiledReport(const Template& report, const ReportData& data, const TextMeasure& measure)
      : variables_(report.Variables, data), measure_(measure) {
    const Names names{data, &report.Variables};
    for (const PageTemplate& page : report.Pages) {
      for (const ReportObject& object : page.Objects) Add(object, nullptr, names);
      for (const Band& band : page.Bands) {
        for (const ReportObject& object : band.Objects) Add(object, &band, names);
        if (!band.Condition.empty())
          conditions_.emplace(&band, Expression::Parse(band.Condition, names));
        if (!band.Filter.empty()) conditions_.emplace(&band, Expression::Parse(band.Filter, names));
      }
    }
    for (const QueryDefinition& query : report.Queries) {
      std::vector<Expression>& values = parameters_.emplace_back();
      for (const QueryParameter& parameter : query.Parameters) {
        values.push_back(Expression::Parse(parameter.Expression, names));
      }
    }
  }

  const MemoText& Memo(const ReportObject& memo) const { return memos_.at(&memo); }
  // The check box's state where it prints: its expression's value, else Checked.
  bool IsChecked(const ReportObject& box, const Scope& scope) const {
    const auto found = checkStates_.find(&box);
    if (found == checkStates_.end()) return box.Checked;
    const std::optional<Value> value = found->second.Evaluate(scope);
    return value && CheckedBy(*value);
  }
  // The band's Condition or Filter; nullptr when it has none.
  const Expression* ConditionOf(const Band& band) const {
    const auto found = conditions_.find(&band);
    return found == conditions_.end() ? nullptr : &found->second;
  }
  const std::vector<Expression>& ParametersOf(std::size_t query) const {
    return parameters_[query];
  }
  const ReportVariables& Variables() const { return variables_; }
  // Each aggregate and the band whose memo holds it.
  const std::vector<std::pair<const AggregateCall*, const Band*>>& Aggregates() const {
    return aggregates_;
  }
  double TextHeight(const ReportObject& memo, const std::string& text) const {
    return measure_ ? measure_(memo, text) : EstimatedTextHeight(memo, text);
  }

 private:
  void Add(const ReportObject& object, const Band* band, const Names& names) {
    if (object.Kind == ObjectKind::CheckBox && !object.StateExpression.empty()) {
      const Expression& state =
          checkStates_.emplace(&object, Expression::Parse(object.StateExpression, names))
              .first->second;
      for (const auto& call : state.Aggregates()) aggregates_.emplace_back(call.get(), band);
    }
    if (object.Kind != ObjectKind::Memo && object.Kind != ObjectKind::Barcode) return;
    const MemoText& memo = memos_.emplace(&object, MemoText(object, names)).first->second;
    for (const AggregateCall* call : memo.Aggregates()) aggregates_.emplace_back(call, band);
  }

  ReportVariables variables_;
  TextMeasure measure_;
  std::unordered_map<const ReportObject*, MemoText> memos_;
  std::unordered_map<const ReportObject*, Expression> checkStates_;
  std::unordered_map<const Band*, Expression> conditions_;
  std::vector<std::vector<Expression>> parameters_;
  std::vector<std::pair<const AggregateCall*, const Band*>> aggregates_;
};

// ---- aggregates ---------------------------------------------------------------------

struct Accumulator {
  const Band* Data = nullptr;   // whose prints it runs over
  const Band* Owner = nullptr;  // where it is shown, and reset after
  double Sum = 0;
  long long Count = 0;
  std::optional<double> Min = {}, Max = {};
};

class Accumulators : public AggregateValues {
 public:
  void Add(const AggregateCall* call, const Band* data, const Band* owner) {
    accumulators_[call] = Accumulator{data, owner};
  }

  Value ValueOf(const AggregateCall& call) const override {
    const auto found = accumulators_.find(&call);
    if (found == accumulators_.end()) return Value::OfNumber(0);
    const Accumulator& a = found->second;
    switch (call.Function) {
      case AggregateFunction::Sum:
        return Value::OfNumber(a.Sum);
      case AggregateFunction::Count:
        return Value::OfNumber(static_cast<double>(a.Count));
      case AggregateFunction::Avg:
        return Value::OfNumber(a.Count ? a.Sum / static_cast<double>(a.Count) : 0);
      case AggregateFunction::Min:
        return a.Min ? Value::OfNumber(*a.Min) : Value{};
      case AggregateFunction::Max:
        return a.Max ? Value::OfNumber(*a.Max) : Value{};
    }
    return Value{};
  }

  // One print of the data band (or one row of it when it is hidden).
  void Take(const Band& data, const Scope& scope, bool printed = true) {
    for (auto& [call, a] : accumulators_) {
      if (a.Data != &data || (!printed && !call->CountInvisible)) continue;
      if (call->Function == AggregateFunction::Count) {
        ++a.Count;
        continue;
      }
      const std::optional<Value> value = EvaluateArgument(*call, scope);
      if (!value || value->Kind == ValueKind::Null) continue;
      const std::optional<double> number = ToNumber(*value);
      if (!number) continue;
      a.Sum += *number;
      ++a.Count;
      a.Min = a.Min ? std::min(*a.Min, *number) : *number;
      a.Max = a.Max ? std::max(*a.Max, *number) : *number;
    }
  }

  // The band has printed: what it showed starts again.
  void ResetShownIn(const Band& owner) {
    for (auto& [call, a] : accumulators_) {
      if (a.Owner != &owner || call->RunningTotal) continue;
      a = Accumulator{a.Data, a.Owner};
    }
  }

 private:
  std::unordered_map<const AggregateCall*, Accumulator> accumulators_;
};

// ---- laying out -------------------------------------------------------------------------

// A band's objects with their texts, relative to the band, and the height it takes.
struct RenderedObject {
  PlacedObject Placed;
  double Height = 0;  // the memo's height after stretching
};
struct RenderedBand {
  std::vector<RenderedObject> Objects;
  double Height = 0;
};

// Prints one report page's bands into pages: hands out pages and columns, places bands on
// them from the top of the printable area down to the footers, and walks the data area.
class Printer {
 public:
  Printer(const PageTemplate& page, ReportData& data, const CompiledReport& compiled,
          PreparedPages& result, int totalPages, LayoutBudget& budget, EvaluationBudget& evaluation)
      : page_(page),
        data_(data),
        compiled_(compiled),
        result_(result),
        totalPages_(totalPages),
        budget_(budget),
        evaluation_(evaluation),
        rows_(data.Tables.size(), 0),
        tree_(DataTree(page)) {
    for (const Band& band : page.Bands) {
      bandsByName_.emplace(text::LowerCase(band.Name), &band);
      if (!band.Visible) continue;
      if (band.Kind == BandKind::PageHeader && !header_) header_ = &band;
      if (band.Kind == BandKind::PageFooter && !footer_) footer_ = &band;
      if (band.Kind == BandKind::ColumnHeader && !columnHeader_) columnHeader_ = &band;
      if (band.Kind == BandKind::ColumnFooter && !columnFooter_) columnFooter_ = &band;
      if (band.Kind == BandKind::Overlay && !overlay_) overlay_ = &band;
      if (band.Kind == BandKind::ReportTitle) headerAfterTitle_ = page.TitleBeforeHeader;
    }
    SetPageBottom();
    const double printable = page.Width - page.LeftMargin - page.RightMargin;
    columnWidth_ = page.ColumnWidth > 0 ? page.ColumnWidth : printable / page.Columns;
    RegisterAggregates();
  }

  void PrintAll() {
    bool dataAreaDone = false;
    for (const Band& band : page_.Bands) {
      if (band.Kind == BandKind::ReportTitle || band.Kind == BandKind::ReportSummary) {
        PrintBand(band);
      } else if (InDataArea(band.Kind) && !dataAreaDone) {
        dataAreaDone = true;
        for (const auto& node : tree_) PrintNode(*node);
      }
    }
    PlacePageObjectsOnce();
    if (!open_) StartPage();
    FinishPage();
  }

 private:
  // ---- aggregates ----

  void RegisterAggregates() {
    std::unordered_map<const Band*, const Band*> dataOf;  // header, footer, ... to data band
    for (const auto& root : tree_) {
      Visit(*root, [&](const DataNode& node) {
        for (const Band* band : {node.Data, node.Header, node.Footer}) {
          if (band) dataOf[band] = node.Data;
        }
        for (const Band* band : node.Groups) dataOf[band] = node.Data;
        for (const Band* band : node.GroupFooters) {
          if (band) dataOf[band] = node.Data;
        }
      });
    }
    const Band* firstMaster = tree_.empty() ? nullptr : tree_.front()->Data;
    for (const auto& [call, owner] : compiled_.Aggregates()) {
      if (!OnThisPage(owner)) continue;
      const Band* data = nullptr;
      if (!call->Band.empty()) {
        data = BandNamed(call->Band);
      } else if (const auto found = dataOf.find(owner); found != dataOf.end()) {
        data = found->second;
      } else {
        data = firstMaster;
      }
      accumulators_.Add(call, data, owner);
    }
  }

  bool OnThisPage(const Band* band) const {
    return band && band >= page_.Bands.data() && band < page_.Bands.data() + page_.Bands.size();
  }

  const Band* BandNamed(std::string_view name) const {
    const auto found = bandsByName_.find(text::LowerCase(name));
    return found == bandsByName_.end() ? nullptr : found->second;
  }

  // ---- the data area ----

  std::optional<std::size_t> TableOf(const Band& band) const {
    if (band.DataSet.empty()) return std::nullopt;
    std::size_t index = 0;
    if (!FindTable(data_, band.DataSet, index)) {
      throw ReportError("unknown dataset " + band.DataSet);
    }
    return index;
  }

  // The rows the band prints now: its dataset's (run again with its parameters, or those
  // of the master's current row), those its filter keeps.
  std::vector<int> RowsToPrint(const DataNode& node, std::optional<std::size_t> table) {
    std::vector<int> rows;
    if (!table) {
      for (int i = 0; i < node.Data->RowCount; ++i) rows.push_back(i);
      return rows;
    }
    const QueryDefinition* query = *table < data_.Queries.size() ? &data_.Queries[*table] : nullptr;
    if (query && !query->Parameters.empty()) RunWithParameters(*table);
    const DataTable& detail = data_.Tables[*table];
    const std::optional<std::size_t> master = MasterOf(node, query);
    const auto pairs = query ? MasterFieldPairs(query->MasterFields)
                             : std::vector<std::pair<std::string, std::string>>{};
    const Expression* filter = compiled_.ConditionOf(*node.Data);
    for (int row = 0; row < static_cast<int>(detail.Rows.size()); ++row) {
      if (master && !pairs.empty() &&
          !MatchesMaster(detail, row, data_.Tables[*master], rows_[*master], pairs)) {
        continue;
      }
      if (filter) {
        rows_[*table] = row;
        if (!IsTrue(*filter, CurrentScope())) continue;
      }
      rows.push_back(row);
    }
    rows_[*table] = 0;
    return rows;
  }

  std::optional<std::size_t> MasterOf(const DataNode& node, const QueryDefinition* query) const {
    if (!query || query->MasterFields.empty()) return std::nullopt;
    std::size_t index = 0;
    if (!query->Master.empty() && FindTable(data_, query->Master, index)) return index;
    if (node.Parent && !node.Parent->Data->DataSet.empty()) return TableOf(*node.Parent->Data);
    return std::nullopt;
  }

  void RunWithParameters(std::size_t table) {
    const QueryDefinition& query = data_.Queries[table];
    const std::vector<Expression>& expressions = compiled_.ParametersOf(table);
    std::vector<ParameterValue> values;
    const Scope scope = CurrentScope();
    for (std::size_t i = 0; i < query.Parameters.size(); ++i) {
      values.push_back(
          {query.Parameters[i].Name, expressions[i].Evaluate(scope).value_or(Value{})});
    }
    Requery(data_, table, values);
  }

  std::vector<std::string> GroupValues(const DataNode& node) {
    std::vector<std::string> values;
    const Scope scope = CurrentScope();
    for (const Band* group : node.Groups) {
      const Expression* condition = compiled_.ConditionOf(*group);
      std::optional<Value> value = condition ? condition->Evaluate(scope) : std::nullopt;
      values.push_back(value ? ToText(*value) : std::string());
    }
    return values;
  }

  void OpenGroup(const Band& group) {
    PrintBand(group);
    if (group.ReprintOnNewPage) reprint_.push_back(&group);
  }

  void SetRow(std::optional<std::size_t> table, int row) {
    if (table) rows_[*table] = row;
  }

  // Whether a detail of the node has rows for the master's current row.
  bool HasDetailRows(const DataNode& node) {
    for (const auto& detail : node.Details) {
      if (!RowsToPrint(*detail, TableOf(*detail->Data)).empty()) return true;
    }
    return false;
  }

  // The rows of a data band as it prints them, with their groups' values.
  struct RowRun {
    const DataNode& Node;
    std::optional<std::size_t> Table;
    std::vector<int> Rows;
    std::vector<std::vector<std::string>> GroupValues;  // per row, per group
  };
  // Where the rows stand within their innermost group.
  struct RowCursor {
    int Line = 0, Column = 0;
  };

  void PrintNode(const DataNode& node) {
    const Band& band = *node.Data;
    const std::optional<std::size_t> table = TableOf(band);
    RowRun run{node, table, RowsToPrint(node, table), {}};
    if (!band.PrintIfDetailEmpty && !node.Details.empty()) {
      std::erase_if(run.Rows, [&](int row) {
        SetRow(run.Table, row);
        return !HasDetailRows(node);
      });
    }
    if (run.Rows.empty()) return;
    for (const int row : run.Rows) {
      SetRow(run.Table, row);
      run.GroupValues.push_back(GroupValues(node));
    }
    if (node.Header) {
      SetRow(run.Table, run.Rows.front());
      if (band.KeepHeader) MakeRoom(*node.Header, HeaderWithFirstRow(node));
      PrintBand(*node.Header);
      if (node.Header->ReprintOnNewPage) reprint_.push_back(node.Header);
    }
    RowCursor cursor;
    PrintGroups(run, 0, 0, run.Rows.size(), cursor);
    if (node.Footer) PrintBand(*node.Footer);
    if (node.Header) std::erase(reprint_, node.Header);
    SetRow(run.Table, run.Rows.back());  // what follows the band sees its last row
  }

  // The header's, the groups' headers' and the first row's (with a child it keeps) heights.
  double HeaderWithFirstRow(const DataNode& node) const {
    double height = node.Header->Height + node.Data->Height + KeptChildHeight(*node.Data);
    for (const Band* group : node.Groups) height += group->Height;
    return height;
  }

  // The rows [from, to) in the groups from level inwards: a group for each run of rows
  // with the same value, its footer seeing its last row.
  void PrintGroups(const RowRun& run, std::size_t level, std::size_t from, std::size_t to,
                   RowCursor& cursor) {
    const DataNode& node = run.Node;
    if (level == node.Groups.size()) {
      for (std::size_t k = from; k < to; ++k) PrintRow(run, k, cursor);
      return;
    }
    const Band& group = *node.Groups[level];
    for (std::size_t start = from; start < to;) {
      std::size_t end = start + 1;
      while (end < to && run.GroupValues[end][level] == run.GroupValues[start][level]) ++end;
      KeepTogether(group.KeepTogether, [&] {
        SetRow(run.Table, run.Rows[start]);
        OpenGroup(group);
        cursor = {};
        PrintGroups(run, level + 1, start, end, cursor);
        SetRow(run.Table, run.Rows[end - 1]);
        if (node.GroupFooters[level]) PrintBand(*node.GroupFooters[level]);
        std::erase(reprint_, &group);
      });
      start = end;
    }
  }

  // One row of the data band with its details.
  void PrintRow(const RowRun& run, std::size_t k, RowCursor& cursor) {
    const Band& band = *run.Node.Data;
    const RowCursor before = cursor;
    KeepTogether(band.KeepTogether && !run.Node.Details.empty(), [&] {
      cursor = before;
      SetRow(run.Table, run.Rows[k]);
      budget_.TakeRow();
      line_ = ++cursor.Line;
      lineThrough_ = ++printsOf_[&band];
      PrintDataRow(band, cursor.Column);
      for (const auto& detail : run.Node.Details) {
        PrintNode(*detail);
        cursor.Column = 0;
      }
    });
  }

  // A data band's row, beside the one before it when the band has columns.
  void PrintDataRow(const Band& band, int& column) {
    if (!band.Visible) return accumulators_.Take(band, CurrentScope(), false);
    if (band.Columns <= 1) {
      PrintBand(band, &band);
      return;
    }
    const double width = band.ColumnWidth > 0 ? band.ColumnWidth : columnWidth_ / band.Columns;
    if (column == 0) {
      PrintBand(band, &band);
    } else {
      PrintBandAt(band, &band, column * (width + band.ColumnGap), rowTop_);
    }
    column = (column + 1) % band.Columns;
  }

  // ---- bands ----

  Scope CurrentScope() {
    Scope scope;
    scope.Data = &data_;
    scope.Rows = &rows_;
    scope.Page = std::max<int>(1, static_cast<int>(result_.Pages.size()));
    scope.TotalPages = totalPages_;
    scope.Line = line_;
    scope.LineThrough = lineThrough_;
    scope.Variables = &compiled_.Variables();
    scope.Aggregates = &accumulators_;
    scope.Budget = &evaluation_;
    return scope;
  }

  // The band's objects with their texts; a Stretched band grows with its stretching memos
  // and moves what lies below them.
  RenderedBand Render(const Band& band) {
    RenderedBand rendered = RenderObjects(band.Objects);
    rendered.Height = band.Height;
    if (band.Stretched) Stretch(rendered);
    return rendered;
  }

  void Stretch(RenderedBand& band) {
    std::vector<double> growth(band.Objects.size(), 0);
    for (std::size_t i = 0; i < band.Objects.size(); ++i) {
      RenderedObject& o = band.Objects[i];
      const ReportObject& memo = *o.Placed.Object;
      if (memo.Kind != ObjectKind::Memo || memo.Stretch == StretchMode::DontStretch) continue;
      const double needed = compiled_.TextHeight(memo, o.Placed.Text) + 2 * memo.GapY;
      growth[i] = std::max(0.0, needed - memo.Height);
    }
    for (std::size_t i = 0; i < band.Objects.size(); ++i) {
      RenderedObject& o = band.Objects[i];
      double shift = 0;
      for (std::size_t j = 0; j < band.Objects.size(); ++j) {
        const ReportObject& above = *band.Objects[j].Placed.Object;
        if (growth[j] > 0 && above.Top + above.Height <= o.Placed.Object->Top + 0.5) {
          shift = std::max(shift, growth[j]);
        }
      }
      o.Placed.Y += shift;
      o.Height += growth[i];
      band.Height = std::max(band.Height, o.Placed.Y + o.Height);
    }
    for (RenderedObject& o : band.Objects) {
      if (o.Placed.Object->Kind == ObjectKind::Memo &&
          o.Placed.Object->Stretch == StretchMode::MaxHeight) {
        o.Height = std::max(o.Height, band.Height - o.Placed.Y);
      }
    }
  }

  // The rendered objects onto the current page, from (left, top).
  void Put(RenderedBand& band, double left, double top) {
    PreparedPage& target = result_.Pages.back();
    for (RenderedObject& o : band.Objects) {
      budget_.TakeObject();
      PlacedObject& placed = target.Objects.emplace_back(std::move(o.Placed));
      placed.X += left;
      placed.Y += top;
      if (!placed.Text.empty()) budget_.TakeText(placed.Text);
      if (o.Height != placed.Object->Height) {
        ReportObject& grown = result_.Grown.emplace_back(*placed.Object);
        grown.Height = o.Height;
        placed.Object = &grown;
      }
    }
  }

  // A band of the flow: room made for it (a new column or page when it does not fit), its
  // data band's aggregates taken, placed, its child after it.
  void PrintBand(const Band& band, const Band* dataRow = nullptr) {
    if (!band.Visible) return;
    rowTop_ = PlaceInFlow(band, dataRow);
    if (band.Kind == BandKind::ReportTitle && headerAfterTitle_) {
      headerAfterTitle_ = false;
      PlaceHeaders();
    }
    PrintChild(band);
  }

  // The band placed from y_ down: room made for it (or split over columns and pages), its
  // data band's aggregates taken. Returns where it starts.
  double PlaceInFlow(const Band& band, const Band* dataRow) {
    if (band.StartNewPage && open_ && !fresh_) NewPage();
    const double height = band.Stretched ? Render(band).Height : band.Height;
    OpenPageFor(band);
    const bool split = Splits(band, height);
    if (!split) MakeRoom(band, height + KeptChildHeight(band));
    if (dataRow) accumulators_.Take(*dataRow, CurrentScope());
    RenderedBand rendered = Render(band);
    const double top = y_;
    if (split) {
      PutSplitting(band, rendered);
    } else {
      Put(rendered, page_.LeftMargin + column_ * columnWidth_, y_);
      y_ += rendered.Height;
    }
    fresh_ = false;
    Printed(band);
    return top;
  }

  double KeptChildHeight(const Band& band) const {
    if (!band.KeepChild || band.Child.empty()) return 0;
    const Band* child = BandNamed(band.Child);
    return child && child->Visible && child != &band ? child->Height : 0;
  }

  // A band splits over pages when it may and does not fit, or when even an empty page
  // could not hold it.
  bool Splits(const Band& band, double height) const {
    if (y_ + height <= bottom_) return false;
    const double emptyPageTop = page_.TopMargin + (header_ ? header_->Height : 0) +
                                (columnHeader_ ? columnHeader_->Height : 0);
    return band.AllowSplit || height > bottom_ - emptyPageTop;
  }

  // The rendered band from y_ down, what lies below the room left going on in the next
  // column or page; a memo across the cut goes on with the lines that did not fit.
  void PutSplitting(const Band& band, RenderedBand& rendered) {
    for (;;) {
      const double left = page_.LeftMargin + column_ * columnWidth_;
      const double room = bottom_ - y_;
      if (rendered.Height <= room || (fresh_ && room < 1)) {
        Put(rendered, left, y_);
        y_ += rendered.Height;
        return;
      }
      RenderedBand rest = SplitAt(rendered, room);
      Put(rendered, left, y_);
      y_ += room;
      fresh_ = false;
      if (rest.Objects.empty()) return;  // only the band's empty bottom is left
      Advance(band);
      rendered = std::move(rest);
    }
  }

  // Keeps in band what lies above the cut and returns the rest, moved up by the cut.
  RenderedBand SplitAt(RenderedBand& band, double cut) {
    RenderedBand rest;
    rest.Height = band.Height - cut;
    std::vector<RenderedObject> above;
    for (RenderedObject& o : band.Objects) {
      const double top = o.Placed.Y;
      if (top + o.Height <= cut) {
        above.push_back(std::move(o));
      } else if (top >= cut) {
        o.Placed.Y -= cut;
        rest.Objects.push_back(std::move(o));
      } else if (std::optional<RenderedObject> lower = SplitMemo(o, cut - top)) {
        lower->Placed.Y = 0;
        above.push_back(std::move(o));
        rest.Objects.push_back(std::move(*lower));
      } else if (fresh_) {
        above.push_back(std::move(o));  // no page holds it whole: it runs off this one
      } else {
        o.Placed.Y = 0;
        rest.Height = std::max(rest.Height, o.Height);
        rest.Objects.push_back(std::move(o));
      }
    }
    band.Objects = std::move(above);
    band.Height = cut;
    return rest;
  }

  // Cuts a memo's text after the last line that fits into room; the memo keeps those lines
  // and room's height, the returned memo has the rest. Nothing when no line fits.
  std::optional<RenderedObject> SplitMemo(RenderedObject& o, double room) const {
    const ReportObject& memo = *o.Placed.Object;
    if (memo.Kind != ObjectKind::Memo || memo.Rotation != 0 || o.Placed.Text.empty()) {
      return std::nullopt;
    }
    const std::string& text = o.Placed.Text;
    std::vector<std::size_t> breaks;  // where a line may end: before a blank or line break
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (text[i] == ' ' || text[i] == '\n') breaks.push_back(i);
    }
    breaks.push_back(text.size());
    const double textRoom = room - 2 * memo.GapY;
    const auto fits = [&](std::size_t end) {
      return compiled_.TextHeight(memo, text.substr(0, end)) <= textRoom;
    };
    // The longest start that fits, by halving: the height grows with the text.
    std::size_t low = 0, high = breaks.size();
    while (low < high) {
      const std::size_t middle = (low + high) / 2;
      if (fits(breaks[middle])) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    if (low == 0) return std::nullopt;
    const std::size_t end = breaks[low - 1];
    RenderedObject lower = o;
    const std::size_t restStart = text.find_first_not_of(" \n", end);
    lower.Placed.Text = restStart == std::string::npos ? std::string() : text.substr(restStart);
    lower.Height = std::max(0.0, o.Height - room);
    o.Placed.Text.resize(end);
    o.Height = room;
    return lower;
  }

  // A band beside the row before it (band columns): on the same line, no room made.
  void PrintBandAt(const Band& band, const Band* dataRow, double x, double top) {
    if (dataRow) accumulators_.Take(*dataRow, CurrentScope());
    RenderedBand rendered = Render(band);
    Put(rendered, page_.LeftMargin + column_ * columnWidth_ + x, top);
    Printed(band);
  }

  void Printed(const Band& band) { accumulators_.ResetShownIn(band); }

  void PrintChild(const Band& band) {
    // A chain of children ends at the first band it has already printed.
    std::vector<const Band*> printed = {&band};
    for (const Band* parent = &band; !parent->Child.empty();) {
      const Band* child = BandNamed(parent->Child);
      if (!child || child->Kind != BandKind::Child ||
          std::find(printed.begin(), printed.end(), child) != printed.end()) {
        return;
      }
      // A child's own child follows from the chain here, not from the child.
      if (child->Visible) PlaceInFlow(*child, nullptr);
      printed.push_back(child);
      parent = child;
    }
  }

  // ---- pages and columns ----

  void MakeRoom(const Band& band, double height) {
    OpenPageFor(band);
    if (y_ + height <= bottom_ || fresh_) return;
    Advance(band);
  }

  void OpenPageFor(const Band& band) {
    if (band.Kind != BandKind::ReportTitle) PlacePageObjectsOnce();
    if (!open_) StartPage();
  }

  void Advance(const Band& band) { NextColumnOrPage(InDataArea(band.Kind)); }

  // The next column (page columns, in the data area) or page.
  void NextColumnOrPage(bool inDataArea) {
    if (inDataArea && column_ + 1 < page_.Columns) {
      ++column_;
      y_ = columnTop_;
      fresh_ = true;
      return;
    }
    NewPage();
  }

  // Where printing stands, to go back to when what was kept together did not fit.
  struct Checkpoint {
    std::size_t Pages = 0, Objects = 0, Grown = 0;
    int Column = 0;
    double Y = 0, ColumnTop = 0, RowTop = 0;
    bool Open = false, Fresh = false, PageObjectsPlaced = false, HeaderAfterTitle = false;
    int Line = 0, LineThrough = 0;
    Accumulators Sums;
    std::unordered_map<const Band*, int> PrintsOf;
    std::vector<const Band*> Reprint;
  };

  Checkpoint Save() const {
    return {result_.Pages.size(),
            result_.Pages.empty() ? 0 : result_.Pages.back().Objects.size(),
            result_.Grown.size(),
            column_,
            y_,
            columnTop_,
            rowTop_,
            open_,
            fresh_,
            pageObjectsPlaced_,
            headerAfterTitle_,
            line_,
            lineThrough_,
            accumulators_,
            printsOf_,
            reprint_};
  }

  // Back to the checkpoint; the budgets keep what was spent, so that moving bounds itself.
  void Restore(Checkpoint saved) {
    result_.Pages.resize(saved.Pages);
    if (!result_.Pages.empty()) result_.Pages.back().Objects.resize(saved.Objects);
    result_.Grown.resize(saved.Grown);
    column_ = saved.Column;
    y_ = saved.Y;
    columnTop_ = saved.ColumnTop;
    rowTop_ = saved.RowTop;
    open_ = saved.Open;
    fresh_ = saved.Fresh;
    pageObjectsPlaced_ = saved.PageObjectsPlaced;
    headerAfterTitle_ = saved.HeaderAfterTitle;
    line_ = saved.Line;
    lineThrough_ = saved.LineThrough;
    accumulators_ = std::move(saved.Sums);
    printsOf_ = std::move(saved.PrintsOf);
    reprint_ = std::move(saved.Reprint);
    SetPageBottom();
  }

  // Prints what print() prints on one page (or column) if it can: when it ran over into the
  // next one although it did not start at the top, it starts again there.
  void KeepTogether(bool keep, const std::function<void()>& print) {
    if (!keep || !open_ || fresh_) return print();
    Checkpoint saved = Save();
    print();
    if (PageNumber() == static_cast<int>(saved.Pages) && column_ == saved.Column) return;
    Restore(std::move(saved));
    NextColumnOrPage(true);
    print();
  }

  void NewPage() {
    if (open_) FinishPage();
    StartPage();
    // Headers of the groups and data bands the page starts inside.
    const std::vector<const Band*> reprinted = reprint_;
    for (const Band* band : reprinted) {
      RenderedBand rendered = Render(*band);
      Put(rendered, page_.LeftMargin, y_);
      y_ += rendered.Height;
    }
    columnTop_ = y_;
  }

  int PageNumber() const { return static_cast<int>(result_.Pages.size()); }

  // Where the bands end and the footers start on a page of the paper's height (or of the
  // longest an endless page may grow to).
  void SetPageBottom() {
    const double height =
        page_.EndlessHeight ? std::max(page_.Height, Limits::MaxEndlessPageHeight) : page_.Height;
    footerTop_ = height - page_.BottomMargin - (footer_ ? footer_->Height : 0);
    bottom_ = footerTop_ - (columnFooter_ ? columnFooter_->Height : 0);
  }

  // An endless page ends below its last band, with its footers.
  void ShrinkToContent() {
    bottom_ = y_;
    footerTop_ = bottom_ + (columnFooter_ ? columnFooter_->Height : 0);
    result_.Pages.back().Height = footerTop_ + (footer_ ? footer_->Height : 0) + page_.BottomMargin;
  }

  void StartPage() {
    budget_.TakePage();
    PreparedPage& added = result_.Pages.emplace_back();
    added.Width = page_.Width;
    added.Height = page_.Height;
    open_ = fresh_ = true;
    column_ = 0;
    y_ = page_.TopMargin;
    SetPageBottom();
    if (!headerAfterTitle_) PlaceHeaders();
    columnTop_ = y_;
  }

  bool PrintsOnThisPage(const Band& band) const {
    if (PageNumber() == 1 && !band.PrintOnFirstPage) return false;
    return band.PrintOnLastPage || PageNumber() != totalPages_;
  }

  // A band at a fixed place on the page.
  void PlaceFixed(const Band& band, double top) {
    RenderedBand rendered = Render(band);
    Put(rendered, page_.LeftMargin, top);
    Printed(band);
  }

  // The page header and the column header below it.
  void PlaceHeaders() {
    for (const Band* band : {header_, columnHeader_}) {
      if (!band || !PrintsOnThisPage(*band)) continue;
      PlaceFixed(*band, y_);
      y_ += band->Height;
    }
    columnTop_ = y_;
  }

  // The objects outside any band, on the first page, where the printable area begins;
  // they take no room from the bands.
  void PlacePageObjectsOnce() {
    if (pageObjectsPlaced_) return;
    pageObjectsPlaced_ = true;
    if (!open_) StartPage();
    RenderedBand rendered = RenderObjects(page_.Objects);
    Put(rendered, page_.LeftMargin, page_.TopMargin);
  }

  void FinishPage() {
    if (page_.EndlessHeight) ShrinkToContent();
    if (columnFooter_ && PrintsOnThisPage(*columnFooter_)) PlaceFixed(*columnFooter_, bottom_);
    if (footer_ && PrintsOnThisPage(*footer_)) PlaceFixed(*footer_, footerTop_);
    if (overlay_) PlaceFixed(*overlay_, page_.TopMargin + overlay_->Top);
    open_ = false;
  }

  // The visible objects at their places, their contents filled in now.
  RenderedBand RenderObjects(const std::vector<ReportObject>& objects) {
    RenderedBand rendered;
    const Scope scope = CurrentScope();
    for (const ReportObject& object : objects) {
      if (!object.Visible) continue;
      RenderedObject& added = rendered.Objects.emplace_back();
      added.Placed.Object = &object;
      added.Placed.X = object.Left;
      added.Placed.Y = object.Top;
      added.Height = object.Height;
      FillInContent(added, object, scope);
    }
    return rendered;
  }

  // A memo's or barcode's text with its expressions filled in; for a picture that shows a
  // field, the bytes of its dataset's current row; a check box's state.
  void FillInContent(RenderedObject& added, const ReportObject& object, const Scope& scope) const {
    if (object.Kind == ObjectKind::Memo || object.Kind == ObjectKind::Barcode) {
      added.Placed.Text = compiled_.Memo(object).FillIn(scope);
    } else if (object.Kind == ObjectKind::CheckBox) {
      added.Placed.Checked = compiled_.IsChecked(object, scope);
    } else if (object.Kind == ObjectKind::Picture && !object.DataField.empty()) {
      added.Placed.Picture = PictureOfRow(object);
    }
  }

  std::shared_ptr<const std::string> PictureOfRow(const ReportObject& picture) const {
    std::size_t index = 0;
    const DataTable* table = FindTable(data_, picture.DataSet, index);
    if (!table) throw ReportError("unknown dataset " + picture.DataSet);
    return PictureValue(*table, static_cast<std::size_t>(rows_[index]), picture.DataField);
  }

  const PageTemplate& page_;
  ReportData& data_;
  const CompiledReport& compiled_;
  PreparedPages& result_;
  int totalPages_;
  LayoutBudget& budget_;
  EvaluationBudget& evaluation_;
  std::vector<int> rows_;
  std::vector<std::unique_ptr<DataNode>> tree_;
  std::unordered_map<std::string, const Band*> bandsByName_;
  Accumulators accumulators_;
  std::unordered_map<const Band*, int> printsOf_;
  std::vector<const Band*> reprint_;
  const Band* header_ = nullptr;
  const Band* footer_ = nullptr;
  const Band* columnHeader_ = nullptr;
  const Band* columnFooter_ = nullptr;
  const Band* overlay_ = nullptr;
  double footerTop_ = 0, bottom_ = 0;
  double columnWidth_ = 0, columnTop_ = 0;
  int column_ = 0;
  double y_ = 0, rowTop_ = 0;
  int line_ = 0, lineThrough_ = 0;
  bool open_ = false;
  bool fresh_ = false;
  bool headerAfterTitle_ = false;  // the first page's header waits for the report title
  bool pageObjectsPlaced_ = false;
};

PreparedPages LayOutOnce(const Template& report, ReportData& data, const CompiledReport& compiled,
                         int totalPages) {
  PreparedPages result;
  LayoutBudget budget;
  EvaluationBudget evaluation;
  for (const PageTemplate& page : report.Pages) {
    Printer printer(page, data, compiled, result, totalPages, budget, evaluation);
    printer.PrintAll();
  }
  return result;
}

}  // namespace

PreparedPages LayOut(const Template& report, ReportData data, const TextMeasure& measure) {
  const CompiledReport compiled(report, data, measure);
  // Page breaks depend on band heights alone, so the first pass only counts the pages; the
  // second finds the rows of queries with parameters from the first.
  const int totalPages = static_cast<int>(LayOutOnce(report, data, compiled, 0).Pages.size());
  return LayOutOnce(report, data, compiled, totalPages);
}

}  // namespace platform::report
