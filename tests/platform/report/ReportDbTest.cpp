// A template's query run on the caller's session against a real MariaDB server: one
// master-data band per row, the template's own connection properties ignored, and a
// failing statement reported by the database layer.
#include <gtest/gtest.h>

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
using report_test::Pdfinfo;
using report_test::PdfText;
using testing_support::ConnectToTestServer;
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

}  // namespace
