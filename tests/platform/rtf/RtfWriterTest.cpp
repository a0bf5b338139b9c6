#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/rtf/Rtf.h"

namespace rtf = platform::rtf;

namespace {

rtf::StyleSheet TwoStyleSheet() {
  rtf::StyleSheet sheet;
  sheet.TextStyles.push_back({.StyleName = "Normal text"});
  sheet.TextStyles.push_back({.StyleName = "Code",
                              .FontName = "Courier New",
                              .Size = 12,
                              .Bold = true,
                              .Color = rtf::Colour{0, 128, 0}});
  sheet.ParaStyles.push_back({.StyleName = "Paragraph Style"});
  return sheet;
}

std::string Write(const rtf::StyleSheet& sheet, std::vector<rtf::Paragraph> paragraphs,
                  bool selectionOnly = false) {
  rtf::StyleSheet copy = sheet;
  rtf::RichText document;
  document.Style = &copy;
  document.Paragraphs = std::move(paragraphs);
  std::ostringstream stream;
  document.SaveRTFToStream(stream, selectionOnly);
  return stream.str();
}

std::string WriteText(const std::string& text) {
  return Write(TwoStyleSheet(), {{0, {{rtf::ItemKind::Text, 0, text, {}}}}});
}

// The escaped text of the first run: what stands between "\fs20 " and the run's end.
std::string RunText(const std::string& rtfText) {
  const std::string opening = "{\\cs1\\f0\\fs20 ";
  const std::size_t begin = rtfText.find(opening);
  const std::size_t end = rtfText.rfind("}\\par");
  if (begin == std::string::npos || end == std::string::npos) return "(no run)";
  return rtfText.substr(begin + opening.size(), end - begin - opening.size());
}

struct EscapeCase {
  std::string Text;
  std::string Rtf;
};

TEST(RtfWriter, TextIsSevenBitWithUnicodeEscapesInGroupsOfTheirOwn) {
  const std::vector<EscapeCase> cases = {
      {"plain text", "plain text"},
      {"a\\b{c}d", "a\\\\b\\{c\\}d"},
      {"tab\there", "tab\\'09here"},
      {"Grüße", "Gr{\\u252?\\u223?}e"},
      {"ü", "{\\u252?}"},
      {"€ 5", "{\\u8364?} 5"},
      {"\u7fff\u8000", "{\\u32767?\\u-32768?}"},
      {"\uF000", "{\\u-4096?}"},
      {"\uFFFD", "{\\u-3?}"},
      {"😀", "{\\u-10179?\\u-8704?}"},
      {"\U0010FFFF", "{\\u-9217?\\u-8193?}"},
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(RunText(WriteText(c.Text)), c.Rtf) << c.Text;
}

TEST(RtfWriter, TablesListEveryFontColourAndStyleOnce) {
  const std::string written = Write(TwoStyleSheet(), {});
  EXPECT_NE(written.find("{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}"
                         "{\\f1\\fnil\\fcharset0 Courier New;}}\n"),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("{\\colortbl;\\red0\\green128\\blue0;}\n"), std::string::npos);
  EXPECT_NE(written.find("{\\s0\\ql Paragraph Style;}\n"), std::string::npos);
  EXPECT_NE(written.find("{\\*\\cs1\\additive\\f0\\fs20 Normal text;}\n"), std::string::npos);
  EXPECT_NE(written.find("{\\*\\cs2\\additive\\f1\\fs24\\b\\cf1 Code;}\n"), std::string::npos);
  EXPECT_EQ(written.substr(0, 6), "{\\rtf1");
  EXPECT_EQ(written.substr(written.size() - 2), "}\n");
}

TEST(RtfWriter, ParagraphsCarryTheirStyleBreaksAndTabs) {
  rtf::StyleSheet sheet = TwoStyleSheet();
  sheet.ParaStyles.push_back({.StyleName = "Hanging",
                              .Align = rtf::Alignment::Center,
                              .LeftIndent = 360,
                              .FirstIndent = -360});
  const std::string written = Write(sheet, {{1,
                                             {{rtf::ItemKind::Text, 1, "a", {}},
                                              {rtf::ItemKind::Tab, 0, {}, {}},
                                              {rtf::ItemKind::LineBreak, 0, {}, {}},
                                              {rtf::ItemKind::Text, 0, "b", {}}}},
                                            {0, {}}});
  EXPECT_NE(
      written.find("\\pard\\plain\\s1\\qc\\li360\\fi-360{\\cs3\\f1\\fs24\\b\\cf1 a}\\tab\\line"
                   "{\\cs2\\f0\\fs20 b}\\par\n\\pard\\plain\\s0\\ql\\par\n}\n"),
      std::string::npos)
      << written;
}

TEST(RtfWriter, LinksBecomeHyperlinkFieldsAroundTheirRuns) {
  const std::string written =
      Write(TwoStyleSheet(), {{0,
                               {{rtf::ItemKind::Text, 0, "vor ", {}},
                                {rtf::ItemKind::Text, 0, "Sei", "http://x.de/\"ä\\"},
                                {rtf::ItemKind::Text, 1, "te", "http://x.de/\"ä\\"},
                                {rtf::ItemKind::Text, 0, "!", {}}}}});
  EXPECT_NE(written.find("{\\cs1\\f0\\fs20 vor }{\\field{\\*\\fldinst HYPERLINK "
                         "\"http://x.de/\\\\\"{\\u228?}\\\\\\\\\"}{\\fldrslt{\\cs1\\f0\\fs20 Sei}"
                         "{\\cs2\\f1\\fs24\\b\\cf1 te}}}{\\cs1\\f0\\fs20 !}\\par"),
            std::string::npos)
      << written;
}

TEST(RtfWriter, SelectionOnlyWritesAnEmptyDocument) {
  const std::vector<rtf::Paragraph> paragraphs = {{0, {{rtf::ItemKind::Text, 0, "x", {}}}}};
  EXPECT_EQ(Write(TwoStyleSheet(), paragraphs, true), Write(TwoStyleSheet(), {}));
  EXPECT_NE(Write(TwoStyleSheet(), paragraphs, false), Write(TwoStyleSheet(), {}));
}

TEST(RtfWriter, ADocumentWithoutStyleSheetIsRefused) {
  rtf::RichText document;
  std::ostringstream stream;
  EXPECT_THROW(document.SaveRTFToStream(stream, false), std::logic_error);
}

}  // namespace
