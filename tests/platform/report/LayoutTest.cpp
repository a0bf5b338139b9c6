// Laying a parsed template out over rows held in memory: band order, page breaks, the page
// header and footer on every page, and the memo expressions.
#include "platform/report/expressions/Expressions.h"
#include "platform/report/layout/Layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReportFiles.h"

using platform::report::DataTable;
using platform::report::kPixelsPerMm;
using platform::report::LayOut;
using platform::report::ParseTemplate;
using platform::report::PreparedPages;
using platform::report::ReportData;
using platform::report::ReportError;
using platform::text::EncodeDateTime;
using report_test::FillIn;
using report_test::Fr3;

namespace {

ReportData Customers(int rows) {
  ReportData data;
  data.Now = EncodeDateTime(2024, 3, 7, 9, 5, 2, 0);
  DataTable table{"ADOQuery1", "Kunden", {"Nr", "Name"}, {}};
  for (int i = 1; i <= rows; ++i)
    table.Rows.push_back({std::to_string(i), "Kunde " + std::to_string(i)});
  data.Tables.push_back(table);
  return data;
}

// 100 mm high paper, 10 mm margins: header 20 px, footer 20 px, rows of 100 px, so two rows
// fit between header and footer; the bands stand in the file out of print order.
const std::string kRowsTemplate =
    Fr3("PaperWidth=\"100\" PaperHeight=\"100\" LeftMargin=\"10\" RightMargin=\"10\" "
        "TopMargin=\"10\" BottomMargin=\"10\"",
        "<TfrxPageFooter Name=\"F\" Top=\"500\" Height=\"20\">"
        "<TfrxMemoView Name=\"PageNo\" Left=\"5\" Top=\"2\" Width=\"200\" Height=\"16\" "
        "Text=\"Seite [Page#] von [TotalPages#]\"/></TfrxPageFooter>"
        "<TfrxMasterData Name=\"M\" Top=\"100\" Height=\"100\" DataSet=\"ADOQuery1\">"
        "<TfrxMemoView Name=\"Row\" Left=\"0\" Top=\"10\" Width=\"200\" Height=\"16\" "
        "Text=\"[Kunden.&#34;Nr&#34;]: [ Kunden.&#34;Name&#34; ]\"/></TfrxMasterData>"
        "<TfrxPageHeader Name=\"H\" Top=\"40\" Height=\"20\">"
        "<TfrxMemoView Name=\"Head\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"16\" "
        "Text=\"Kopf\"/></TfrxPageHeader>"
        "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"30\">"
        "<TfrxMemoView Name=\"Title\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"16\" "
        "Text=\"Titel [Kunden.&#34;Name&#34;]\"/></TfrxReportTitle>"
        "<TfrxReportSummary Name=\"S\" Top=\"300\" Height=\"30\">"
        "<TfrxMemoView Name=\"Sum\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"16\" "
        "Text=\"Ende\"/></TfrxReportSummary>");

struct Line {
  std::string Text;
  double Y;
};

std::vector<std::vector<Line>> PageLines(const PreparedPages& pages) {
  std::vector<std::vector<Line>> result;
  for (const auto& page : pages.Pages) {
    auto& lines = result.emplace_back();
    for (const auto& placed : page.Objects) lines.push_back({placed.Text, placed.Y});
  }
  return result;
}

TEST(LayoutTest, RowsBreakIntoPagesWithHeaderAndFooterOnEach) {
  const auto report = ParseTemplate(kRowsTemplate, "/tmp");
  const double top = 10 * kPixelsPerMm, footer = 90 * kPixelsPerMm - 20;
  const PreparedPages pages = LayOut(report, Customers(5));
  ASSERT_EQ(pages.Pages.size(), 3u);
  EXPECT_NEAR(pages.Pages[0].Width, 100 * kPixelsPerMm, 1e-9);
  // Page 1: title, header, two rows (a third would reach into the footer); page 2: two
  // rows; page 3: the last row and the summary.
  const std::vector<std::vector<std::string>> texts = {
      {"Titel Kunde 1", "Kopf", "1: Kunde 1", "2: Kunde 2", "Seite 1 von 3"},
      {"Kopf", "3: Kunde 3", "4: Kunde 4", "Seite 2 von 3"},
      {"Kopf", "5: Kunde 5", "Ende", "Seite 3 von 3"}};
  const auto lines = PageLines(pages);
  for (std::size_t page = 0; page < texts.size(); ++page) {
    ASSERT_EQ(lines[page].size(), texts[page].size()) << "page " << page + 1;
    for (std::size_t i = 0; i < texts[page].size(); ++i) {
      EXPECT_EQ(lines[page][i].Text, texts[page][i]) << "page " << page + 1;
    }
    EXPECT_NEAR(lines[page].front().Y, top, 1e-9);
    EXPECT_NEAR(lines[page].back().Y, footer + 2, 1e-9);
  }
  // Row memos sit 10 px into their band; bands follow each other without gaps.
  EXPECT_NEAR(lines[0][1].Y, top + 30, 1e-9);
  EXPECT_NEAR(lines[0][2].Y, top + 20 + 30 + 10, 1e-9);
  EXPECT_NEAR(lines[1][2].Y, top + 20 + 100 + 10, 1e-9);
}

TEST(LayoutTest, TheHeaderComesFirstOnlyWhenThePageSaysSo) {
  std::string headerFirst = kRowsTemplate;
  headerFirst.replace(headerFirst.find("PaperWidth"), 0, "TitleBeforeHeader=\"False\" ");
  const auto lines = PageLines(LayOut(ParseTemplate(headerFirst, "/tmp"), Customers(1)));
  ASSERT_GE(lines[0].size(), 3u);
  EXPECT_EQ(lines[0][0].Text, "Kopf");
  EXPECT_EQ(lines[0][1].Text, "Titel Kunde 1");
  EXPECT_NEAR(lines[0][1].Y, 10 * kPixelsPerMm + 20, 1e-9);
}

TEST(LayoutTest, EmptyDatasetLeavesOnePageAndUnknownDatasetFails) {
  const auto report = ParseTemplate(kRowsTemplate, "/tmp");
  const PreparedPages pages = LayOut(report, Customers(0));
  ASSERT_EQ(pages.Pages.size(), 1u);
  EXPECT_EQ(PageLines(pages)[0].size(), 4u);  // title, header, summary, footer
  EXPECT_THROW(LayOut(report, ReportData{}), ReportError);
}

TEST(LayoutTest, PaperFromMillimetresAndOrientation) {
  const struct {
    std::string Attributes;
    double Width, Height;
  } cases[] = {
      {"", 210, 297},
      {"PaperWidth=\"210\" PaperHeight=\"297\" Orientation=\"poLandscape\"", 297, 210},
      {"PaperWidth=\"297\" PaperHeight=\"210\" Orientation=\"poLandscape\"", 297, 210},
      {"PaperWidth=\"148\" PaperHeight=\"105\" Orientation=\"poPortrait\"", 105, 148},
      {"PaperWidth=\"100\" PaperHeight=\"50\"", 100, 50},
  };
  for (const auto& c : cases) {
    const auto report = ParseTemplate(Fr3(c.Attributes, ""), "/tmp");
    const PreparedPages pages = LayOut(report, ReportData{});
    ASSERT_EQ(pages.Pages.size(), 1u) << c.Attributes;
    EXPECT_NEAR(pages.Pages[0].Width, c.Width * kPixelsPerMm, 1e-9) << c.Attributes;
    EXPECT_NEAR(pages.Pages[0].Height, c.Height * kPixelsPerMm, 1e-9) << c.Attributes;
  }
}

TEST(LayoutTest, ExpressionsFillIn) {
  const ReportData data = Customers(2);
  const std::vector<int> secondRow = {1};
  const struct {
    std::string Text, Expected;
  } cases[] = {
      {"[Date] [Time]", "07.03.2024 09:05:02"},
      {"Seite [Page#] von [TotalPages#]", "Seite 4 von 9"},
      {"[Kunden.\"Name\"]", "Kunde 2"},
      {"[ADOQuery1.\"nr\"]/[kunden.\"NAME\"]", "2/Kunde 2"},
      {"[Summe] [x", " [x"},
      {"ohne", "ohne"},
      {"Grüße [Page#]]", "Grüße 4]"},
  };
  for (const auto& c : cases) EXPECT_EQ(FillIn(c.Text, data, secondRow, 4, 9), c.Expected);
  EXPECT_THROW(FillIn("[Artikel.\"Nr\"]", data, secondRow, 1, 1), ReportError);
  EXPECT_THROW(FillIn("[Kunden.\"Ort\"]", data, secondRow, 1, 1), ReportError);
}

}  // namespace

