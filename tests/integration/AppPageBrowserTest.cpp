// The demo app page in a real browser: headless Chromium opens the page, which fetches a
// nonce, answers it with a Digest response computed in JavaScript and shows the rows that
// "/jsonsql" returns.
#include <gtest/gtest.h>

#include "integration/support/RunningService.h"
#include "support/Programs.h"
#include "support/TestDatabase.h"

using namespace testing_support;

namespace {

// The service with a client "C" whose employee anna has two customers.
class AppPageBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.Start(database.ClientKey("C"))); }

  // The demo page as the browser shows it, logging in as anna with the password.
  std::string RenderedDemoPage(const std::string& password) const {
    const std::string page = std::string(KESTRIX_SOURCE_DIR) + "/demo/data/app/index.html";
    const std::string url = "file://" + page + "?server=" + service.Url("") +
                            "&client=C&user=anna&password=" + password;
    return RenderedByChromium(url, service.Folder() / "browser-profile");
  }

  TestDatabase database{WithEmployeeAnna({
      "CREATE TABLE Kunden (RecId INT AUTO_INCREMENT PRIMARY KEY, Kundennummer INT, "
      "Firma VARCHAR(60), Ort VARCHAR(40))",
      "INSERT INTO Kunden (Kundennummer, Firma, Ort) VALUES (10001, 'Bürobedarf Krause', 'Köln'), "
      "(10002, 'Papier & Co.', 'Berlin')",
  })};
  RunningService service;
};

TEST_F(AppPageBrowserTest, PageLogsInByDigestAndShowsTheRows) {
  const std::string dom = RenderedDemoPage("geheim");

  EXPECT_NE(dom.find("2 Kunden"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<tr class=\"record\"><td>10001</td><td>Bürobedarf Krause</td><td>Köln</td>"),
            std::string::npos)
      << dom;
  EXPECT_NE(dom.find("<td>Papier &amp; Co.</td>"), std::string::npos) << dom;
}

// The page as a person opens it next to the demo service: against the demo database.
TEST_F(AppPageBrowserTest, PageListsTheDemoCustomers) {
  database.LoadDemoData();
  const std::string dom = RenderedDemoPage("geheim");
  EXPECT_NE(dom.find("10 Kunden"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<td>Bäckerei Becker GmbH</td><td>Köln</td>"), std::string::npos) << dom;
}

TEST_F(AppPageBrowserTest, WrongPasswordShowsTheRefusal) {
  const std::string dom = RenderedDemoPage("falsch");
  EXPECT_NE(dom.find("Fehler: Antwort 401"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("class=\"record\""), std::string::npos) << dom;
}

}  // namespace
