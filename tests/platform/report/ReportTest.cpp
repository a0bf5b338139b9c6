// Templates rendered to PDF and read back with poppler's tools: document information,
// embedded fonts, texts with umlauts and page numbers, colours and positions of what is
// drawn, and the ways loading and exporting fail.
#include "platform/report/Report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "ReportFiles.h"
#include "platform/report/data/Data.h"

using platform::report::PdfSettings;
using platform::report::Report;
using platform::report::ReportError;
using report_test::ExportTemplate;
using report_test::Fr3;
using report_test::kJpegPropData;
using report_test::kPngPropData;
using report_test::Pdfinfo;
using report_test::PdfText;
using report_test::Pixels;
using report_test::Render;
using testing_support::ReadBytes;
using testing_support::RunAndCapture;
using testing_support::ShellQuoted;
using testing_support::TemporaryFolder;
using testing_support::WriteBytes;

namespace {

// 60 rows of 30 px on A4 with 10 mm margins need two pages.
const std::string kTwoPages =
    Fr3("PaperWidth=\"210\" PaperHeight=\"297\" Orientation=\"poPortrait\" LeftMargin=\"10\" "
        "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\"",
        "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"40\">"
        "<TfrxMemoView Name=\"Title\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"24\" "
        "Font.Name=\"DejaVu Sans\" Font.Height=\"-16\" Font.Style=\"1\" "
        "Text=\"Rechnung für Jürgen Öztürk&#13;&#10;Größe: XL\"/></TfrxReportTitle>"
        "<TfrxMasterData Name=\"M\" Top=\"60\" Height=\"30\" RowCount=\"60\">"
        "<TfrxMemoView Name=\"Row\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" "
        "Text=\"Position\"/></TfrxMasterData>"
        "<TfrxPageFooter Name=\"F\" Top=\"200\" Height=\"30\">"
        "<TfrxMemoView Name=\"PageNo\" Left=\"0\" Top=\"0\" Width=\"718\" Height=\"20\" "
        "HAlign=\"haRight\" Text=\"Seite [Page#] von [TotalPages#]\"/>"
        "<TfrxMemoView Name=\"Printed\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" "
        "Text=\"[Date] [Time]\"/></TfrxPageFooter>");

TEST(ReportTest, DocumentInformationFontsAndTexts) {
  TemporaryFolder folder;
  Report report;
  const auto pdf = ExportTemplate(report, folder.Path(), kTwoPages,
                                  PdfSettings{"Müller & Söhne", "Rechnung 4711 – März"});
  EXPECT_EQ(report.PageCount(), 2);

  const std::string info = Pdfinfo(pdf);
  for (const char* line : {"Author:          Müller & Söhne\n",
                           "Subject:         Rechnung 4711 – März\n", "Pages:           2\n",
                           "Encrypted:       no\n", "Page size:       595.276 x 841.89 pts (A4)"}) {
    EXPECT_NE(info.find(line), std::string::npos) << line << " in\n" << info;
  }
  // No outline, so viewers open without a bookmark pane.
  EXPECT_EQ(ReadBytes(pdf).find("/Outlines"), std::string::npos);

  // Every font is embedded: the "emb" column of each font line says "yes".
  std::istringstream fonts(RunAndCapture("pdffonts " + ShellQuoted(pdf.string())));
  std::string line;
  int fontLines = 0;
  while (std::getline(fonts, line)) {
    if (line.starts_with("name") || line.starts_with("----")) continue;
    ++fontLines;
    EXPECT_NE(line.find(" yes "), std::string::npos) << line;
  }
  EXPECT_GE(fontLines, 2);  // bold and regular

  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find("Rechnung für Jürgen Öztürk\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Größe: XL"), std::string::npos) << text;
  for (const char* pageNumber : {"Seite 1 von 2", "Seite 2 von 2"}) {
    EXPECT_NE(text.find(pageNumber), std::string::npos) << text;
  }
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)")));
  // Page 1 holds what fits between title and footer (1047 - 40 - 30 px), the rest page 2.
  const std::size_t pageBreak = text.find('\f');
  ASSERT_NE(pageBreak, std::string::npos);
  std::size_t onFirst = 0, position = 0;
  while ((position = text.find("Position", position)) < pageBreak) ++onFirst, ++position;
  EXPECT_EQ(onFirst, 32u);
}