namespace {

// Rows of 37,8 px on A4 with 10 mm margins: 27 fit on a page (1047 px), where rows read as
// 37 px would fit 28.
TEST(LayoutTest, SizesWithADecimalCommaBreakPagesWhereTheDesignerSawThem) {
  const auto report = ParseTemplate(
      Fr3("",
          "<TfrxMasterData Name=\"M\" Top=\"18,89765\" Height=\"37,8\" RowCount=\"28\">"
          "<TfrxMemoView Name=\"Row\" Width=\"200\" Height=\"16\" Text=\"Zeile\"/>"
          "</TfrxMasterData>"),
      "/tmp");
  const PreparedPages pages = LayOut(report, ReportData{});
  ASSERT_EQ(pages.Pages.size(), 2u);
  EXPECT_EQ(pages.Pages[0].Objects.size(), 27u);
  EXPECT_NEAR(pages.Pages[0].Objects[1].Y - pages.Pages[0].Objects[0].Y, 37.8, 1e-9);
}

// Objects on the page itself print once, on the first page, from the printable area's
// corner and under nothing that moves them; hidden bands and objects print nowhere.
TEST(LayoutTest, PageObjectsOnceAndHiddenOnesNever) {
  const auto named = [](const std::string& text, const std::string& more = "") {
    return "<TfrxMemoView Name=\"" + text + "\" " + more +
           "Left=\"5\" Top=\"7\" Width=\"200\" Height=\"16\" Text=\"" + text + "\"/>";
  };
  const auto report =
      ParseTemplate(Fr3("LeftMargin=\"10\" TopMargin=\"20\"",
                        named("Entwurf") + "<TfrxReportTitle Name=\"T\" Height=\"30\">" +
                            named("Titel") + named("Verdeckt", "Visible=\"False\" ") +
                            "</TfrxReportTitle>"
                            "<TfrxPageHeader Name=\"H\" Height=\"20\">" +
                            named("Kopf") +
                            "</TfrxPageHeader>"
                            "<TfrxMasterData Name=\"M\" Height=\"400\" RowCount=\"5\">" +
                            named("Zeile") +
                            "</TfrxMasterData>"
                            "<TfrxReportSummary Name=\"S\" Height=\"20\" Visible=\"False\">" +
                            named("Summe") + "</TfrxReportSummary>"),
                    "/tmp");
  const auto lines = PageLines(LayOut(report, ReportData{}));
  ASSERT_EQ(lines.size(), 3u);
  const std::vector<std::string> first = {"Titel", "Kopf", "Entwurf", "Zeile", "Zeile"};
  ASSERT_EQ(lines[0].size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(lines[0][i].Text, first[i]);
  EXPECT_NEAR(lines[0][2].Y, 20 * kPixelsPerMm + 7, 1e-9);
  for (std::size_t page = 1; page < lines.size(); ++page) {
    for (const Line& line : lines[page]) EXPECT_TRUE(line.Text == "Kopf" || line.Text == "Zeile");
  }
}

}  // namespace

namespace {

using platform::report::ColumnKind;

// The state of each check box named so, in print order.
std::vector<bool> StatesOf(const PreparedPages& pages, const std::string& name) {
  std::vector<bool> states;
  for (const auto& page : pages.Pages) {
    for (const auto& placed : page.Objects) {
      if (placed.Object->Name == name) states.push_back(placed.Checked);
    }
  }
  return states;
}

// A check box per way of stating its state, on a band that prints once a row; the footer's
// box counts the rows.
const std::string kCheckBoxes =
    Fr3("",
        "<TfrxMasterData Name=\"M\" Top=\"0\" Height=\"20\" DataSet=\"Q\">"
        "<TfrxCheckBoxView Name=\"Text\" Width=\"18\" Height=\"18\" DataSet=\"frxDBWerte\" "
        "DataSetName=\"Werte\" DataField=\"Wort\"/>"
        "<TfrxCheckBoxView Name=\"Flag\" Left=\"20\" Width=\"18\" Height=\"18\" "
        "DataSetName=\"Werte\" DataField=\"Bezahlt\"/>"
        "<TfrxCheckBoxView Name=\"Number\" Left=\"40\" Width=\"18\" Height=\"18\" "
        "DataSetName=\"Werte\" DataField=\"Menge\"/>"
        // The expression says more than the field it names as well.
        "<TfrxCheckBoxView Name=\"Equals\" Left=\"60\" Width=\"18\" Height=\"18\" "
        "DataSetName=\"Werte\" DataField=\"Menge\" Expression=\"Werte.&#34;Menge&#34; = 1\"/>"
        "<TfrxCheckBoxView Name=\"Above\" Left=\"80\" Width=\"18\" Height=\"18\" "
        "Expression=\"&lt;Werte.&#34;Menge&#34;&gt; &gt; 5\"/>"
        "<TfrxCheckBoxView Name=\"Script\" Left=\"100\" Width=\"18\" Height=\"18\" "
        "Expression=\"IsPaid(&lt;Werte.&#34;Menge&#34;&gt;)\"/>"
        "<TfrxCheckBoxView Name=\"Off\" Left=\"120\" Width=\"18\" Height=\"18\" "
        "Checked=\"False\"/>"
        "<TfrxCheckBoxView Name=\"On\" Left=\"140\" Width=\"18\" Height=\"18\"/>"
        "<TfrxCheckBoxView Name=\"Hidden\" Left=\"160\" Width=\"18\" Height=\"18\" "
        "Visible=\"False\"/>"
        "</TfrxMasterData>"
        "<TfrxFooter Name=\"F\" Top=\"40\" Height=\"20\">"
        "<TfrxCheckBoxView Name=\"Many\" Width=\"18\" Height=\"18\" "
        "Expression=\"COUNT(M) &gt; 10\"/></TfrxFooter>");

TEST(LayoutTest, CheckBoxesTakeTheirStateFromAFieldAnExpressionOrChecked) {
  const struct {
    std::string Word;
    bool Checked;
  } words[] = {
      {"True", true}, {"true", true}, {" T ", true},    {"1", true},  {"-1", true},
      {"2,5", true},  {"S", true},    {"Sí", true},     {"Y", true},  {"yes", true},
      {"Ja", true},   {"X", true},    {"False", false}, {"F", false}, {"0", false},
      {"0,0", false}, {"N", false},   {"Nein", false},  {"", false},  {"vielleicht", false},
  };
  const struct {
    std::string Bezahlt, Menge;
    bool Flag, Number, Equals, Above;
  } values[] = {
      {"True", "1", true, true, true, false}, {"False", "0", false, false, false, false},
      {"1", "7", true, true, false, true},    {"0", "-2", false, true, false, false},
      {"", "", false, false, false, false},
  };
  constexpr std::size_t kRows = std::size(words);
  ReportData data;
  DataTable table{"Q", "Werte", {"Wort", "Bezahlt", "Menge"}, {}};
  table.Kinds = {ColumnKind::Text, ColumnKind::Boolean, ColumnKind::Number};
  for (std::size_t i = 0; i < kRows; ++i) {
    const auto& value = values[i % std::size(values)];
    table.Rows.push_back({words[i].Word, value.Bezahlt, value.Menge});
  }
  data.Tables.push_back(table);
  const auto report = ParseTemplate(kCheckBoxes, "/tmp");
  const PreparedPages pages = LayOut(report, data);

  const std::vector<bool> text = StatesOf(pages, "Text"), flag = StatesOf(pages, "Flag"),
                          number = StatesOf(pages, "Number"), equals = StatesOf(pages, "Equals"),
                          above = StatesOf(pages, "Above");
  ASSERT_EQ(text.size(), kRows);
  for (std::size_t i = 0; i < kRows; ++i) {
    const auto& value = values[i % std::size(values)];
    EXPECT_EQ(text[i], words[i].Checked) << "\"" << words[i].Word << "\"";
    EXPECT_EQ(flag[i], value.Flag) << "Bezahlt \"" << value.Bezahlt << "\"";
    EXPECT_EQ(number[i], value.Number) << "Menge \"" << value.Menge << "\"";
    EXPECT_EQ(equals[i], value.Equals) << "Menge = 1 at \"" << value.Menge << "\"";
    EXPECT_EQ(above[i], value.Above) << "Menge > 5 at \"" << value.Menge << "\"";
  }
  // An expression of the template's script has no value here: unchecked. Without a source,
  // Checked says, True when the template does not.
  EXPECT_EQ(StatesOf(pages, "Script"), std::vector<bool>(kRows, false));
  EXPECT_EQ(StatesOf(pages, "Off"), std::vector<bool>(kRows, false));
  EXPECT_EQ(StatesOf(pages, "On"), std::vector<bool>(kRows, true));
  EXPECT_TRUE(StatesOf(pages, "Hidden").empty());
  // An aggregate in a check box's expression runs over the rows as in a memo.
  EXPECT_EQ(StatesOf(pages, "Many"), std::vector<bool>{true});
  data.Tables[0].Rows.resize(3);
  EXPECT_EQ(StatesOf(LayOut(report, data), "Many"), std::vector<bool>{false});
}

// A check box that names a field the dataset lacks fails as a memo naming it does.
TEST(LayoutTest, ACheckBoxOfAFieldTheDatasetLacksFails) {
  std::string template_ = kCheckBoxes;
  template_.replace(template_.find("DataField=\"Wort\""), 16, "DataField=\"Ort\"");
  ReportData data;
  data.Tables.push_back(DataTable{"Q", "Werte", {"Wort", "Bezahlt", "Menge"}, {{"T", "1", "1"}}});
  EXPECT_THROW(LayOut(ParseTemplate(template_, "/tmp"), data), ReportError);
}

}  // namespace
