// The bands of the data area laid out over data in memory: headers and footers of data
// bands, groups, master and detail rows (through query parameters and through MasterFields),
// aggregates per scope, child bands, filters, page-related options, columns and stretching;
// each case reads the texts of the placed memos, page by page, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "ReportFiles.h"
#include "platform/report/Limits.h"
#include "platform/report/data/Data.h"
#include "platform/report/layout/Layout.h"

using platform::report::ColumnKind;
using platform::report::DataTable;
using platform::report::kPixelsPerMm;
using platform::report::LayOut;
using platform::report::MemorySource;
using platform::report::ParseTemplate;
using platform::report::PreparedPages;
using platform::report::ReadData;
using platform::report::Template;
using platform::text::EncodeDateTime;
using report_test::Fr3;

namespace {

std::string Memo(const std::string& text, double top = 0, const std::string& more = "") {
  return "<TfrxMemoView Name=\"M" + std::to_string(static_cast<int>(top)) + "\" Left=\"0\" Top=\"" +
         std::to_string(top) + "\" Width=\"300\" Height=\"16\" " + more + " Text=\"" + text +
         "\"/>";
}

std::string Band(const std::string& kind, const std::string& name, double top,
                 const std::string& attributes, const std::string& objects) {
  return "<" + kind + " Name=\"" + name + "\" Top=\"" + std::to_string(top) + "\" " + attributes +
         ">" + objects + "</" + kind + ">";
}

std::string Quoted(const std::string& dataset, const std::string& field) {
  return dataset + ".&#34;" + field + "&#34;";
}

// Customers of two cities, and their order lines (customer 3 has none).
std::vector<DataTable> Tables() {
  DataTable customers{"Q1", "Kunden", {"Nr", "Name", "Ort"}, {}, {ColumnKind::Number}};
  customers.Rows = {{"1", "Anna", "Köln"},
                    {"2", "Bernd", "Köln"},
                    {"3", "Clara", "München"},
                    {"4", "Dora", "München"}};
  DataTable lines{"Q2",
                  "Posten",
                  {"KundeNr", "Artikel", "Betrag"},
                  {},
                  {ColumnKind::Number, ColumnKind::Text, ColumnKind::Number}};
  lines.Rows = {{"1", "Tisch", "100"}, {"1", "Stuhl", "50,5"}, {"2", "Lampe", "20"},
                {"4", "Regal", "80"},  {"4", "Sofa", "300"},   {"4", "Kissen", "9,5"}};
  return {customers, lines};
}

std::string DataPage(const std::string& detailQuery) {
  return "<TfrxADOQuery Name=\"Q1\" UserName=\"Kunden\" SQL.Text=\"SELECT Nr, Name, Ort FROM "
         "Kunden ORDER BY Ort, Nr\"/>" +
         detailQuery;
}

const std::string kByParameter =
    "<TfrxADOQuery Name=\"Q2\" UserName=\"Posten\" SQL.Text=\"SELECT * FROM Posten WHERE "
    "KundeNr = :KundeNr\"><Parameters><item Name=\"KundeNr\" DataType=\"ftInteger\" "
    "Expression=\"&#60;" +
    Quoted("Kunden", "Nr") + "&#62;\"/></Parameters></TfrxADOQuery>";
const std::string kByMasterFields =
    "<TfrxADOQuery Name=\"Q2\" UserName=\"Posten\" SQL.Text=\"SELECT * FROM Posten\" "
    "Master=\"Q1\" MasterFields=\"Nr=KundeNr\"/>";

// The master-detail report with groups and totals; the bands stand in the file out of order.
std::string MasterDetail(const std::string& detailQuery, const std::string& pageAttributes = "") {
  const std::string betrag = "&#60;" + Quoted("Posten", "Betrag") + "&#62;";
  return Fr3(
      pageAttributes,
      Band("TfrxPageFooter", "PF", 900, "Height=\"20\"", Memo("Seite [Page#]/[TotalPages#]")) +
          Band("TfrxFooter", "F", 400, "Height=\"20\"",
               Memo("Gesamt: [SUM(" + betrag + ", D)] in [COUNT(M)] Kunden")) +
          Band("TfrxMasterData", "M", 200,
               "Height=\"20\" DataSet=\"Q1\" PrintIfDetailEmpty=\"True\"",
               Memo("[" + Quoted("Kunden", "Nr") + "] [&#60;" + Quoted("Kunden", "Name") +
                    "&#62;] Zeile [Line]/[Line#]")) +
          Band("TfrxGroupHeader", "G", 150,
               "Height=\"20\" Condition=\"" + Quoted("Kunden", "Ort") + "\"",
               Memo("Ort: [" + Quoted("Kunden", "Ort") + "]")) +
          Band("TfrxHeader", "H", 100, "Height=\"20\"", Memo("Kunde")) +
          Band("TfrxDetailData", "D", 250, "Height=\"20\" DataSet=\"Posten\"",
               Memo("- [" + Quoted("Posten", "Artikel") + "] [" + betrag + "]")) +
          Band("TfrxFooter", "DF", 300, "Height=\"20\"",
               Memo("Summe Kunde: [SUM(" + betrag + ")]")) +
          Band("TfrxGroupFooter", "GF", 350, "Height=\"20\"",
               Memo("Summe [" + Quoted("Kunden", "Ort") + "]: [SUM(" + betrag +
                    ", D)], [COUNT(M)] Kunden, höchstens [MAX(" + betrag + ", D)]")) +
          Band("TfrxReportSummary", "S", 500, "Height=\"20\"",
               Memo("Schnitt [FormatFloat('0.00', AVG(" + betrag + ", D))]")) +
          Band("TfrxReportTitle", "T", 0, "Height=\"20\"", Memo("Umsätze")),
      DataPage(detailQuery));
}

std::vector<std::vector<std::string>> PageTexts(const PreparedPages& pages) {
  std::vector<std::vector<std::string>> result;
  for (const auto& page : pages.Pages) {
    auto& texts = result.emplace_back();
    for (const auto& placed : page.Objects) texts.push_back(placed.Text);
  }
  return result;
}

PreparedPages LaidOut(const std::string& fr3, std::vector<DataTable> tables = Tables()) {
  // Placed objects point into their template: each one stays for the test program's run.
  static std::list<Template> templates;
  const Template& report = templates.emplace_back(ParseTemplate(fr3, "/tmp"));
  MemorySource source(std::move(tables));
  return LayOut(report, ReadData(report.Queries, &source, EncodeDateTime(2024, 3, 7, 9, 0, 0, 0)));
}

const std::vector<std::string> kMasterDetailTexts = {
    "Umsätze",
    "Kunde",
    "Ort: Köln",
    "1 Anna Zeile 1/1",
    "- Tisch 100",
    "- Stuhl 50,5",
    "Summe Kunde: 150,5",
    "2 Bernd Zeile 2/2",
    "- Lampe 20",
    "Summe Kunde: 20",
    "Summe Köln: 170,5, 2 Kunden, höchstens 100",
    "Ort: München",
    "3 Clara Zeile 1/3",
    "4 Dora Zeile 2/4",
    "- Regal 80",
    "- Sofa 300",
    "- Kissen 9,5",
    "Summe Kunde: 389,5",
    "Summe München: 389,5, 2 Kunden, höchstens 300",
    "Gesamt: 560 in 4 Kunden",
    "Schnitt 93,33",
    "Seite 1/1",
};

TEST(Bands, MasterDetailWithGroupsAndTotalsThroughQueryParameters) {
  EXPECT_EQ(PageTexts(LaidOut(MasterDetail(kByParameter))),
            std::vector<std::vector<std::string>>{kMasterDetailTexts});
}

TEST(Bands, MasterDetailThroughMasterFieldsPrintsTheSame) {
  EXPECT_EQ(PageTexts(LaidOut(MasterDetail(kByMasterFields))),
            std::vector<std::vector<std::string>>{kMasterDetailTexts});
}

TEST(Bands, AMasterRowWithoutDetailRowsIsLeftOutUnlessItShouldPrint) {
  for (const std::string& link : {kByParameter, kByMasterFields}) {
    std::string fr3 = MasterDetail(link);
    fr3.replace(fr3.find(" PrintIfDetailEmpty=\"True\""), 26, "");
    std::vector<std::string> expected = kMasterDetailTexts;
    std::erase(expected, "3 Clara Zeile 1/3");
    for (auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"4 Dora Zeile 2/4", "4 Dora Zeile 1/3"},
             {"Summe München: 389,5, 2 Kunden, höchstens 300",
              "Summe München: 389,5, 1 Kunden, höchstens 300"},
             {"Gesamt: 560 in 4 Kunden", "Gesamt: 560 in 3 Kunden"}}) {
      *std::find(expected.begin(), expected.end(), from) = to;
    }
    EXPECT_EQ(PageTexts(LaidOut(fr3)), std::vector<std::vector<std::string>>{expected}) << link;
  }
}