TEST(ReportTest, FillsFramesShapesAndPicturesLandWhereTheTemplatePutsThem) {
  TemporaryFolder folder;
  Report report;
  // Colours are stored BGR: 255 is red, 16711680 blue. The band starts 20 mm (75.6 px) down.
  const auto pdf = ExportTemplate(
      report, folder.Path(),
      Fr3("PaperWidth=\"100\" PaperHeight=\"50\" LeftMargin=\"0\" TopMargin=\"20\"",
          "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"80\">"
          "<TfrxMemoView Name=\"Red\" Left=\"0\" Top=\"0\" Width=\"40\" Height=\"40\" "
          "Color=\"255\" Text=\"\"/>"
          "<TfrxShapeView Name=\"Blue\" Left=\"60\" Top=\"0\" Width=\"40\" Height=\"40\" "
          "Color=\"16711680\" Frame.Color=\"16711680\"/>"
          "<TfrxPictureView Name=\"Png\" Left=\"120\" Top=\"0\" Width=\"40\" Height=\"40\" "
          "Picture.PropData=\"" +
              kPngPropData +
              "\"/>"
              "<TfrxMemoView Name=\"Framed\" Left=\"200\" Top=\"0\" Width=\"40\" Height=\"40\" "
              "Frame.Typ=\"5\" Frame.Width=\"4\" Color=\"536870911\"/>"
              "<TfrxLineView Name=\"Line\" Left=\"260\" Top=\"20\" Width=\"40\" Height=\"0\" "
              "Frame.Width=\"4\" Frame.Color=\"32768\"/>"
              "<TfrxPictureView Name=\"Jpeg\" Left=\"320\" Top=\"0\" Width=\"40\" "
              "Height=\"40\" Picture.PropData=\"" +
              kJpegPropData +
              "\"/>"
              "</TfrxReportTitle>"));
  const Pixels page = Render(pdf);
  const int top = 76;  // 75.6 rounded up, inside the band
  const struct {
    const char* What;
    int X, Y;
    std::uint32_t Rgb;
  } cases[] = {
      {"red memo", 20, top + 20, 0xFF0000},
      {"above the band", 20, top - 4, 0xFFFFFF},
      {"blue shape", 80, top + 20, 0x0000FF},
      {"between", 50, top + 20, 0xFFFFFF},
      {"picture, 4:3 kept", 140, top + 15, 0xFF0000},
      {"below the kept aspect", 140, top + 36, 0xFFFFFF},
      {"left frame side", 200, top + 20, 0x000000},
      {"top frame side", 220, top, 0x000000},
      {"no right side", 240, top + 20, 0xFFFFFF},
      {"no bottom side", 220, top + 40, 0xFFFFFF},
      {"inside the frame", 220, top + 20, 0xFFFFFF},
      {"green line", 280, top + 20, 0x008000},
      {"jpeg picture", 340, top + 15, 0x0000FE},
      {"below the jpeg's kept aspect", 340, top + 36, 0xFFFFFF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page.At(c.X, c.Y), c.Rgb) << c.What << std::hex << " got " << page.At(c.X, c.Y);
  }
}

TEST(ReportTest, LoadingFails) {
  TemporaryFolder folder;
  Report report;
  EXPECT_FALSE(report.LoadFromFile((folder.Path() / "missing.fr3").string()));
  const struct {
    std::string Content, Cause;
  } cases[] = {
      {"<TfrxReport><TfrxReportPage", ": Error parsing"},
      {"<Report/>", ": not a report template"},
      {"<TfrxReport/>", ": the template has no report page"},
  };
  for (const auto& c : cases) {
    const auto path = (folder.Path() / "broken.fr3").string();
    WriteBytes(path, c.Content);
    try {
      report.LoadFromFile(path);
      ADD_FAILURE() << c.Content;
    } catch (const ReportError& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with(path + c.Cause)) << error.what();
    }
  }
  EXPECT_THROW(report.LoadFromFile(folder.Path().string()), ReportError);  // a folder
  EXPECT_THROW(report.PrepareReport(), ReportError);                       // nothing loaded
}

TEST(ReportTest, QueriesNeedASessionAndExportNeedsAWritablePlace) {
  TemporaryFolder folder;
  WriteBytes(folder.Path() / "q.fr3",
             Fr3("", "", "<TfrxADOQuery Name=\"Q\" UserName=\"Kunden\" SQL.Text=\"SELECT 1\"/>"));
  Report withQuery;
  ASSERT_TRUE(withQuery.LoadFromFile((folder.Path() / "q.fr3").string()));
  EXPECT_THROW(withQuery.PrepareReport(), ReportError);

  WriteBytes(folder.Path() / "plain.fr3", Fr3("", ""));
  Report plain;
  ASSERT_TRUE(plain.LoadFromFile((folder.Path() / "plain.fr3").string()));
  EXPECT_FALSE(plain.ExportToPdf((folder.Path() / "no-folder" / "x.pdf").string(), {}));
  EXPECT_EQ(plain.PageCount(), 1);  // exporting prepared it
}

}  // namespace

