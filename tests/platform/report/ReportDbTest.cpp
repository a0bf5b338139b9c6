// A template's query run on the caller's session against a real MariaDB server: one
// master-data band per row, the template's own connection properties ignored, and a
// failing statement reported by the database layer.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "ReportFiles.h"
#include "platform/db/Db.h"
#include "platform/report/Report.h"
#include "support/TestDatabase.h"

using platform::db::Session;
using platform::report::Report;
using platform::report::ReportError;
using report_test::ExportTemplate;
using report_test::Fr3;
using report_test::ImageFileOf;
using report_test::kJpegPropData;
using report_test::kPngPropData;
using report_test::Pdfinfo;
using report_test::PdfText;
using testing_support::ConnectToTestServer;
using testing_support::RunCommand;
using testing_support::ShellQuoted;
using testing_support::TemporaryFolder;
using testing_support::TestDatabase;

namespace {

// A connection component pointing elsewhere, as templates carry them from the designer.
std::string DataPage(const std::string& statement) {
  return "<TfrxADODatabase Name=\"ADODatabase1\" ConnectionString=\"Server=elsewhere;"
         "User=root\" LoginPrompt=\"False\"/>"
         "<TfrxADOQuery Name=\"ADOQuery1\" UserName=\"Kunden\" Database=\"ADODatabase1\" "
         "SQL.Text=\"" +
         statement + "\"/>";
}

const std::string kBands =
    "<TfrxMasterData Name=\"M\" Top=\"20\" Height=\"40\" DataSet=\"ADOQuery1\" "
    "DataSetName=\"Kunden\">"
    "<TfrxMemoView Name=\"Row\" Left=\"0\" Top=\"0\" Width=\"600\" Height=\"20\" "
    "Text=\"Kunde [Kunden.&#34;Nr&#34;]: [Kunden.&#34;Name&#34;] ([Kunden.&#34;Seit&#34;])\"/>"
    "</TfrxMasterData>"
    "<TfrxPageFooter Name=\"F\" Top=\"200\" Height=\"20\">"
    "<TfrxMemoView Name=\"PageNo\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" "
    "Text=\"Seite [Page#] von [TotalPages#]\"/></TfrxPageFooter>";

// A business document as the ERP's templates make them: a title with a linked logo, an
// embedded JPEG, a memo that wraps and one with HTML tags; column heads on every page; one
// band per customer of the template's query; page numbers and a closing summary.
std::string CustomerList() {
  const auto memo = [&](const std::string& name, int left, int top, int width, int height,
                        const std::string& text, const std::string& more = "") {
    const std::string fontHeight =
        more.find("Font.Height") == std::string::npos ? "Font.Height=\"-13\" " : "";
    return "<TfrxMemoView Name=\"" + name + "\" Left=\"" + std::to_string(left) + "\" Top=\"" +
           std::to_string(top) + "\" Width=\"" + std::to_string(width) + "\" Height=\"" +
           std::to_string(height) + "\" Font.Name=\"DejaVu Sans\" " + fontHeight + more +
           " Text=\"" + text + "\"/>";
  };
  return Fr3(
      "PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"15\" RightMargin=\"15\" "
      "TopMargin=\"15\" BottomMargin=\"15\"",
      "<TfrxReportTitle Name=\"Title\" Top=\"0\" Height=\"170\">" +
          memo("Heading", 0, 0, 480, 30, "Kundenliste – Größe &amp; Übersicht",
               "Font.Style=\"1\" Font.Height=\"-22\"") +
          "<TfrxPictureView Name=\"Logo\" Left=\"560\" Top=\"0\" Width=\"120\" Height=\"90\" "
          "FileLink=\"logo.png\"/>"
          "<TfrxPictureView Name=\"Stamp\" Left=\"480\" Top=\"0\" Width=\"64\" Height=\"48\" "
          "Picture.PropData=\"" +
          kJpegPropData + "\"/>" +
          memo("Intro", 0, 40, 420, 80,
               "Diese Liste führt alle Kunden mit Nummer, Namen und dem Tag, seit dem sie bei "
               "uns kaufen. Änderungen bitte an die Buchhaltung; Rückfragen beantwortet Jörg "
               "Müller.",
               "Frame.Typ=\"15\" Color=\"15790320\"") +
          memo("Marks", 0, 130, 600, 24,
               "&lt;b&gt;fett&lt;/b&gt;, &lt;i&gt;kursiv&lt;/i&gt; und &lt;font "
               "color=&quot;#C00000&quot;&gt;rot&lt;/font&gt;",
               "AllowHTMLTags=\"True\"") +
          "</TfrxReportTitle>"
          "<TfrxPageHeader Name=\"Head\" Top=\"180\" Height=\"26\">" +
          memo("HeadNr", 0, 0, 80, 24, "Nr.", "Font.Style=\"1\" Color=\"14737632\"") +
          memo("HeadName", 80, 0, 400, 24, "Name", "Font.Style=\"1\" Color=\"14737632\"") +
          memo("HeadSeit", 480, 0, 200, 24, "Kunde seit",
               "Font.Style=\"1\" Color=\"14737632\" HAlign=\"haRight\"") +
          "</TfrxPageHeader>"
          "<TfrxMasterData Name=\"Rows\" Top=\"220\" Height=\"24\" DataSet=\"ADOQuery1\" "
          "DataSetName=\"Kunden\">" +
          memo("Nr", 0, 0, 80, 24, "[Kunden.&#34;Nr&#34;]", "HAlign=\"haRight\"") +
          memo("Name", 80, 0, 400, 24, "[Kunden.&#34;Name&#34;]") +
          memo("Seit", 480, 0, 200, 24, "[Kunden.&#34;Seit&#34;]", "HAlign=\"haRight\"") +
          "<TfrxLineView Name=\"Rule\" Left=\"0\" Top=\"23\" Width=\"680\" Height=\"0\" "
          "Frame.Color=\"12632256\"/>"
          "</TfrxMasterData>"
          "<TfrxPageFooter Name=\"Foot\" Top=\"400\" Height=\"30\">"
          "<TfrxLineView Name=\"FootRule\" Left=\"0\" Top=\"2\" Width=\"680\" Height=\"0\"/>" +
          memo("PageNo", 380, 6, 300, 20, "Seite [Page#] von [TotalPages#]", "HAlign=\"haRight\"") +
          "</TfrxPageFooter>"
          "<TfrxReportSummary Name=\"End\" Top=\"300\" Height=\"30\">" +
          memo("Closing", 0, 6, 680, 20, "Ende der Liste", "Font.Style=\"2\"") +
          "</TfrxReportSummary>",
      DataPage("SELECT k.* FROM Kunden k, seq_1_to_15 n ORDER BY n.seq, k.Nr"));
}

// Pixels of a PNG file through cairo; empty when it cannot be read.
struct Image {
  int Width = 0, Height = 0;
  std::vector<std::uint32_t> Pixels;
};

Image ReadPng(const std::filesystem::path& path) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  Image image;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(surface);
    image.Width = cairo_image_surface_get_width(surface);
    image.Height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < image.Height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
      image.Pixels.insert(image.Pixels.end(), row, row + image.Width);
    }
  }
  cairo_surface_destroy(surface);
  return image;
}