TEST(Bands, MasterDetailBreaksIntoPagesWithTheHeadersAgain) {
  // 80 mm of paper, 10 mm margins: 226 px for title, headers, rows and footers of 20 px, so
  // the page footer leaves room for ten bands on a page.
  std::string fr3 =
      MasterDetail(kByParameter, "PaperHeight=\"80\" TopMargin=\"10\" BottomMargin=\"10\"");
  fr3.replace(fr3.find("Name=\"H\""), 8, "Name=\"H\" ReprintOnNewPage=\"True\"");
  fr3.replace(fr3.find("Name=\"G\""), 8, "Name=\"G\" ReprintOnNewPage=\"True\"");
  // Each page that starts inside a group repeats the heading and the group's header; the
  // footer of a group that moved to the next page is still inside its group.
  const std::vector<std::vector<std::string>> expected = {
      {"Umsätze", "Kunde", "Ort: Köln", "1 Anna Zeile 1/1", "- Tisch 100", "- Stuhl 50,5",
       "Summe Kunde: 150,5", "2 Bernd Zeile 2/2", "- Lampe 20", "Summe Kunde: 20", "Seite 1/3"},
      {"Kunde", "Ort: Köln", "Summe Köln: 170,5, 2 Kunden, höchstens 100", "Ort: München",
       "3 Clara Zeile 1/3", "4 Dora Zeile 2/4", "- Regal 80", "- Sofa 300", "- Kissen 9,5",
       "Summe Kunde: 389,5", "Seite 2/3"},
      {"Kunde", "Ort: München", "Summe München: 389,5, 2 Kunden, höchstens 300",
       "Gesamt: 560 in 4 Kunden", "Schnitt 93,33", "Seite 3/3"},
  };
  EXPECT_EQ(PageTexts(LaidOut(fr3)), expected);
}

