// The template room: numbers as designers' regional settings write them, values that
// refuse a template, hidden objects and objects on the page itself, text that is no
// UTF-8, and the template's size and nesting.
#include "platform/report/template/Template.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "ReportFiles.h"
#include "platform/report/Limits.h"
#include "platform/report/template/Numbers.h"

using platform::report::kPixelsPerMm;
using platform::report::Limits;
using platform::report::ParseTemplate;
using platform::report::ReadNumber;
using platform::report::ReportError;
using platform::report::Template;
using report_test::Fr3;
using report_test::Nested;

namespace {

TEST(TemplateNumbers, CommaOrPointTheWholeValueOrNone) {
  const struct {
    const char* Text;
    std::optional<double> Expected;
  } cases[] = {
      {"18,89765", 18.89765},
      {"18.89765", 18.89765},
      {"0,5", 0.5},
      {"-3,77953", -3.77953},
      {"+3", 3},
      {"718", 718},
      {",5", 0.5},
      {"5,", 5},
      {"1,13686837721616E-13", 1.13686837721616e-13},
      {"3,6e82", 3.6e82},
      {" 12,5 ", 12.5},
      {"", std::nullopt},
      {",", std::nullopt},
      {"-", std::nullopt},
      {"1.234,5", std::nullopt},
      {"1,2,3", std::nullopt},
      {"12px", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"0x10", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"1e400", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<double> read = ReadNumber(c.Text);
    ASSERT_EQ(read.has_value(), c.Expected.has_value()) << '"' << c.Text << '"';
    if (read) {
      EXPECT_DOUBLE_EQ(*read, *c.Expected) << c.Text;
    }
  }
}

// The attributes given come first: of two with the same name, the first counts.
std::string Memo(const std::string& attributes) {
  return "<TfrxMemoView Name=\"M1\" " + attributes +
         " Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"x\"/>";
}

std::string Title(const std::string& objects, const std::string& attributes = "Height=\"40\"") {
  return "<TfrxReportTitle Name=\"T\" " + attributes + " Top=\"0\">" + objects +
         "</TfrxReportTitle>";
}

TEST(Template, SizesWithADecimalCommaAreReadWhole) {
  const Template read = ParseTemplate(
      Fr3("PaperWidth=\"148,5\" LeftMargin=\"12,5\"",
          Title(Memo("Frame.Typ=\"15\" Frame.Width=\"0,5\" Font.Height=\"-13,5\" GapX=\"2,5\""),
                "Top=\"18,89765\" Height=\"37,7953\"")),
      "/tmp");
  const auto& page = read.Pages.at(0);
  EXPECT_DOUBLE_EQ(page.Width, 148.5 * kPixelsPerMm);
  EXPECT_DOUBLE_EQ(page.LeftMargin, 12.5 * kPixelsPerMm);
  const auto& band = page.Bands.at(0);
  EXPECT_DOUBLE_EQ(band.Top, 18.89765);
  EXPECT_DOUBLE_EQ(band.Height, 37.7953);
  const auto& memo = band.Objects.at(0);
  EXPECT_DOUBLE_EQ(memo.FrameWidth, 0.5);
  EXPECT_DOUBLE_EQ(memo.TextFont.PixelHeight, 13.5);
  EXPECT_DOUBLE_EQ(memo.GapX, 2.5);
}

TEST(Template, ValuesThatAreNoSizeRefuseTheTemplate) {
  const struct {
    std::string Template, Cause;
  } cases[] = {
      {Fr3("", Title(Memo("Frame.Width=\"dünn\""))), "M1.Frame.Width \"dünn\" is no number"},
      {Fr3("", Title(Memo("Width=\"\""))), "M1.Width \"\" is no number"},
      {Fr3("", Title(Memo("Width=\"1.234,5\""))), "M1.Width \"1.234,5\" is no number"},
      {Fr3("", Title(Memo(""), "Height=\"18px\"")), "T.Height \"18px\" is no number"},
      {Fr3("", Title(Memo("Width=\"3,6e82\""))), "M1.Width \"3,6e82\" is beyond the largest size"},
      {Fr3("", Title(Memo("Left=\"-1e6\""))), "M1.Left \"-1e6\" is beyond the largest size"},
      {Fr3("", Title(Memo("Font.Height=\"1e300\""))), "M1.Font.Height \"1e300\" is beyond"},
      {Fr3("PaperWidth=\"1e5\"", ""), "Page1.PaperWidth \"1e5\" is beyond the largest size"},
      {Fr3("PaperHeight=\"0\"", ""), "Page1.PaperHeight \"0\" is no paper size"},
      {Fr3("PaperWidth=\"-210\"", ""), "Page1.PaperWidth \"-210\" is no paper size"},
      {Fr3("TopMargin=\"1e9\"", ""), "Page1.TopMargin \"1e9\" is beyond the largest size"},
  };
  for (const auto& c : cases) {
    try {
      ParseTemplate(c.Template, "/tmp");
      ADD_FAILURE() << "no error for " << c.Cause;
    } catch (const ReportError& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with(c.Cause)) << error.what();
    }
  }
}

TEST(Template, HiddenBandsAndObjectsAndObjectsOnThePageItself) {
  const Template read = ParseTemplate(
      Fr3("",
          "<TfrxMemoView Name=\"OnPage\" Left=\"5\" Top=\"7\" Width=\"100\" Height=\"20\" "
          "Text=\"Entwurf\"/>"
          "<TfrxLineView Name=\"PageLine\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"0\"/>" +
              Title(Memo("") +
                    "<TfrxMemoView Name=\"Cost\" Visible=\"False\" Width=\"10\" Text=\"EK\"/>") +
              "<TfrxReportSummary Name=\"S\" Visible=\"False\" Height=\"20\"/>"
              "<TfrxNullBand Name=\"G\" Height=\"20\">" +
              Memo("") + "</TfrxNullBand>"),
      "/tmp");
  const auto& page = read.Pages.at(0);
  ASSERT_EQ(page.Objects.size(), 2u);  // the unknown band's memo is no object of the page
  EXPECT_EQ(page.Objects[0].Name, "OnPage");
  EXPECT_EQ(page.Objects[0].Left, 5);
  EXPECT_EQ(page.Objects[1].Name, "PageLine");
  ASSERT_EQ(page.Bands.size(), 2u);
  EXPECT_TRUE(page.Bands[0].Visible);
  EXPECT_TRUE(page.Bands[0].Objects[0].Visible);
  EXPECT_FALSE(page.Bands[0].Objects[1].Visible);
  EXPECT_FALSE(page.Bands[1].Visible);
}

TEST(Template, TextThatIsNoUtf8IsReadAsTheEightBitCodePage) {
  // "Gr\xF6\xDFe" is "Größe" in Latin-1; the valid UTF-8 next to it stays as it is.
  const Template read =
      ParseTemplate(Fr3("", Title("<TfrxMemoView Name=\"M\xFC\" Font.Name=\"Ar\xED"
                                  "al\" Width=\"100\" "
                                  "Text=\"Gr\xF6\xDF"
                                  "e – Übersicht\"/>")),
                    "/tmp");
  const auto& memo = read.Pages.at(0).Bands.at(0).Objects.at(0);
  EXPECT_EQ(memo.Text, "Größe – Übersicht");
  EXPECT_EQ(memo.Name, "Mü");
  EXPECT_EQ(memo.TextFont.Name, "Aríal");
}

TEST(Template, SizeAndNestingAreBounded) {
  // TfrxReport, TfrxReportPage and the band take three levels.
  const std::string deepest = Fr3("", Title(Nested(Limits::MaxNestingDepth - 3)));
  EXPECT_NO_THROW(ParseTemplate(deepest, "/tmp"));
  for (const std::string& tooDeep :
       {Fr3("", Title(Nested(Limits::MaxNestingDepth - 2))), Nested(200000)}) {
    try {
      ParseTemplate(tooDeep, "/tmp");
      ADD_FAILURE() << "no error";
    } catch (const ReportError& error) {
      EXPECT_STREQ(error.what(), "the template's elements are nested more than 32 deep");
    }
  }
  std::string large = Fr3("", Title(Memo("")));
  large.insert(large.find("<TfrxReport "), Limits::MaxTemplateBytes - large.size() + 1, ' ');
  EXPECT_THROW(ParseTemplate(large, "/tmp"), ReportError);
}

}  // namespace
