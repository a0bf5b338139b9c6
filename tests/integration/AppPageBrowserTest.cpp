// The demo app page in a real browser: headless Chromium opens the page, which fetches a
// nonce, answers it with a Digest response computed in JavaScript and shows the rows that
// "/jsonsql" returns.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "integration/support/ServerProcess.h"
#include "support/TestDatabase.h"

using namespace testing_support;

namespace {

std::string RunAndCapture(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return "";
  std::string output;
  char buffer[4096];
  while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe.get())) {
    output.append(buffer, count);
  }
  return output;
}

// The page as a browser shows it once its scripts are done.
std::string RenderedPage(const std::string& url, const std::filesystem::path& profile) {
  const std::string command =
      "timeout 90 chromium --headless --no-sandbox --disable-gpu --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync "
      "--disable-default-apps --user-data-dir='" +
      profile.string() + "' --virtual-time-budget=15000 --dump-dom '" + url + "' 2>/dev/null";
  return RunAndCapture(command);
}

TEST(AppPageBrowserTest, PageLogsInByDigestAndShowsTheRows) {
  TestDatabase database({
      "CREATE TABLE Mitarbeiter (RecId INT AUTO_INCREMENT PRIMARY KEY, Nummer INT, "
      "Anmeldename VARCHAR(40), Passwort VARCHAR(40), Anmeldung BOOLEAN)",
      "INSERT INTO Mitarbeiter (Nummer, Anmeldename, Passwort, Anmeldung) VALUES "
      "(1, 'anna', 'geheim', true)",
      "CREATE TABLE Kunden (RecId INT AUTO_INCREMENT PRIMARY KEY, Nummer INT, "
      "Firma VARCHAR(60), Ort VARCHAR(40))",
      "INSERT INTO Kunden (Nummer, Firma, Ort) VALUES (10001, 'Bürobedarf Krause', 'Köln'), "
      "(10002, 'Papier & Co.', 'Berlin')",
  });
  TempFolder folder;
  const unsigned short port = FreePort();
  ServerProcess server(folder.Path(), RegistryText(port, {}) + database.ClientKey("C"));
  ASSERT_TRUE(server.WaitUntilListening(port));

  const std::string page = std::string(KESTRIX_SOURCE_DIR) + "/demo/data/app/index.html";
  const std::string url = "file://" + page + "?server=http://127.0.0.1:" + std::to_string(port) +
                          "&client=C&user=anna&password=geheim";
  const std::string dom = RenderedPage(url, folder.Path() / "browser-profile");

  EXPECT_NE(dom.find("2 Kunden"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<tr class=\"record\"><td>10001</td><td>Bürobedarf Krause</td><td>Köln</td>"),
            std::string::npos)
      << dom;
  EXPECT_NE(dom.find("<td>Papier &amp; Co.</td>"), std::string::npos) << dom;
}

TEST(AppPageBrowserTest, WrongPasswordShowsTheRefusal) {
  TestDatabase database({
      "CREATE TABLE Mitarbeiter (RecId INT AUTO_INCREMENT PRIMARY KEY, Nummer INT, "
      "Anmeldename VARCHAR(40), Passwort VARCHAR(40), Anmeldung BOOLEAN)",
      "INSERT INTO Mitarbeiter (Nummer, Anmeldename, Passwort, Anmeldung) VALUES "
      "(1, 'anna', 'geheim', true)",
  });
  TempFolder folder;
  const unsigned short port = FreePort();
  ServerProcess server(folder.Path(), RegistryText(port, {}) + database.ClientKey("C"));
  ASSERT_TRUE(server.WaitUntilListening(port));

  const std::string page = std::string(KESTRIX_SOURCE_DIR) + "/demo/data/app/index.html";
  const std::string url = "file://" + page + "?server=http://127.0.0.1:" + std::to_string(port) +
                          "&client=C&user=anna&password=falsch";
  const std::string dom = RenderedPage(url, folder.Path() / "browser-profile");
  EXPECT_NE(dom.find("Fehler: Antwort 401"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("class=\"record\""), std::string::npos) << dom;
}

}  // namespace