TEST(Bands, WhatIsKeptTogetherStartsOnTheNextPageRatherThanSplit) {
  // 80 mm of paper as above: ten bands of 20 px a page above the page footer.
  const std::string small = "PaperHeight=\"80\" TopMargin=\"10\" BottomMargin=\"10\"";
  const auto withAttribute = [&](const std::string& band, const std::string& attribute) {
    std::string fr3 = MasterDetail(kByParameter, small);
    const std::string name = "Name=\"" + band + "\"";
    fr3.replace(fr3.find(name), name.size(), name + " " + attribute);
    return fr3;
  };
  // Köln's group (nine bands) does not fit below the title and the heading: it starts page
  // 2, where it fits; München's (eight) then does not fit below it and starts page 3.
  EXPECT_EQ(
      PageTexts(LaidOut(withAttribute("G", "KeepTogether=\"True\""))),
      (std::vector<std::vector<std::string>>{
          {"Umsätze", "Kunde", "Seite 1/3"},
          {"Ort: Köln", "1 Anna Zeile 1/1", "- Tisch 100", "- Stuhl 50,5", "Summe Kunde: 150,5",
           "2 Bernd Zeile 2/2", "- Lampe 20", "Summe Kunde: 20",
           "Summe Köln: 170,5, 2 Kunden, höchstens 100", "Seite 2/3"},
          {"Ort: München", "3 Clara Zeile 1/3", "4 Dora Zeile 2/4", "- Regal 80", "- Sofa 300",
           "- Kissen 9,5", "Summe Kunde: 389,5", "Summe München: 389,5, 2 Kunden, höchstens 300",
           "Gesamt: 560 in 4 Kunden", "Schnitt 93,33", "Seite 3/3"}}));
}