namespace {

// Bytes that are no UTF-8, in the template (a Latin-1 memo) and in the data (a Windows
// text blob): read as the 8-bit code page, never a document without its text.
TEST(ReportTest, TextThatIsNoUtf8PrintsAsTheEightBitCodePage) {
  TemporaryFolder folder;
  platform::report::DataTable notes{"Q",
                                    "Notizen",
                                    {"Notiz"},
                                    {{"Gespr\xE4"
                                      "ch mit Fr. M\xFCller"}}};
  Report report(std::make_unique<platform::report::MemorySource>(
                    std::vector<platform::report::DataTable>{notes}),
                folder.Path().string());
  const auto pdf = ExportTemplate(
      report, folder.Path(),
      Fr3("",
          "<TfrxMasterData Name=\"M\" Height=\"40\" DataSet=\"Q\">"
          "<TfrxMemoView Name=\"Kopf\" Width=\"300\" Height=\"20\" Text=\"Gr\xF6\xDF"
          "e: XL\"/>"
          "<TfrxMemoView Name=\"Notiz\" Top=\"20\" Width=\"300\" Height=\"20\" "
          "Text=\"[Notizen.&#34;Notiz&#34;]\"/></TfrxMasterData>",
          "<TfrxADOQuery Name=\"Q\" UserName=\"Notizen\" SQL.Text=\"SELECT Notiz\"/>"));
  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find("Größe: XL"), std::string::npos) << text;
  EXPECT_NE(text.find("Gespräch mit Fr. Müller"), std::string::npos) << text;
}

// The output's name may be a link that someone put there: the link goes, and the file it
// pointed to stays as it was.
TEST(ReportTest, TheOutputReplacesALinkOfItsNameAndIsTheOwnersAlone) {
  TemporaryFolder folder;
  WriteBytes(folder.Path() / "fremd.txt", "fremd");
  std::filesystem::create_symlink(folder.Path() / "fremd.txt", folder.Path() / "report.pdf");
  Report report;
  const auto pdf = ExportTemplate(report, folder.Path(), Fr3("", ""));
  EXPECT_FALSE(std::filesystem::is_symlink(pdf));
  EXPECT_TRUE(ReadBytes(pdf).starts_with("%PDF-"));
  EXPECT_EQ(testing_support::PermissionsOf(pdf), 0600u);
  EXPECT_EQ(ReadBytes(folder.Path() / "fremd.txt"), "fremd");
}

// Lines of "pdfimages -list" below its two header lines: one per picture drawn.
std::size_t PicturesIn(const std::filesystem::path& pdf) {
  const std::string list = RunAndCapture("pdfimages -list " + ShellQuoted(pdf.string()));
  std::size_t lines = 0;
  for (char c : list) lines += c == '\n';
  return lines - 2;
}

// A picture file elsewhere than in the document folder, or one that is no regular file,
// is left out; the rest of the document prints.
TEST(ReportTest, PictureFilesOutsideTheDocumentFolderAreLeftOut) {
  TemporaryFolder folder;
  const auto docs = folder.Path() / "pubDocs";
  const std::string png = report_test::ImageFileOf(kPngPropData, 9);
  WriteBytes(docs / "logo.png", png);
  WriteBytes(folder.Path() / "geheim.png", png);
  std::filesystem::create_symlink(folder.Path() / "geheim.png", docs / "verweis.png");
  const struct {
    std::string Link;
    std::size_t Pictures;
  } cases[] = {{"logo.png", 1},
               {"../geheim.png", 0},
               {(folder.Path() / "geheim.png").string(), 0},
               {"verweis.png", 0},
               {"/dev/zero", 0}};
  for (const auto& c : cases) {
    Report report(platform::report::SessionFactory(), docs.string());
    const auto pdf = ExportTemplate(
        report, docs,
        Fr3("",
            "<TfrxReportTitle Name=\"T\" Height=\"60\"><TfrxMemoView Name=\"M\" "
            "Width=\"100\" Height=\"20\" Text=\"Briefkopf\"/><TfrxPictureView Name=\"Logo\" "
            "Top=\"20\" Width=\"40\" Height=\"30\" FileLink=\"" +
                c.Link + "\"/></TfrxReportTitle>"));
    EXPECT_EQ(PicturesIn(pdf), c.Pictures) << c.Link;
    EXPECT_NE(PdfText(pdf).find("Briefkopf"), std::string::npos) << c.Link;
  }
}

}  // namespace