// Pixels whose colour differs by more than a glyph's edge does between two renderings.
std::size_t DifferingPixels(const Image& a, const Image& b) {
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.Pixels.size(); ++i) {
    for (int shift : {0, 8, 16}) {
      const int one = static_cast<int>((a.Pixels[i] >> shift) & 0xFF);
      const int other = static_cast<int>((b.Pixels[i] >> shift) & 0xFF);
      if (std::abs(one - other) > 64) {
        ++differing;
        break;
      }
    }
  }
  return differing;
}

class ReportDbTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    database = std::make_unique<TestDatabase>(std::vector<std::string>{
        "CREATE TABLE Kunden (Nr INT PRIMARY KEY, Name VARCHAR(40), Seit DATE)",
        "INSERT INTO Kunden VALUES (1, 'Bäckerei Groß', '2023-02-01'), "
        "(2, 'Müller KG', NULL), (3, 'Öko-Hof Weiß', '2020-12-31')"});
  }
  static void TearDownTestSuite() { database.reset(); }

  static Report ClientReport() {
    return Report([] {
      auto session = std::make_unique<Session>();
      ConnectToTestServer(*session, database->Name());
      return session;
    });
  }

  static std::unique_ptr<TestDatabase> database;
};

std::unique_ptr<TestDatabase> ReportDbTest::database;

TEST_F(ReportDbTest, OneBandPerRowInTheQuerysOrder) {
  TemporaryFolder folder;
  Report report = ClientReport();
  const auto pdf = ExportTemplate(
      report, folder.Path(), Fr3("", kBands, DataPage("SELECT * FROM Kunden ORDER BY Nr DESC")));
  EXPECT_EQ(report.PageCount(), 1);
  const std::string text = PdfText(pdf);
  const std::size_t third = text.find("Kunde 3: Öko-Hof Weiß (31.12.2020)");
  const std::size_t second = text.find("Kunde 2: Müller KG ()");
  const std::size_t first = text.find("Kunde 1: Bäckerei Groß (01.02.2023)");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_LT(third, second);
  EXPECT_LT(second, first);
  EXPECT_NE(text.find("Seite 1 von 1"), std::string::npos) << text;
}

