// The PDF export routes of the real binary: report templates in the client's "pubDocs"
// folder, prepared with their own queries on the client's database, answered as a PDF
// file or as Base64 text, and read back by poppler's tools.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "integration/support/ProcessMemory.h"
#include "integration/support/RunningService.h"
#include "platform/report/ReportFiles.h"
#include "support/TestDatabase.h"

using namespace testing_support;
using report_test::Fr3;
using report_test::Pdfinfo;
using report_test::PdfText;
namespace fs = std::filesystem;

namespace {

// Builds a customer list template around the given title, which is spliced into an XML attribute
// as it stands and so must not hold a double quote. The master band prints "Firma in Ort" for each
// row of query Q, ordered by Firma. The first database therefore gives "Bäckerei Groß in Köln"
// before "Müller KG in Bonn", and the page footer prints page and page count. The &#34; entities
// are XML-escaped double quotes around each field name.
std::string CustomerReport(const std::string& title) {
  return Fr3("",
             "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"30\"><TfrxMemoView Name=\"Title\" "
             "Left=\"0\" Top=\"0\" Width=\"600\" Height=\"24\" Text=\"" +
                 title +
                 "\"/></TfrxReportTitle>"
                 "<TfrxMasterData Name=\"M\" Top=\"40\" Height=\"20\" DataSet=\"Q\" "
                 "DataSetName=\"Kunden\"><TfrxMemoView Name=\"Row\" Left=\"0\" Top=\"0\" "
                 "Width=\"600\" Height=\"20\" Text=\"[Kunden.&#34;Firma&#34;] in "
                 "[Kunden.&#34;Ort&#34;]\"/></TfrxMasterData>"
                 "<TfrxPageFooter Name=\"F\" Top=\"200\" Height=\"20\"><TfrxMemoView "
                 "Name=\"P\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" Text=\"Seite "
                 "[Page#] von [TotalPages#]\"/></TfrxPageFooter>",
             "<TfrxADOQuery Name=\"Q\" UserName=\"Kunden\" SQL.Text=\"SELECT Firma, Ort FROM "
             "Kunden ORDER BY Firma\"/>");
}

// Companies grouped by their town, each with its order lines (a detail query with a
// parameter bound to the master's key), totals per company, town and report.
std::string OrdersReport() {
  // Every memo sits at 0,0 with the same width and height, so only its band places it; "more"
  // carries extra attributes such as the display format, placed before Text.
  const auto memo = [](const std::string& name, const std::string& text,
                       const std::string& more = "") {
    return "<TfrxMemoView Name=\"" + name + "\" Left=\"0\" Top=\"0\" Width=\"600\" Height=\"18\" " +
           more + " Text=\"" + text + "\"/>";
  };
  // Each band has a height of 20 and its own top, 30 units below the one before; "attributes"
  // holds what ties the band to data, such as DataSet or the group's Condition.
  const auto band = [](const std::string& kind, const std::string& name, int top,
                       const std::string& attributes, const std::string& objects) {
    return "<" + kind + " Name=\"" + name + "\" Top=\"" + std::to_string(top) +
           "\" Height=\"20\" " + attributes + ">" + objects + "</" + kind + ">";
  };
  // The line amount Menge times Preis, with its field references in escaped angle brackets. Worked
  // figures from the first database: Mehl 10 x 1.25 = 12.50, Zucker 4 x 0.99 = 3.96, so 16.46 for
  // the first company; Schrauben 1000 x 0.02 = 20.00; 36.46 in all.
  const std::string amount = "&#60;Posten.&#34;Menge&#34;&#62; * &#60;Posten.&#34;Preis&#34;&#62;";
  // Two decimals for each total; the expected text shows them with a decimal comma, as in "20,00".
  const std::string money = "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2n\"";
  // Q1 orders by Ort, then Nr, so the group band prints Bonn before Köln. Q2's parameter Nr takes
  // the master row's Nr, so each company gets only its own lines. SUM(..., D) adds over the detail
  // band D, and COUNT(M) counts the master rows printed.
  return Fr3(
      "",
      band("TfrxReportTitle", "T", 0, "", memo("Titel", "Umsätze je Ort")) +
          band("TfrxHeader", "H", 40, "", memo("Kopf", "Firma / Artikel")) +
          band("TfrxGroupHeader", "G", 70, "Condition=\"Firmen.&#34;Ort&#34;\"",
               memo("Ort", "Ort: [Firmen.&#34;Ort&#34;]")) +
          band("TfrxMasterData", "M", 100, "DataSet=\"Firmen\"",
               memo("Firma", "[Firmen.&#34;Nr&#34;] [&#60;Firmen.&#34;Firma&#34;&#62;]")) +
          band("TfrxDetailData", "D", 130, "DataSet=\"Posten\"",
               memo("Posten",
                    "[Posten.&#34;Artikel&#34;] [Posten.&#34;Menge&#34;] x "
                    "[FormatFloat('0.00', &#60;Posten.&#34;Preis&#34;&#62;)] am "
                    "[FormatDateTime('dd.mm.yy', &#60;Posten.&#34;Datum&#34;&#62;)]")) +
          band("TfrxFooter", "DF", 160, "",
               memo("SummeFirma", "Summe [Firmen.&#34;Firma&#34;]: [SUM(" + amount + ")]", money)) +
          band("TfrxGroupFooter", "GF", 190, "",
               memo("SummeOrt", "Summe [Firmen.&#34;Ort&#34;]: [SUM(" + amount + ", D)]", money)) +
          band("TfrxFooter", "F", 220, "",
               memo("Gesamt", "Gesamt: [SUM(" + amount + ", D)]", money) +
                   "<TfrxMemoView Name=\"Anzahl\" Left=\"300\" Top=\"0\" Width=\"200\" "
                   "Height=\"18\" Text=\"([COUNT(M)] Firmen)\"/>") +
          band("TfrxPageFooter", "PF", 300, "", memo("Seite", "Seite [Page#] von [TotalPages#]")),
      "<TfrxADOQuery Name=\"Q1\" UserName=\"Firmen\" SQL.Text=\"SELECT Nr, Firma, Ort FROM "
      "Firmen ORDER BY Ort, Nr\"/>"
      "<TfrxADOQuery Name=\"Q2\" UserName=\"Posten\" SQL.Text=\"SELECT Artikel, Menge, Preis, "
      "Datum FROM Posten WHERE FirmaNr = :Nr ORDER BY Id\"><Parameters><item Name=\"Nr\" "
      "DataType=\"ftInteger\" Expression=\"&#60;Firmen.&#34;Nr&#34;&#62;\"/></Parameters>"
      "</TfrxADOQuery>");
}
// Articles with their EAN and a picture in a blob: a red PNG of 4 x 3 pixels, and a blue
// BMP of 2 x 2.
const std::string kArticles =
    "CREATE TABLE Artikel (Nr INT PRIMARY KEY, Ean VARCHAR(13), Bild LONGBLOB)";
// The first row's picture is kPngPropData without its first 20 characters, placed in a hex
// literal. The second row's picture is spelled out in hex.
const std::string kArticleRows =
    "INSERT INTO Artikel VALUES (1, '4006381333931', X'" + report_test::kPngPropData.substr(20) +
    "'), (2, '5901234123457', X'"
    "424D460000000000000036000000280000000200000002000000010018000000000010000000130B0000"
    "130B00000000000000000000FF0000FF00000000FF0000FF00000000')";

// One running service and two databases are shared by every test of the suite: client "C" on the
// first database and client "D" on the second, each with its own data folder. Later tests add
// templates to C's "pubDocs" and find them there, so the service reads templates per request.
class PdfExportTest : public ::testing::Test {
 protected:
  // The service object has to exist before DataDir is called, as its folder lies under the
  // service's folder. The templates are written before Start, and Start gets both clients' keys
  // joined, each naming its data folder.
  static void SetUpTestSuite() {
    const std::string customers =
        "CREATE TABLE Kunden (RecId INT AUTO_INCREMENT PRIMARY KEY, Firma VARCHAR(60), "
        "Ort VARCHAR(40))";
    // A note as the ERP's Windows clients store them: Windows-1252 bytes in a blob.
    first = std::make_unique<TestDatabase>(
        WithEmployeeAnna({customers,
                          "INSERT INTO Kunden (Firma, Ort) VALUES ('Bäckerei Groß', 'Köln'), "
                          "('Müller KG', 'Bonn')",
                          "CREATE TABLE Notizen (Notiz LONGBLOB)", kArticles, kArticleRows,
                          "INSERT INTO Notizen VALUES "
                          "(X'4765737072E46368206D69742046722E204DFC6C6C6572')",
                          "CREATE TABLE Firmen (Nr INT PRIMARY KEY, Firma VARCHAR(60), "
                          "Ort VARCHAR(40))",
                          "INSERT INTO Firmen VALUES (1, 'Bäckerei Groß', 'Köln'), "
                          "(2, 'Café Süß', 'Köln'), (3, 'Müller KG', 'Bonn')",
                          "CREATE TABLE Posten (Id INT AUTO_INCREMENT PRIMARY KEY, FirmaNr INT, "
                          "Artikel VARCHAR(40), Menge INT, Preis DECIMAL(10,2), Datum DATE)",
                          "INSERT INTO Posten (FirmaNr, Artikel, Menge, Preis, Datum) VALUES "
                          "(1, 'Mehl', 10, 1.25, '2024-03-01'), "
                          "(1, 'Zucker', 4, 0.99, '2024-03-02'), "
                          "(3, 'Schrauben', 1000, 0.02, '2024-02-29')"}));
    // The second client has just one customer, so any of the first client's rows in D's output
    // would show up.
    second = std::make_unique<TestDatabase>(WithEmployeeAnna(
        {customers, "INSERT INTO Kunden (Firma, Ort) VALUES ('Zweiter Mandant AG', 'Essen')"}));
    // Templates from here on are written only after this line, since DataDir needs the service's
    // folder.
    service = std::make_unique<RunningService>();
    WriteBytes(DataDir("C") / "pubDocs" / "kunden.fr3", CustomerReport("Kundenliste Ä"));
    WriteBytes(DataDir("C") / "pubDocs" / "Vorlagen" / "liste.fr3", CustomerReport("Unterordner"));
    WriteBytes(DataDir("D") / "pubDocs" / "kunden.fr3", CustomerReport("Kundenliste D"));
    // A template beside "pubDocs" rather than inside it; the path tests and the inheritance test
    // must never print its title "Ausserhalb".
    WriteBytes(DataDir("C") / "geheim.fr3", CustomerReport("Ausserhalb"));
    WriteBytes(DataDir("C") / "pubDocs" / "umsaetze.fr3", OrdersReport());
    // ASSERT in a static set-up ends only this function; a failed start then shows up in every
    // test that follows.
    ASSERT_TRUE(service->Start(first->ClientKey("C", DataDir("C").string()) +
                               second->ClientKey("D", DataDir("D").string())));
  }
  // The service goes first, so it is stopped before the databases it is connected to are dropped.
  static void TearDownTestSuite() {
    service.reset();
    second.reset();
    first.reset();
  }