TEST(Bands, ARowKeptTogetherMovesWithItsDetailsAndTheirFooter) {
  // 70 mm of paper with 10 mm margins: eight bands of 20 px a page above the page footer.
  std::string fr3 =
      MasterDetail(kByParameter, "PaperHeight=\"70\" TopMargin=\"10\" BottomMargin=\"10\"");
  fr3.replace(fr3.find("Name=\"M\""), 8, "Name=\"M\" KeepTogether=\"True\"");
  // Bernd (three bands with his line and its footer) would leave his line behind on page 1,
  // Dora (five) hers on page 2: each starts the next page.
  EXPECT_EQ(PageTexts(LaidOut(fr3)),
            (std::vector<std::vector<std::string>>{
                {"Umsätze", "Kunde", "Ort: Köln", "1 Anna Zeile 1/1", "- Tisch 100", "- Stuhl 50,5",
                 "Summe Kunde: 150,5", "Seite 1/3"},
                {"2 Bernd Zeile 2/2", "- Lampe 20", "Summe Kunde: 20",
                 "Summe Köln: 170,5, 2 Kunden, höchstens 100", "Ort: München", "3 Clara Zeile 1/3",
                 "Seite 2/3"},
                {"4 Dora Zeile 2/4", "- Regal 80", "- Sofa 300", "- Kissen 9,5",
                 "Summe Kunde: 389,5", "Summe München: 389,5, 2 Kunden, höchstens 300",
                 "Gesamt: 560 in 4 Kunden", "Schnitt 93,33", "Seite 3/3"}}));
}

TEST(Bands, AHeaderKeptWithItsFirstRowAndABandWithItsChildMoveTogether) {
  const std::string nr = Quoted("Kunden", "Nr");
  // 40 mm of paper without margins: 151 px, room for seven bands of 20 px.
  const std::string page = "PaperHeight=\"40\" TopMargin=\"0\" BottomMargin=\"0\"";
  const std::string fr3 =
      Fr3(page,
          Band("TfrxReportTitle", "T", 0, "Height=\"100\"", Memo("Titel")) +
              Band("TfrxHeader", "H", 50, "Height=\"20\"", Memo("Kopf")) +
              Band("TfrxMasterData", "M", 100,
                   "Height=\"20\" DataSet=\"Kunden\" KeepHeader=\"True\" Child=\"C\" "
                   "KeepChild=\"True\"",
                   Memo("Kunde [" + nr + "]")) +
              Band("TfrxChild", "C", 150, "Height=\"20\"", Memo("Anhang [" + nr + "]")),
          DataPage(""));
  // The heading and the first row (with its child) would leave the child alone at the
  // bottom of page 1: all three start page 2; row 3 and its child move together too.
  EXPECT_EQ(PageTexts(LaidOut(fr3)),
            (std::vector<std::vector<std::string>>{
                {"Titel"},
                {"Kopf", "Kunde 1", "Anhang 1", "Kunde 2", "Anhang 2", "Kunde 3", "Anhang 3"},
                {"Kunde 4", "Anhang 4"}}));
}