TEST_F(ReportDbTest, RowsBeyondThePageStartAnotherPage) {
  TemporaryFolder folder;
  Report report = ClientReport();
  // Ten copies of the three rows, 40 px each: 25 fit on an A4 page above the footer.
  const auto pdf = ExportTemplate(
      report, folder.Path(),
      Fr3("", kBands,
          DataPage("SELECT k.* FROM Kunden k, (SELECT seq FROM seq_1_to_10) n ORDER BY n.seq, "
                   "k.Nr")));
  EXPECT_EQ(report.PageCount(), 2);
  EXPECT_NE(Pdfinfo(pdf).find("Pages:           2\n"), std::string::npos);
  const std::string text = PdfText(pdf);
  for (const char* pageNumber : {"Seite 1 von 2", "Seite 2 von 2"}) {
    EXPECT_NE(text.find(pageNumber), std::string::npos) << text;
  }
}

TEST_F(ReportDbTest, AFailingStatementRaisesTheServersErrorWithTheTemplate) {
  TemporaryFolder folder;
  testing_support::WriteBytes(folder.Path() / "r.fr3",
                              Fr3("", kBands, DataPage("SELECT * FROM Lieferanten")));
  Report report = ClientReport();
  ASSERT_TRUE(report.LoadFromFile((folder.Path() / "r.fr3").string()));
  try {
    report.PrepareReport();
    ADD_FAILURE() << "no error";
  } catch (const ReportError& error) {
    // The template and the server's message; the server may fold the table name to lower case.
    const std::string message = error.what();
    EXPECT_EQ(message.rfind((folder.Path() / "r.fr3").string() + ": ", 0), 0u) << message;
    EXPECT_NE(platform::text::LowerCase(message).find("lieferanten"), std::string::npos) << message;
  }
}

// The reference image is kept with the tests; KESTRIX_WRITE_REFERENCE_IMAGES=1 writes it
// afresh after an intended change of the layout (look at it before committing it).
TEST_F(ReportDbTest, ABusinessDocumentLooksLikeItsReferenceImage) {
  TemporaryFolder folder;
  testing_support::WriteBytes(folder.Path() / "logo.png", ImageFileOf(kPngPropData, 9));
  Report report = ClientReport();
  const auto pdf = ExportTemplate(report, folder.Path(), CustomerList());

  EXPECT_EQ(report.PageCount(), 2);
  const std::string text = PdfText(pdf);
  for (const char* expected : {"Kundenliste – Größe & Übersicht", "Jörg", "fett, kursiv und rot",
                               "Kunde seit", "Bäckerei Groß", "Öko-Hof Weiß", "31.12.2020",
                               "Seite 1 von 2", "Seite 2 von 2", "Ende der Liste"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
  }
  std::size_t rows = 0;
  for (std::size_t at = 0; (at = text.find("Müller KG", at)) != std::string::npos; ++at) ++rows;
  EXPECT_EQ(rows, 15u);

  ASSERT_EQ(RunCommand("pdftoppm -png -r 48 -f 1 -l 1 -singlefile " + ShellQuoted(pdf.string()) +
                       " " + ShellQuoted((folder.Path() / "page1").string()))
                .Status,
            0);
  const std::filesystem::path reference = std::filesystem::path(KESTRIX_SOURCE_DIR) / "tests" /
                                          "platform" / "report" / "reference" /
                                          "customer-list-page1.png";
  if (std::getenv("KESTRIX_WRITE_REFERENCE_IMAGES")) {
    std::filesystem::copy_file(folder.Path() / "page1.png", reference,
                               std::filesystem::copy_options::overwrite_existing);
  }
  const Image rendered = ReadPng(folder.Path() / "page1.png");
  const Image expected = ReadPng(reference);
  ASSERT_FALSE(expected.Pixels.empty()) << reference;
  ASSERT_EQ(rendered.Width, expected.Width);
  ASSERT_EQ(rendered.Height, expected.Height);
  // Font versions may move a glyph's edge; a moved band, a lost picture or a wrong colour
  // changes thousands of pixels.
  if (DifferingPixels(rendered, expected) > rendered.Pixels.size() / 500) {
    const auto kept = std::filesystem::current_path() / "customer-list-page1.rendered.png";
    std::filesystem::copy_file(folder.Path() / "page1.png", kept,
                               std::filesystem::copy_options::overwrite_existing);
    ADD_FAILURE() << "page 1 differs from " << reference << ": see " << kept;
  }
}

}  // namespace