  // The data folder of a client is "data-<client>" inside the service's folder.
  static fs::path DataDir(const std::string& client) {
    return service->Folder() / ("data-" + client);
  }
  static RawAnswer Get(const std::string& route, const std::string& parameters,
                       const std::string& client = "C") {
    // A raw GET with client, user and password in the query; "parameters" is appended as it stands
    // and so must begin with "&". SplitAnswer separates head and body.
    return SplitAnswer(service->Raw("GET", route + "?m=" + client + "&u=anna&p=geheim" + parameters,
                                    "Host: localhost\r\n"));
  }
  // The answer's PDF written to a file for poppler's tools.
  static fs::path Saved(const std::string& bytes, const std::string& name) {
    // Files go into the service's folder under the given name; a later call with the same name
    // overwrites the earlier file.
    const fs::path path = service->Folder() / name;
    WriteBytes(path, bytes);
    return path;
  }

  // Shared by all tests of the suite and set in SetUpTestSuite; TearDownTestSuite releases them.
  inline static std::unique_ptr<TestDatabase> first, second;
  inline static std::unique_ptr<RunningService> service;
};

TEST_F(PdfExportTest, PdfRouteAnswersTheDocument) {
  // A callback name is passed too; the PDF route still answers with the PDF's bytes and not with a
  // callback.
  const RawAnswer answer = Get("/getprocesspdf", "&docname=kunden.fr3&callback=cb");
  EXPECT_TRUE(answer.HasLine("Content-Type: application/pdf")) << answer.Head;
  ASSERT_EQ(answer.Body.substr(0, 5), "%PDF-");
  const fs::path pdf = Saved(answer.Body, "answer.pdf");
  // pdfinfo pads its labels with blanks to one column, hence the runs of blanks in the searched
  // text.
  const std::string info = Pdfinfo(pdf);
  EXPECT_NE(info.find("Author:          Zelmware GmbH"), std::string::npos) << info;
  EXPECT_NE(info.find("Subject:         Zelmware Dokument"), std::string::npos) << info;
  const std::string text = PdfText(pdf);
  for (const char* expected :
       {"Kundenliste Ä", "Bäckerei Groß in Köln", "Müller KG in Bonn", "Seite 1 von 1"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  // The same document stays in the program's folder, for the service user alone.
  const fs::path output = fs::path(KESTRIX_SERVER_BINARY).parent_path() / "export.pdf";
  // The export is written to a fixed name next to the server binary, and its bytes equal the
  // answer's.
  EXPECT_EQ(ReadBytes(output), answer.Body);
  EXPECT_EQ(PermissionsOf(output), 0600u);
}

TEST_F(PdfExportTest, MasterDetailReportWithGroupsAndTotals) {
  const RawAnswer answer = Get("/getprocesspdf", "&docname=umsaetze.fr3");
  ASSERT_EQ(answer.Body.substr(0, 5), "%PDF-") << answer.Head << answer.Body;
  const std::string text = PdfText(Saved(answer.Body, "umsaetze.pdf"));
  // Each expected text is searched for from the end of the one before, so both presence and order
  // are checked: the Bonn group comes first as Q1 orders by Ort, and the totals follow their
  // lines.
  std::size_t at = 0;
  for (const char* expected :
       {"Umsätze je Ort", "Firma / Artikel", "Ort: Bonn", "3 Müller KG",
        "Schrauben 1000 x 0,02 am 29.02.24", "Summe Müller KG: 20,00", "Summe Bonn: 20,00",
        "Ort: Köln", "1 Bäckerei Groß", "Mehl 10 x 1,25 am 01.03.24", "Zucker 4 x 0,99 am 02.03.24",
        "Summe Bäckerei Groß: 16,46", "Summe Köln: 16,46", "Gesamt: 36,46", "(2 Firmen)",
        "Seite 1 von 1"}) {
    const std::size_t found = text.find(expected, at);
    ASSERT_NE(found, std::string::npos) << expected << " after offset " << at << "\n" << text;
    at = found + std::string_view(expected).size();
  }
  // No "[" left in the text means every bracketed expression of the template was evaluated.
  EXPECT_EQ(text.find("["), std::string::npos) << text;
  // A customer without order lines is left out, as the master band does not say otherwise.
  EXPECT_EQ(text.find("Café Süß"), std::string::npos) << text;
}

TEST_F(PdfExportTest, Base64RouteAnswersTheSameDocumentAsText) {
  // A template in a subfolder of "pubDocs", named with a forward slash.
  const RawAnswer answer = Get("/getprocessbase64", "&docname=Vorlagen/liste.fr3");
  EXPECT_TRUE(answer.HasLine("Content-Type: text/plain; charset=utf-8")) << answer.Head;
  // The Base64 text comes on one line without any line breaks, so the base64 tool reads it whole.
  EXPECT_EQ(answer.Body.find_first_of("\r\n"), std::string::npos);
  const fs::path encoded = Saved(answer.Body, "answer.b64");
  RunAndCapture("base64 -d " + ShellQuoted(encoded.string()) + " > " +
                ShellQuoted((service->Folder() / "decoded.pdf").string()));
  EXPECT_NE(Pdfinfo(service->Folder() / "decoded.pdf").find("Subject:         Zelmware Dokument"),
            std::string::npos);
  EXPECT_NE(PdfText(service->Folder() / "decoded.pdf").find("Unterordner"), std::string::npos);
  // The Base64 route leaves its PDF in the service's "temp" folder, readable by the service user
  // alone.
  EXPECT_EQ(PermissionsOf(service->Folder() / "temp" / "qzxexport.pdf"), 0600u);
}

TEST_F(PdfExportTest, MissingOrOutsideTemplatesGetTheEmptyAnswer) {
  // A missing or empty docname, a file that is not there, paths that climb out of "pubDocs" (also
  // with an encoded backslash), and a folder rather than a file.
  for (const char* parameters :
       {"", "&docname=", "&docname=fehlt.fr3", "&docname=../geheim.fr3",
        "&docname=Vorlagen/../../geheim.fr3", "&docname=Vorlagen", "&docname=..%5Cgeheim.fr3"}) {
    for (const char* route : {"/getprocesspdf", "/getprocessbase64"}) {
      const RawAnswer answer = Get(route, parameters);
      // These are not errors: each answer is 200 with an empty body, on both routes.
      EXPECT_EQ(answer.Head.substr(0, 17), "HTTP/1.1 200 OK\r\n") << route << parameters;
      EXPECT_EQ(answer.Body, "") << route << parameters;
    }
  }
}

TEST_F(PdfExportTest, OverlappingExportsEachGetTheirOwnDocument) {
  // Six exports run at once, alternating between clients C and D, so each one overlaps exports of
  // the other client.
  std::vector<std::future<std::string>> texts;
  for (int i = 0; i < 6; ++i) {
    const std::string client = i % 2 == 0 ? "C" : "D";
    // client and i are captured by value, because the loop's copies end before the task does; each
    // task saves to its own file name so that saved PDFs do not clash.
    texts.push_back(std::async(std::launch::async, [client, i] {
      const RawAnswer answer = Get("/getprocesspdf", "&docname=kunden.fr3", client);
      return PdfText(Saved(answer.Body, "overlap-" + std::to_string(i) + ".pdf"));
    }));
  }
  for (int i = 0; i < 6; ++i) {
    const std::string text = texts[i].get();
    // Even requests went to C and odd ones to D; neither text may hold a row of the other client's
    // database.
    if (i % 2 == 0) {
      EXPECT_NE(text.find("Bäckerei Groß"), std::string::npos) << text;
      EXPECT_EQ(text.find("Zweiter Mandant"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find("Zweiter Mandant AG in Essen"), std::string::npos) << text;
      EXPECT_EQ(text.find("Bäckerei"), std::string::npos) << text;
    }
  }
}

TEST_F(PdfExportTest, TemplateThatCannotBeReadFailsWithItsName) {
  // The template is malformed XML: its tag is never closed.
  WriteBytes(DataDir("C") / "pubDocs" / "kaputt.fr3", "<TfrxReport><nicht geschlossen");
  const RawAnswer answer = Get("/getprocesspdf", "&docname=kaputt.fr3");
  // Only the status line's start is compared, so the reason phrase after "500 " is free.
  EXPECT_EQ(answer.Head.substr(0, 13), "HTTP/1.1 500 ") << answer.Head;
  EXPECT_NE(answer.Body.find("kaputt.fr3"), std::string::npos) << answer.Body;
}

// A template that its author saved with one Latin-1 byte, printing a Windows text blob
// of the client's database: both read as the 8-bit code page.
TEST_F(PdfExportTest, TextThatIsNoUtf8PrintsRatherThanAnEmptyAnswer) {
  // The literal is split after "\xDF" because a hex escape in C++ takes every hex digit that
  // follows, and "e" would otherwise become part of it. The memo prints the Notizen blob, inserted
  // in SetUpTestSuite as hex bytes; the test expects the note's text below.
  WriteBytes(DataDir("C") / "pubDocs" / "notiz.fr3",
             Fr3("",
                 "<TfrxMasterData Name=\"M\" Height=\"40\" DataSet=\"N\">"
                 "<TfrxMemoView Name=\"Kopf\" Width=\"300\" Height=\"20\" "
                 "Text=\"Gr\xF6\xDF"
                 "e der Notiz\"/><TfrxMemoView Name=\"Text\" Top=\"20\" "
                 "Width=\"300\" Height=\"20\" Text=\"[Notizen.&#34;Notiz&#34;]\"/>"
                 "</TfrxMasterData>",
                 "<TfrxADOQuery Name=\"N\" UserName=\"Notizen\" SQL.Text=\"SELECT Notiz FROM "
                 "Notizen\"/>"));
  const RawAnswer answer = Get("/getprocesspdf", "&docname=notiz.fr3");
  ASSERT_EQ(answer.Body.substr(0, 5), "%PDF-") << answer.Head << answer.Body.substr(0, 300);
  const std::string text = PdfText(Saved(answer.Body, "notiz.pdf"));
  EXPECT_NE(text.find("Größe der Notiz"), std::string::npos) << text;
  EXPECT_NE(text.find("Gespräch mit Fr. Müller"), std::string::npos) << text;
}

// Each article's row shows the picture of its blob field and its EAN as a barcode, which
// reads back as the number.
TEST_F(PdfExportTest, PicturesFromBlobFieldsAndBarcodesOfFieldValues) {
  // The first argument sets both page margins to 0, so the pictures' places on the page depend
  // only on the band. Each master row carries a picture bound to the Bild blob and an EAN-13
  // barcode bound to the Ean field.
  WriteBytes(DataDir("C") / "pubDocs" / "artikel.fr3",
             Fr3("LeftMargin=\"0\" TopMargin=\"0\"",
                 "<TfrxMasterData Name=\"M\" Height=\"120\" DataSet=\"A\" "
                 "DataSetName=\"Artikel\"><TfrxPictureView Name=\"Bild\" Width=\"80\" "
                 "Height=\"60\" DataSetName=\"Artikel\" DataField=\"Bild\"/>"
                 "<TfrxBarCodeView Name=\"Ean\" Left=\"150\" Width=\"250\" Height=\"80\" "
                 "BarType=\"bcCodeEAN13\" DataSetName=\"Artikel\" DataField=\"Ean\"/>"
                 "</TfrxMasterData>",
                 "<TfrxADOQuery Name=\"A\" UserName=\"Artikel\" SQL.Text=\"SELECT Nr, Ean, Bild "
                 "FROM Artikel ORDER BY Nr\"/>"));
  const RawAnswer answer = Get("/getprocesspdf", "&docname=artikel.fr3");
  ASSERT_EQ(answer.Body.substr(0, 5), "%PDF-") << answer.Head << answer.Body.substr(0, 300);
  const fs::path pdf = Saved(answer.Body, "artikel.pdf");
  // pdfimages lists each embedded image with its width, height and colour space; both pictures
  // must be embedded with their own sizes, 4 x 3 and 2 x 2.
  const std::string images = RunAndCapture("pdfimages -list " + ShellQuoted(pdf.string()));
  EXPECT_NE(images.find("     4     3  rgb"), std::string::npos) << images;
  EXPECT_NE(images.find("     2     2  rgb"), std::string::npos) << images;
  // The page is rasterised, and two sampled pixels must be the pictures' colours, red and blue.
  const report_test::Pixels page = report_test::Render(pdf);
  EXPECT_EQ(page.At(40, 20), 0xFF0000u);
  EXPECT_EQ(page.At(40, 150), 0x0000FFu);
  // A multiset, so the order in which the barcodes are found does not count.
  EXPECT_EQ(report_test::ReadBarcodes(pdf),
            (std::multiset<std::string>{"EAN-13:4006381333931", "EAN-13:5901234123457"}));
}

TEST_F(PdfExportTest, AnUnknownDatasetFailsNamingTheTemplate) {
  // The master band names a dataset that the template never defines.
  WriteBytes(DataDir("C") / "pubDocs" / "fehlt.fr3",
             Fr3("", "<TfrxMasterData Name=\"M\" Height=\"20\" DataSet=\"Lieferanten\"/>"));
  const RawAnswer answer = Get("/getprocesspdf", "&docname=fehlt.fr3");
  EXPECT_EQ(answer.Head.substr(0, 13), "HTTP/1.1 500 ") << answer.Head;
  // The message names the template by its path below the client's folder, followed by the cause.
  EXPECT_NE(answer.Body.find("pubDocs/fehlt.fr3: unknown dataset Lieferanten"), std::string::npos)
      << answer.Body;
}

// A report derived from the customer list in the folder above: landscape, and its data
// band taller with a field of its own; a second one derives from a parent outside pubDocs.
TEST_F(PdfExportTest, InheritedTemplatesPrintTheirParentWithTheirChanges) {
  // ParentReport uses a backslash and is resolved from the derived template's own folder
  // "Vorlagen", so it names pubDocs/kunden.fr3. Height "40,5" has a decimal comma. The derived
  // page turns to landscape A4, and the master band gains an "Ort" memo under its row.
  const std::string derived =
      "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>"
      "<inherited ParentReport=\"..\\kunden.fr3\"><inherited Name=\"Page1\" "
      "Orientation=\"poLandscape\" PaperWidth=\"297\" PaperHeight=\"210\"><inherited "
      "Name=\"M\" Height=\"40,5\"><TfrxMemoView Name=\"Ort\" Left=\"0\" Top=\"20\" "
      "Width=\"300\" Height=\"20\" Text=\"Ort: [Kunden.&#34;Ort&#34;]\"/></inherited>"
      "</inherited></inherited>";
  WriteBytes(DataDir("C") / "pubDocs" / "Vorlagen" / "abgeleitet.fr3", derived);
  const RawAnswer answer = Get("/getprocesspdf", "&docname=Vorlagen/abgeleitet.fr3");
  ASSERT_EQ(answer.Body.substr(0, 5), "%PDF-") << answer.Head << answer.Body;
  const fs::path pdf = Saved(answer.Body, "abgeleitet.pdf");
  const std::string text = PdfText(pdf);
  std::size_t at = 0;
  // Searched in order: each customer's row is followed by its own "Ort" line, since the new memo
  // lies in the same band.
  for (const char* expected : {"Kundenliste Ä", "Bäckerei Groß in Köln", "Ort: Köln",
                               "Müller KG in Bonn", "Ort: Bonn", "Seite 1 von 1"}) {
    const std::size_t found = text.find(expected, at);
    ASSERT_NE(found, std::string::npos) << expected << " after offset " << at << "\n" << text;
    at = found + std::string_view(expected).size();
  }
  // A4 in landscape is 297 x 210 mm, and at 72 points to the 25.4 mm that gives 841.89 x 595.28
  // points, which pdfinfo prints as the page size.
  EXPECT_NE(Pdfinfo(pdf).find("841.89 x 595.2"), std::string::npos) << Pdfinfo(pdf);

  WriteBytes(DataDir("C") / "pubDocs" / "draussen.fr3",
             "<inherited ParentReport=\"../geheim.fr3\"/>");
  const RawAnswer refused = Get("/getprocesspdf", "&docname=draussen.fr3");
  EXPECT_EQ(refused.Head.substr(0, 13), "HTTP/1.1 500 ") << refused.Head;
  EXPECT_NE(refused.Body.find("pubDocs/draussen.fr3: the parent template ../geheim.fr3 cannot "
                              "be read"),
            std::string::npos)
      << refused.Body;
  // The parent's title must not appear, so nothing of the refused file reaches the answer.
  EXPECT_EQ(refused.Body.find("Ausserhalb"), std::string::npos);
}

// Joins "times" copies of part; zero times gives an empty string. The reserve sets the final size
// up front.
std::string Repeated(const std::string& part, std::size_t times) {
  std::string whole;
  whole.reserve(part.size() * times);
  for (std::size_t i = 0; i < times; ++i) whole += part;
  return whole;
}

// Careless or hostile templates each end in 500 naming the template, in little time and
// memory, and the service goes on exporting. The figures go to the test's output (the
// README lists them).
TEST_F(PdfExportTest, HostileTemplatesFailNamingThemAndTheServiceExportsOn) {
  const std::string title = "<TfrxReportTitle Name=\"T\" Height=\"40\">";
  // A picture's data as hex text; the test expects the service to report its size as 30000 x 30000
  // pixels, as given in the first case's cause.
  const std::string hugeJpeg =
      "0A544A504547496D616765FFD8FFE000104A46494600010100000100010000FFC0000B0875307530010111"
      "00FFD9";
  // Each case holds a file name in "pubDocs", the template's text, and the cause the answer must
  // name.
  const struct {
    const char* Name;
    std::string Template;
    const char* Cause;
  } cases[] = {
      {"pixel.fr3",
       Fr3("", title +
                   "<TfrxPictureView Name=\"Bild\" Width=\"40\" Height=\"40\" "
                   "Picture.PropData=\"" +
                   hugeJpeg + "\"/></TfrxReportTitle>"),
       "the picture Bild has 30000 x 30000 pixels"},
      {"zeilen.fr3", Fr3("", "<TfrxMasterData Name=\"M\" Height=\"20\" RowCount=\"2000000\"/>"),
       "more than 100000 rows of data bands"},
      {"abfrage.fr3",
       Fr3("", "<TfrxMasterData Name=\"M\" Height=\"20\" DataSet=\"Q\"/>",
           "<TfrxADOQuery Name=\"Q\" SQL.Text=\"SELECT seq FROM seq_1_to_5000000\"/>"),
       "the datasets hold more than 100000 rows"},
      {"memo.fr3",
       Fr3("", title + "<TfrxMemoView Name=\"M\" Width=\"100\" Height=\"20\" Text=\"" +
                   std::string(10 * 1024 * 1024, 'x') + "\"/></TfrxReportTitle>"),
       "a memo's text has more than 262144 bytes"},
      {"breite.fr3",
       Fr3("", title + "<TfrxMemoView Name=\"M\" Width=\"3,6e82\"/></TfrxReportTitle>"),
       "M.Width \"3,6e82\" is beyond the largest size"},
      {"tief.fr3", Repeated("<a>", 100000) + Repeated("</a>", 100000), "nested more than 32 deep"},
      {"gross.fr3", Fr3("", title + "</TfrxReportTitle>") + std::string(17 * 1024 * 1024, ' '),
       "the template has more than 16777216 bytes"},
  };
  // The server's process; its peak memory is measured around each request.
  const pid_t pid = service->Server().Pid();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteBytes(DataDir("C") / "pubDocs" / c.Name, c.Template);
    // The peak is reset first, so the growth below belongs to this one request only.
    ResetPeakMemory(pid);
    const std::size_t before = PeakMemory(pid);
    const auto started = std::chrono::steady_clock::now();
    const RawAnswer answer = Get("/getprocesspdf", std::string("&docname=") + c.Name);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::size_t grown = PeakMemory(pid) - before;
    // Head.substr(9, 3) is the status code, as in "HTTP/1.1 500".
    std::printf("hostile template %-12s %6.3f s, peak memory +%zu MiB, %s\n", c.Name, seconds,
                grown / (1024 * 1024), answer.Head.substr(9, 3).c_str());
    EXPECT_EQ(answer.Head.substr(0, 13), "HTTP/1.1 500 ") << answer.Head;
    EXPECT_NE(answer.Body.find("pubDocs/" + std::string(c.Name) + ": "), std::string::npos)
        << answer.Body.substr(0, 300);
    EXPECT_NE(answer.Body.find(c.Cause), std::string::npos) << answer.Body.substr(0, 300);
    EXPECT_LT(seconds, 20);
    // Under a sanitizer the process uses far more memory, so only the time limit is checked there.
    if (!UnderSanitizer) {
      EXPECT_LT(grown, 256u * 1024 * 1024);
    }
    // The next export, of another client too, is served as ever.
    const RawAnswer next = Get("/getprocesspdf", "&docname=kunden.fr3", "D");
    EXPECT_EQ(next.Body.substr(0, 5), "%PDF-") << next.Head;
  }
}

// Picture files that a template may not read are left out, and none of them blocks the
// export or floods it: a FIFO nobody writes, a device, a file outside "pubDocs".
TEST_F(PdfExportTest, PictureFilesThatMayNotBeReadAreLeftOutWithoutBlocking) {
  // All the files below stay in "pubDocs" for the rest of the suite.
  const fs::path docs = DataDir("C") / "pubDocs";
  // A FIFO with no writer: opening it to read would wait until a writer comes, which is what the
  // 20-second wait below guards against.
  ASSERT_EQ(::mkfifo((docs / "fifo.png").c_str(), 0600), 0);
  // A link to an endless device that would never stop yielding bytes.
  fs::create_symlink("/dev/zero", docs / "null.png");
  // The same picture as logo.png, but beside "pubDocs", reached once by a relative and once by an
  // absolute path.
  WriteBytes(DataDir("C") / "geheim.png", report_test::ImageFileOf(report_test::kPngPropData, 9));
  WriteBytes(docs / "logo.png", report_test::ImageFileOf(report_test::kPngPropData, 9));
  const std::vector<std::string> links = {
      "fifo.png", "null.png", "/dev/zero", "../geheim.png", (DataDir("C") / "geheim.png").string(),
      "logo.png"};
  for (const std::string& link : links) {
    SCOPED_TRACE(link);
    WriteBytes(docs / "bild.fr3",
               Fr3("",
                   "<TfrxReportTitle Name=\"T\" Height=\"60\"><TfrxMemoView Name=\"M\" "
                   "Width=\"100\" Height=\"20\" Text=\"Briefkopf\"/><TfrxPictureView "
                   "Name=\"Logo\" Top=\"20\" Width=\"40\" Height=\"30\" FileLink=\"" +
                       link + "\"/></TfrxReportTitle>"));
    // The request runs on its own thread, so that a blocked export shows as a timeout rather than
    // hanging the test.
    auto answer =
        std::async(std::launch::async, [] { return Get("/getprocesspdf", "&docname=bild.fr3"); });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const RawAnswer pdf = answer.get();
    ASSERT_EQ(pdf.Body.substr(0, 5), "%PDF-") << pdf.Head << pdf.Body.substr(0, 300);
    const fs::path saved = Saved(pdf.Body, "bild.pdf");
    EXPECT_NE(PdfText(saved).find("Briefkopf"), std::string::npos);
    const std::string images = RunAndCapture("pdfimages -list " + ShellQuoted(saved.string()));
    // An image is listed exactly when the link is logo.png, the only file inside "pubDocs"; every
    // other picture is dropped while the memo still prints.
    EXPECT_EQ(link == "logo.png", images.find(" image ") != std::string::npos) << images;
  }
}

// Someone put links under the output files' names: the links go, and the files they
// pointed to, outside the service's places, stay as they were.
TEST_F(PdfExportTest, OutputFilesReplaceLinksOfTheirNames) {
  // A file in the service's folder that the links point to; its content must stay "fremd".
  const fs::path victim = service->Folder() / "fremd.txt";
  WriteBytes(victim, "fremd");
  // The Base64 route's file in "temp" and the PDF route's file next to the binary.
  const fs::path outputs[] = {service->Folder() / "temp" / "qzxexport.pdf",
                              fs::path(KESTRIX_SERVER_BINARY).parent_path() / "export.pdf"};
  for (const fs::path& output : outputs) {
    // remove returns false rather than failing when the file is not there yet.
    fs::remove(output);
    fs::create_symlink(victim, output);
  }
  // Each route is called once, so each output name is written once through its link.
  EXPECT_EQ(Get("/getprocessbase64", "&docname=kunden.fr3").Head.substr(0, 13), "HTTP/1.1 200 ");
  EXPECT_EQ(Get("/getprocesspdf", "&docname=kunden.fr3").Head.substr(0, 13), "HTTP/1.1 200 ");
  EXPECT_EQ(ReadBytes(victim), "fremd");
  for (const fs::path& output : outputs) {
    // Each output is now a file of its own, holding the PDF and readable only by the service user.
    EXPECT_FALSE(fs::is_symlink(output)) << output;
    EXPECT_EQ(ReadBytes(output).substr(0, 5), "%PDF-") << output;
    EXPECT_EQ(PermissionsOf(output), 0600u) << output;
  }
}

}  // namespace