TEST(Bands, ABandThatMaySplitGoesOnOnTheNextPageWithTheRestOfItsText) {
  // 40 mm of paper without margins: 151 px; a memo of 10 px letters measures 12 px a line of
  // 30 letters (300 px wide, half the font height a letter).
  std::string words;
  for (int i = 1; i <= 40; ++i)
    words += "Wort" + std::string(i < 10 ? "0" : "") + std::to_string(i) + " ";
  words.pop_back();
  const auto report = [&](const std::string& allowSplit, double titleHeight) {
    return Fr3(
        "PaperHeight=\"40\" TopMargin=\"0\" BottomMargin=\"0\"",
        Band("TfrxReportTitle", "T", 0, "Height=\"" + std::to_string(titleHeight) + "\"",
             Memo("Titel")) +
            Band("TfrxReportSummary", "S", 100, "Height=\"20\" Stretched=\"True\" " + allowSplit,
                 Memo(words, 0, "Font.Height=\"-10\" StretchMode=\"smActualHeight\"") +
                     "<TfrxMemoView Name=\"Unten\" Left=\"0\" Top=\"17\" Width=\"300\" "
                     "Height=\"16\" Text=\"Ende\"/>"),
        DataPage(""));
  };
  // Forty words of six letters and a blank: 280 letters, five lines of 59, 60 px.
  const auto pieces = [](const PreparedPages& pages) {
    std::vector<std::string> texts;
    for (const auto& page : pages.Pages) {
      for (const auto& placed : page.Objects) texts.push_back(placed.Text);
      texts.push_back("|");
    }
    return texts;
  };
  // Without AllowSplit the band moves whole to page 2 (it fits there); with it, it starts
  // below the title and the lines that do not fit go on on page 2, the memo below it too.
  const PreparedPages moved = LaidOut(report("", 100));
  EXPECT_EQ(pieces(moved), (std::vector<std::string>{"Titel", "|", words, "Ende", "|"}));
  const PreparedPages split = LaidOut(report("AllowSplit=\"True\"", 100));
  const std::vector<std::string> texts = pieces(split);
  ASSERT_EQ(texts.size(), 6u) << ::testing::PrintToString(texts);
  EXPECT_EQ(texts[0], "Titel");
  EXPECT_EQ(texts[2], "|");
  EXPECT_EQ(texts[1] + " " + texts[3], words);
  EXPECT_LT(texts[1].size(), words.size());
  EXPECT_EQ(texts[4], "Ende");
  // Every piece within its page.
  for (const auto& page : split.Pages) {
    for (const auto& placed : page.Objects) {
      EXPECT_LE(placed.Y + placed.Object->Height, page.Height + 1e-9) << placed.Text;
    }
  }
  // A band taller than a whole page splits even without AllowSplit rather than run off.
  std::string longer = words;
  for (int i = 0; i < 4; ++i) longer += " " + words;
  std::string tall = report("", 10);
  tall.replace(tall.find(words), words.size(), longer);
  const PreparedPages tallPages = LaidOut(tall);
  ASSERT_GE(tallPages.Pages.size(), 2u);
  std::string joined;
  for (const auto& page : tallPages.Pages) {
    for (const auto& placed : page.Objects) {
      if (placed.Text == "Titel" || placed.Text == "Ende") continue;
      joined += (joined.empty() ? "" : " ") + placed.Text;
      EXPECT_LE(placed.Y + placed.Object->Height, page.Height + 1e-9);
    }
  }
  EXPECT_EQ(joined, longer);
  // A band taller than the page whose objects all lie above the cut takes no second page.
  std::string empty = report("", 10);
  empty.replace(empty.find("Height=\"20\" Stretched"), 11, "Height=\"900\"");
  EXPECT_EQ(pieces(LaidOut(empty)), (std::vector<std::string>{"Titel", words, "Ende", "|"}));
}

TEST(Bands, AHiddenDataBandStillGoesThroughItsRowsForItsGroupsAndTotals) {
  // Only the towns and their totals print: the customers' band is hidden; flag 1 counts its
  // rows, an aggregate without it does not.
  const std::string nr = "&#60;" + Quoted("Kunden", "Nr") + "&#62;";
  const std::string fr3 =
      Fr3("",
          Band("TfrxGroupHeader", "G", 100,
               "Height=\"20\" Condition=\"" + Quoted("Kunden", "Ort") + "\"",
               Memo("[" + Quoted("Kunden", "Ort") + "]")) +
              Band("TfrxMasterData", "M", 150, "Height=\"20\" DataSet=\"Kunden\" Visible=\"False\"",
                   Memo("[" + Quoted("Kunden", "Name") + "]")) +
              Band("TfrxGroupFooter", "GF", 200, "Height=\"20\"",
                   Memo("Summe [SUM(" + nr + ", M, 1)] aus [COUNT(M, 1)], sichtbar [COUNT(M)]")),
          DataPage(""));
  EXPECT_EQ(PageTexts(LaidOut(fr3)),
            (std::vector<std::vector<std::string>>{
                {"Köln", "Summe 3 aus 2, sichtbar 0", "München", "Summe 7 aus 2, sichtbar 0"}}));
}

TEST(Bands, WhatFollowsADataBandSeesItsLastRowAndWhatPrecedesItItsFirst) {
  const std::string name = Quoted("Kunden", "Name");
  const std::string fr3 =
      Fr3("",
          Band("TfrxReportTitle", "T", 0, "Height=\"20\"", Memo("erster [" + name + "]")) +
              Band("TfrxMasterData", "M", 100, "Height=\"20\" DataSet=\"Kunden\"",
                   Memo("[" + name + "]")) +
              Band("TfrxReportSummary", "S", 200, "Height=\"20\"", Memo("letzter [" + name + "]")),
          DataPage(""));
  EXPECT_EQ(PageTexts(LaidOut(fr3)),
            (std::vector<std::vector<std::string>>{
                {"erster Anna", "Anna", "Bernd", "Clara", "Dora", "letzter Dora"}}));
}

