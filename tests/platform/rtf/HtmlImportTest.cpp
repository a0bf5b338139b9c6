#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtf/Rtf.h"

namespace rtf = platform::rtf;

namespace {

// A sheet with the two styles the importer reads: plain text first, then a link style.
rtf::StyleSheet StartingSheet() {
  rtf::StyleSheet sheet;
  sheet.TextStyles.push_back({.StyleName = "Normal text"});
  sheet.TextStyles.push_back(
      {.StyleName = "Jump 1", .Underline = true, .Color = rtf::Colour{0, 128, 0}, .Jump = true});
  sheet.ParaStyles.push_back({.StyleName = "Paragraph Style"});
  sheet.ParaStyles.push_back({.StyleName = "Centered", .Align = rtf::Alignment::Center});
  return sheet;
}

struct Imported {
  rtf::StyleSheet Sheet = StartingSheet();
  rtf::RichText Document;
};

void Import(const std::string& html, Imported& imported) {
  rtf::HtmlView view;
  view.LoadFromString(html, "", rtf::DocumentType::HTMLType);
  imported.Document.Style = &imported.Sheet;
  rtf::HtmlViewImporter().ImportHtmlView(view, imported.Document, "");
}

// Every paragraph as its text, a tab as "\t" and a line break as "\n".
std::vector<std::string> Lines(const rtf::RichText& document) {
  std::vector<std::string> lines;
  for (const rtf::Paragraph& paragraph : document.Paragraphs) {
    std::string line;
    for (const rtf::Item& item : paragraph.Items) {
      if (item.Kind == rtf::ItemKind::Text) line += item.Text;
      if (item.Kind == rtf::ItemKind::Tab) line += "\t";
      if (item.Kind == rtf::ItemKind::LineBreak) line += "\n";
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> LinesOf(const std::string& html) {
  Imported imported;
  Import(html, imported);
  return Lines(imported.Document);
}

// The text style of the first item whose text is `text`.
const rtf::TextStyle* StyleOf(const Imported& imported, const std::string& text) {
  for (const rtf::Paragraph& paragraph : imported.Document.Paragraphs) {
    for (const rtf::Item& item : paragraph.Items) {
      if (item.Kind == rtf::ItemKind::Text && item.Text == text) {
        return &imported.Sheet.TextStyles.at(static_cast<std::size_t>(item.StyleNo));
      }
    }
  }
  return nullptr;
}

struct LayoutCase {
  std::string Html;
  std::vector<std::string> Lines;
};

void ExpectLayouts(const std::vector<LayoutCase>& cases) {
  for (const LayoutCase& c : cases) EXPECT_EQ(LinesOf(c.Html), c.Lines) << c.Html;
}

TEST(HtmlImport, BlocksBecomeParagraphsAndWhiteSpaceCollapses) {
  ExpectLayouts({
      {"", {}},
      {"<p>a</p><p>b</p>", {"a", "b"}},
      {"  a \n\t <b> b </b>  c  ", {"a b c"}},
      {"<p>a</p>loose text<div>b</div>", {"a", "loose text", "b"}},
      {"<p></p><div>  </div>", {}},
      {"<h1> Titel </h1><p>Text</p>", {"Titel", "Text"}},
      {"<div><p>a</p>b</div>", {"a", "b"}},
      {"x&nbsp;&nbsp;y", {"x\u00a0\u00a0y"}},
  });
}

TEST(HtmlImport, LineBreaksAddLinesAsInABrowser) {
  ExpectLayouts({
      {"a<br>b", {"a\nb"}},
      {"a <br> b", {"a\nb"}},
      {"<p>a<br></p>", {"a"}},
      {"<p><br></p>", {""}},
      {"<div>a<br><br></div>", {"a\n"}},
      {"<div>a</div><br><div>b</div>", {"a", "", "b"}},
  });
}

TEST(HtmlImport, ScriptsStylesCommentsAndTheHeadGiveNoText) {
  ExpectLayouts({
      {"<html><head><title>T</title><style>p{}</style></head><body>a<!-- c -->b"
       "<script>document.write('x')</script><template>t</template></body></html>",
       {"ab"}},
      {"<p>a<img src=\"x.png\" alt=\"Bild\">b<iframe>Ersatz</iframe></p>", {"ab"}},
  });
}

TEST(HtmlImport, ListItemsCarryTheirMarkerAndATab) {
  ExpectLayouts({
      {"<ul><li>a</li><li>b</li></ul>", {"\u2022\ta", "\u2022\tb"}},
      {"<ol><li>a</li><li>b</li></ol>", {"1.\ta", "2.\tb"}},
      {"<ol start=\"7\"><li>x</li><li>y</li></ol>", {"7.\tx", "8.\ty"}},
      {"<ol start=\"zz\"><li>x</li></ol>", {"1.\tx"}},
      {"<ol start=2147483647><li>a<li>b</ol>", {"2147483647.\ta", "2147483648.\tb"}},
      {"<ol start=\"-2\"><li>x</li><li>y</li></ol>", {"-2.\tx", "-1.\ty"}},
      {"<ul><li></li></ul>", {"\u2022\t"}},
      {"<ul><li><p>a</p><p>b</p></li></ul>", {"\u2022\ta", "b"}},
      {"<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li></ul>",
       {"\u2022\ta", "\u25e6\tb", "\u25aa\tc"}},
      {"<ul><li><ul><li>x</li></ul></li></ul>", {"\u2022\t", "\u25e6\tx"}},
  });
}

TEST(HtmlImport, NestedListItemsIndentDeeperWithAHangingMarker) {
  Imported imported;
  Import("<ul><li>a<ol><li>b</li></ol></li></ul>", imported);
  ASSERT_EQ(imported.Document.Paragraphs.size(), 2u);
  const auto paraStyle = [&](std::size_t index) {
    return imported.Sheet.ParaStyles.at(
        static_cast<std::size_t>(imported.Document.Paragraphs[index].ParaNo));
  };
  EXPECT_EQ(paraStyle(0).LeftIndent, 360);
  EXPECT_EQ(paraStyle(0).FirstIndent, -360);
  EXPECT_EQ(paraStyle(1).LeftIndent, 720);
  EXPECT_EQ(paraStyle(1).FirstIndent, -360);
}

TEST(HtmlImport, TableRowsBecomeTabbedLines) {
  ExpectLayouts({
      {"<table><tr><th>Name</th><th>Ort</th></tr><tr><td> Anna </td><td>Bonn</td></tr></table>",
       {"Name\tOrt", "Anna\tBonn"}},
      {"<table><tr><td></td><td>b</td><td></td></tr></table>", {"\tb\t"}},
      {"<table><caption>Liste</caption><tbody><tr><td>a</td></tr></tbody></table>", {"Liste", "a"}},
      {"<table><tr><td><p>a</p><p>b</p></td><td>x<br>y</td></tr></table>", {"a b\tx y"}},
      {"<table><tr><td><ul><li>a</li><li>b</li></ul></td><td>c</td></tr></table>",
       {"\u2022 a \u2022 b\tc"}},
      {"<table><tr><td>a<table><tr><td>b</td><td>c</td></tr></table></td><td>d</td></tr></table>",
       {"a b c\td"}},
  });
}

TEST(HtmlImport, PreformattedTextKeepsSpacesTabsAndLines) {
  ExpectLayouts({
      {"<pre>\n  a  b\n\tc\n</pre>", {"  a  b\n\tc"}},
      {"<pre>x\n\n</pre>", {"x\n"}},
      {"<p>vor</p><pre> eins </pre><p>nach</p>", {"vor", " eins ", "nach"}},
  });
}

TEST(HtmlImport, TextStylesFollowTheLookAndAreReused) {
  Imported imported;
  Import(
      "plain <b>fett</b> <strong>stark</strong> <i>schräg</i> <u>unter</u> <code>mono</code>"
      " <span style=\"font-weight: 700\">css</span> <b style=\"font-weight:normal\">normal</b>"
      "<h1>groß</h1><pre>vor</pre>",
      imported);
  EXPECT_EQ(StyleOf(imported, "plain "), &imported.Sheet.TextStyles[0]);
  EXPECT_EQ(StyleOf(imported, " normal"), &imported.Sheet.TextStyles[0]);

  const rtf::TextStyle* bold = StyleOf(imported, "fett");
  ASSERT_NE(bold, nullptr);
  EXPECT_TRUE(bold->Bold);
  EXPECT_EQ(bold->FontName, "Arial");
  EXPECT_EQ(bold->Size, 10);
  EXPECT_EQ(StyleOf(imported, "stark"), bold);
  EXPECT_EQ(StyleOf(imported, "css"), bold);

  ASSERT_NE(StyleOf(imported, "schräg"), nullptr);
  EXPECT_TRUE(StyleOf(imported, "schräg")->Italic);
  ASSERT_NE(StyleOf(imported, "unter"), nullptr);
  EXPECT_TRUE(StyleOf(imported, "unter")->Underline);
  ASSERT_NE(StyleOf(imported, "mono"), nullptr);
  EXPECT_EQ(StyleOf(imported, "mono")->FontName, "Courier New");
  ASSERT_NE(StyleOf(imported, "vor"), nullptr);
  EXPECT_EQ(StyleOf(imported, "vor")->FontName, "Courier New");

  const rtf::TextStyle* heading = StyleOf(imported, "groß");
  ASSERT_NE(heading, nullptr);
  EXPECT_TRUE(heading->Bold);
  EXPECT_EQ(heading->Size, 20);
  EXPECT_FALSE(heading->StyleName.empty());
}

TEST(HtmlImport, LinksTakeTheFirstJumpStyleAndKeepTheirAddress) {
  Imported imported;
  Import(
      "<a href=\"https://example.com/?a=1&amp;b=2\">Seite</a> <a name=\"anker\">Anker</a>"
      " <a href=\"/x\"><b>fett</b></a>",
      imported);
  const rtf::Paragraph& paragraph = imported.Document.Paragraphs.at(0);
  EXPECT_EQ(paragraph.Items.at(0).Text, "Seite");
  EXPECT_EQ(paragraph.Items.at(0).Target, "https://example.com/?a=1&b=2");
  EXPECT_EQ(paragraph.Items.at(0).StyleNo, 1);
  EXPECT_EQ(StyleOf(imported, " Anker "), &imported.Sheet.TextStyles[0]);

  const rtf::TextStyle* boldLink = StyleOf(imported, "fett");
  ASSERT_NE(boldLink, nullptr);
  EXPECT_TRUE(boldLink->Jump && boldLink->Bold && boldLink->Underline);
  EXPECT_EQ(boldLink->Color, (rtf::Colour{0, 128, 0}));
}

TEST(HtmlImport, AlignmentPicksTheMatchingParagraphStyle) {
  Imported imported;
  Import(
      "<p>links</p><p align=\"center\">a</p><p style=\"text-align: center\">b</p>"
      "<center>c</center><p align=\"right\">d</p>",
      imported);
  std::vector<int> paraNos;
  for (const rtf::Paragraph& paragraph : imported.Document.Paragraphs) {
    paraNos.push_back(paragraph.ParaNo);
  }
  EXPECT_EQ(paraNos, (std::vector<int>{0, 1, 1, 1, 2}));
  EXPECT_EQ(imported.Sheet.ParaStyles.at(2).Align, rtf::Alignment::Right);
}

TEST(HtmlImport, AnImportReplacesTheDocument) {
  Imported imported;
  Import("<p>erstes</p>", imported);
  Import("<p>zweites</p>", imported);
  EXPECT_EQ(Lines(imported.Document), (std::vector<std::string>{"zweites"}));
}

TEST(HtmlImport, CharacterReferencesAndBrokenBytesReadAsText) {
  ExpectLayouts({
      {"&auml;&Ouml;&szlig;&euro;&#8364;&#x1F600;&lt;&gt;&amp;&quot;", {"äÖß€€😀<>&\""}},
      {"a\xff"
       "b",
       {"a\uFFFDb"}},
      {"a\x01"
       "b",
       {"a\uFFFDb"}},
      {std::string("a\0b", 3), {"ab"}},
  });
}

TEST(HtmlImport, DeepNestingIsFlattenedInsteadOfNestedWithoutEnd) {
  std::string html;
  for (int level = 0; level < 2000; ++level) html += "<div><span>";
  html += "tief";
  EXPECT_EQ(LinesOf(html), (std::vector<std::string>{"tief"}));
}

}  // namespace
