// The PDF export routes of the real binary: report templates in the client's "pubDocs"
// folder, prepared with their own queries on the client's database, answered as a PDF
// file or as Base64 text, and read back by poppler's tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "integration/support/RunningService.h"
#include "platform/report/ReportFiles.h"
#include "support/TestDatabase.h"

using namespace testing_support;
using report_test::Fr3;
using report_test::Pdfinfo;
using report_test::PdfText;
namespace fs = std::filesystem;

namespace {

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

class PdfExportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string customers =
        "CREATE TABLE Kunden (RecId INT AUTO_INCREMENT PRIMARY KEY, Firma VARCHAR(60), "
        "Ort VARCHAR(40))";
    first = std::make_unique<TestDatabase>(
        WithEmployeeAnna({customers,
                          "INSERT INTO Kunden (Firma, Ort) VALUES ('Bäckerei Groß', 'Köln'), "
                          "('Müller KG', 'Bonn')"}));
    second = std::make_unique<TestDatabase>(WithEmployeeAnna(
        {customers, "INSERT INTO Kunden (Firma, Ort) VALUES ('Zweiter Mandant AG', 'Essen')"}));
    service = std::make_unique<RunningService>();
    WriteBytes(DataDir("C") / "pubDocs" / "kunden.fr3", CustomerReport("Kundenliste Ä"));
    WriteBytes(DataDir("C") / "pubDocs" / "Vorlagen" / "liste.fr3", CustomerReport("Unterordner"));
    WriteBytes(DataDir("D") / "pubDocs" / "kunden.fr3", CustomerReport("Kundenliste D"));
    WriteBytes(DataDir("C") / "geheim.fr3", CustomerReport("Ausserhalb"));
    ASSERT_TRUE(service->Start(first->ClientKey("C", DataDir("C").string()) +
                               second->ClientKey("D", DataDir("D").string())));
  }
  static void TearDownTestSuite() {
    service.reset();
    second.reset();
    first.reset();
  }

  static fs::path DataDir(const std::string& client) {
    return service->Folder() / ("data-" + client);
  }
  static RawAnswer Get(const std::string& route, const std::string& parameters,
                       const std::string& client = "C") {
    return SplitAnswer(service->Raw("GET", route + "?m=" + client + "&u=anna&p=geheim" + parameters,
                                    "Host: localhost\r\n"));
  }
  // The answer's PDF written to a file for poppler's tools.
  static fs::path Saved(const std::string& bytes, const std::string& name) {
    const fs::path path = service->Folder() / name;
    WriteBytes(path, bytes);
    return path;
  }

  inline static std::unique_ptr<TestDatabase> first, second;
  inline static std::unique_ptr<RunningService> service;
};

TEST_F(PdfExportTest, PdfRouteAnswersTheDocument) {
  const RawAnswer answer = Get("/getprocesspdf", "&docname=kunden.fr3&callback=cb");
  EXPECT_TRUE(answer.HasLine("Content-Type: application/pdf")) << answer.Head;
  ASSERT_EQ(answer.Body.substr(0, 5), "%PDF-");
  const fs::path pdf = Saved(answer.Body, "answer.pdf");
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
  EXPECT_EQ(ReadBytes(output), answer.Body);
  EXPECT_EQ(PermissionsOf(output), 0600u);
}

TEST_F(PdfExportTest, Base64RouteAnswersTheSameDocumentAsText) {
  const RawAnswer answer = Get("/getprocessbase64", "&docname=Vorlagen/liste.fr3");
  EXPECT_TRUE(answer.HasLine("Content-Type: text/plain; charset=utf-8")) << answer.Head;
  EXPECT_EQ(answer.Body.find_first_of("\r\n"), std::string::npos);
  const fs::path encoded = Saved(answer.Body, "answer.b64");
  RunAndCapture("base64 -d " + ShellQuoted(encoded.string()) + " > " +
                ShellQuoted((service->Folder() / "decoded.pdf").string()));
  EXPECT_NE(Pdfinfo(service->Folder() / "decoded.pdf").find("Subject:         Zelmware Dokument"),
            std::string::npos);
  EXPECT_NE(PdfText(service->Folder() / "decoded.pdf").find("Unterordner"), std::string::npos);
  EXPECT_EQ(PermissionsOf(service->Folder() / "temp" / "qzxexport.pdf"), 0600u);
}

TEST_F(PdfExportTest, MissingOrOutsideTemplatesGetTheEmptyAnswer) {
  for (const char* parameters :
       {"", "&docname=", "&docname=fehlt.fr3", "&docname=../geheim.fr3",
        "&docname=Vorlagen/../../geheim.fr3", "&docname=Vorlagen", "&docname=..%5Cgeheim.fr3"}) {
    for (const char* route : {"/getprocesspdf", "/getprocessbase64"}) {
      const RawAnswer answer = Get(route, parameters);
      EXPECT_EQ(answer.Head.substr(0, 17), "HTTP/1.1 200 OK\r\n") << route << parameters;
      EXPECT_EQ(answer.Body, "") << route << parameters;
    }
  }
}

TEST_F(PdfExportTest, OverlappingExportsEachGetTheirOwnDocument) {
  std::vector<std::future<std::string>> texts;
  for (int i = 0; i < 6; ++i) {
    const std::string client = i % 2 == 0 ? "C" : "D";
    texts.push_back(std::async(std::launch::async, [client, i] {
      const RawAnswer answer = Get("/getprocesspdf", "&docname=kunden.fr3", client);
      return PdfText(Saved(answer.Body, "overlap-" + std::to_string(i) + ".pdf"));
    }));
  }
  for (int i = 0; i < 6; ++i) {
    const std::string text = texts[i].get();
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
  WriteBytes(DataDir("C") / "pubDocs" / "kaputt.fr3", "<TfrxReport><nicht geschlossen");
  const RawAnswer answer = Get("/getprocesspdf", "&docname=kaputt.fr3");
  EXPECT_EQ(answer.Head.substr(0, 13), "HTTP/1.1 500 ") << answer.Head;
  EXPECT_NE(answer.Body.find("kaputt.fr3"), std::string::npos) << answer.Body;
}

}  // namespace