TEST(Bands, AnEndlessPageIsAsLongAsWhatItHolds) {
  const std::string fr3 =
      Fr3("PaperHeight=\"297\" TopMargin=\"0\" BottomMargin=\"0\" EndlessHeight=\"True\"",
          Band("TfrxMasterData", "M", 100, "Height=\"20\" DataSet=\"Kunden\"",
               Memo("[" + Quoted("Kunden", "Nr") + "]")) +
              Band("TfrxPageFooter", "PF", 900, "Height=\"30\"", Memo("Fuß")),
          DataPage(""));
  const PreparedPages pages = LaidOut(fr3);
  ASSERT_EQ(pages.Pages.size(), 1u);
  EXPECT_NEAR(pages.Pages[0].Height, 4 * 20 + 30, 1e-9);
  EXPECT_NEAR(pages.Pages[0].Objects.back().Y, 80, 1e-9) << "the footer right below the rows";
  // A page grows to the longest a PDF viewer shows, then the next one starts.
  std::vector<DataTable> many = Tables();
  for (int i = 5; i <= 1200; ++i) many[0].Rows.push_back({std::to_string(i), "X", "Y"});
  const PreparedPages long_ = LaidOut(fr3, many);
  ASSERT_EQ(long_.Pages.size(), 2u);
  EXPECT_LE(long_.Pages[0].Height, platform::report::Limits::MaxEndlessPageHeight);
  EXPECT_NEAR(long_.Pages[0].Height + long_.Pages[1].Height, 1200 * 20 + 2 * 30, 1e-9);
}

TEST(Bands, ChildFilterStartNewPageAndPageOptions) {
  const std::string nr = Quoted("Kunden", "Nr");
  const std::string fr3 = Fr3(
      "",
      Band("TfrxPageHeader", "PH", 0, "Height=\"20\" PrintOnFirstPage=\"False\"",
           Memo("Kopf [Page]")) +
          Band("TfrxPageFooter", "PF", 900, "Height=\"20\" PrintOnLastPage=\"False\"",
               Memo("weiter auf Seite [Page + 1], Seitensumme [SUM(&#60;" + nr + "&#62;, M)]")) +
          Band("TfrxColumnFooter", "CF", 800, "Height=\"20\"", Memo("Spaltenfuß")) +
          Band("TfrxOverlay", "O", 0, "Height=\"20\"", Memo("ENTWURF")) +
          Band("TfrxMasterData", "M", 100,
               "Height=\"20\" DataSet=\"Kunden\" Filter=\"&#60;" + nr +
                   "&#62; &#60;&#62; 2\" StartNewPage=\"True\" Child=\"C\"",
               Memo("Kunde [" + nr + "]")) +
          Band("TfrxChild", "C", 150, "Height=\"20\" Child=\"C2\"", Memo("Anhang [" + nr + "]")) +
          Band("TfrxChild", "C2", 170, "Height=\"20\" Child=\"C\"", Memo("Anhang 2")) +
          Band("TfrxReportSummary", "S", 500, "Height=\"20\"",
               Memo("Summe [SUM(&#60;" + nr + "&#62;, M)]")),
      DataPage(""));
  const std::vector<std::vector<std::string>> expected = {
      {"Kunde 1", "Anhang 1", "Anhang 2", "Spaltenfuß", "weiter auf Seite 2, Seitensumme 1",
       "ENTWURF"},
      {"Kopf 2", "Kunde 3", "Anhang 3", "Anhang 2", "Spaltenfuß",
       "weiter auf Seite 3, Seitensumme 3", "ENTWURF"},
      {"Kopf 3", "Kunde 4", "Anhang 4", "Anhang 2", "Summe 8", "Spaltenfuß", "ENTWURF"},
  };
  EXPECT_EQ(PageTexts(LaidOut(fr3)), expected);
}

TEST(Bands, PageColumnsAndBandColumns) {
  const std::string nr = Quoted("Kunden", "Nr");
  // Page columns: 40 mm high paper without margins holds three rows of 50 px a column.
  const std::string pageColumns = Fr3(
      "PaperWidth=\"100\" PaperHeight=\"40\" LeftMargin=\"0\" RightMargin=\"0\" "
      "TopMargin=\"0\" BottomMargin=\"0\" Columns=\"2\" ColumnWidth=\"50\"",
      Band("TfrxMasterData", "M", 100, "Height=\"50\" DataSet=\"Kunden\"", Memo("[" + nr + "]")),
      DataPage(""));
  std::vector<DataTable> many = Tables();
  for (int i = 5; i <= 7; ++i) many[0].Rows.push_back({std::to_string(i), "X", "Y"});
  const PreparedPages columns = LaidOut(pageColumns, many);
  ASSERT_EQ(columns.Pages.size(), 2u);
  const auto& first = columns.Pages[0].Objects;
  ASSERT_EQ(first.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(first[i].Text, std::to_string(i + 1));
    EXPECT_NEAR(first[i].X, i < 3 ? 0 : 50 * kPixelsPerMm, 1e-9);
    EXPECT_NEAR(first[i].Y, (i % 3) * 50, 1e-9);
  }
  EXPECT_EQ(columns.Pages[1].Objects.at(0).Text, "7");

  // Band columns (labels): three a line, 70 px apart.
  const std::string labels =
      Fr3("",
          Band("TfrxMasterData", "M", 100,
               "Height=\"40\" DataSet=\"Kunden\" Columns=\"3\" ColumnWidth=\"60\" "
               "ColumnGap=\"10\"",
               Memo("[" + nr + "]")),
          DataPage(""));
  const PreparedPages labelPages = LaidOut(labels);
  const auto& placed = labelPages.Pages.at(0).Objects;
  ASSERT_EQ(placed.size(), 4u);
  const double left = 10 * kPixelsPerMm, top = 10 * kPixelsPerMm;
  const double expected[4][2] = {{0, 0}, {70, 0}, {140, 0}, {0, 40}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(placed[i].X, left + expected[i][0], 1e-9) << i;
    EXPECT_NEAR(placed[i].Y, top + expected[i][1], 1e-9) << i;
  }
}

TEST(Bands, StretchedBandsGrowWithTheirMemosAndMoveWhatLiesBelow) {
  const std::string name = Quoted("Kunden", "Name");
  const std::string fr3 =
      Fr3("",
          Band("TfrxMasterData", "M", 100, "Height=\"40\" DataSet=\"Kunden\" Stretched=\"True\"",
               Memo("[" + name + "]", 0, "StretchMode=\"smActualHeight\"") +
                   "<TfrxMemoView Name=\"Rand\" Left=\"310\" Top=\"0\" Width=\"10\" Height=\"16\" "
                   "StretchMode=\"smMaxHeight\" Text=\"|\"/>" +
                   Memo("darunter", 20)) +
              Band("TfrxReportSummary", "S", 500, "Height=\"20\"", Memo("Ende")),
          DataPage(""));
  std::vector<DataTable> tables = Tables();
  tables[0].Rows = {{"1", "kurz", ""}, {"2", "eins\nzwei\ndrei\nvier\nfünf", ""}};
  const Template report = ParseTemplate(fr3, "/tmp");
  MemorySource source(tables);
  // A measure of 20 px a line.
  const auto measure = [](const platform::report::ReportObject&, const std::string& text) {
    return 20.0 * (1 + std::count(text.begin(), text.end(), '\n'));
  };
  const PreparedPages pages = LayOut(report, ReadData(report.Queries, &source, 0), measure);
  const auto& o = pages.Pages.at(0).Objects;
  ASSERT_EQ(o.size(), 7u);
  const double top = 10 * kPixelsPerMm;
  // The short name needs 22 px, 6 more than the memo: "darunter" moves from 20 to 26, the band
  // grows from 40 to 42 px, the border memo to the band's bottom.
  EXPECT_NEAR(o[0].Object->Height, 22, 1e-9);
  EXPECT_NEAR(o[1].Object->Height, 42, 1e-9);
  EXPECT_NEAR(o[2].Y, top + 26, 1e-9);
  // Five lines: 102 px, the band 102 + 4 + 16 = 122 px after the first one's 42.
  EXPECT_NEAR(o[3].Y, top + 42, 1e-9);
  EXPECT_NEAR(o[3].Object->Height, 102, 1e-9);
  EXPECT_NEAR(o[5].Y, top + 42 + 106, 1e-9);
  EXPECT_EQ(o[6].Text, "Ende");
  EXPECT_NEAR(o[6].Y, top + 42 + 122, 1e-9);
}

}  // namespace
