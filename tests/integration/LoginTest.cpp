// Login by name and password and by HTTP Digest, against the real binary and a real
// MariaDB server.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <future>
#include <memory>

#include "integration/support/DigestLogin.h"
#include "integration/support/RunningService.h"
#include "support/TestDatabase.h"

using namespace testing_support;

namespace {

class LoginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    database = std::make_unique<TestDatabase>(std::vector<std::string>{
        EmployeeTable,
        "INSERT INTO Mitarbeiter (Nummer, Anmeldename, Passwort, Anmeldung) VALUES "
        "(1, 'anna', 'geheim', true), (2, 'bernd', 'passwort', false), (3, 'leer', '', true)"});
    service = std::make_unique<RunningService>();
    ASSERT_TRUE(service->Start(database->ClientKey("C") +
                               "\r\n[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\MORXMailer\\clients\\"
                               "Down]\r\n\"remoteHost\"=\"127.0.0.1\"\r\n\"remotePort\"=dword:" +
                               PortText(FreePort()) + "\r\n"));
  }
  static void TearDownTestSuite() {
    service.reset();
    database.reset();
  }

  static std::string PortText(unsigned short value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
  }
  static std::string Url(const std::string& target) { return service->Url(target); }
  static HttpAnswer Get(const std::string& target, const std::vector<std::string>& headers = {}) {
    return service->Get(target, headers);
  }
  // A request that logged in reaches the route chain: whatever the route answers, it is
  // no challenge. The tests use a path of no route, which answers empty.
  static bool LoggedIn(const HttpAnswer& answer) {
    return answer.Status != 401 && !answer.HasHeader("www-authenticate");
  }
  // A fresh nonce from a 401 challenge.
  static std::string FreshNonce() { return NonceOf(Get("/ohneroute?m=C")); }
  inline static std::unique_ptr<TestDatabase> database;
  inline static std::unique_ptr<RunningService> service;
};

TEST_F(LoginTest, NameAndPasswordLogInWithoutRegardToCase) {
  EXPECT_TRUE(LoggedIn(Get("/ohneroute?m=C&u=ANNA&p=GeHeIm")));
  EXPECT_FALSE(LoggedIn(Get("/ohneroute?m=C&u=anna&p=falsch")));
  EXPECT_FALSE(LoggedIn(Get("/ohneroute?m=C&u=anna")));
}

TEST_F(LoginTest, AppPathSegmentsWinOverParameters) {
  EXPECT_TRUE(LoggedIn(Get("/app/C/anna/geheim/index.php?u=x&p=y")));
  EXPECT_FALSE(LoggedIn(Get("/app/C/anna/falsch/index.php?u=anna&p=geheim")));
  // A path of four items keeps the parameters.
  EXPECT_TRUE(LoggedIn(Get("/app/C/x?m=C&u=anna&p=geheim")));
}

TEST_F(LoginTest, LoginSwitchOffAllowsNameAndPasswordButNotDigest) {
  EXPECT_TRUE(LoggedIn(Get("/ohneroute?m=C&u=bernd&p=passwort")));

  DigestInput in{.user = "bernd", .password = "passwort", .uri = "/ohneroute?m=C", .nonce = ""};
  in.nonce = FreshNonce();
  EXPECT_FALSE(LoggedIn(Get("/ohneroute?m=C", {DigestHeader(in)})));
  // The refused user's nonce was not consumed: it still serves a valid login.
  DigestInput anna{.uri = "/ohneroute?m=C", .nonce = in.nonce};
  EXPECT_TRUE(LoggedIn(Get("/ohneroute?m=C", {DigestHeader(anna)})));
}

TEST_F(LoginTest, EmptyPasswordLogsInNeitherWay) {
  EXPECT_FALSE(LoggedIn(Get("/ohneroute?m=C&u=leer&p=")));
  EXPECT_FALSE(LoggedIn(Get("/ohneroute?m=C&u=leer&p=%20")));
  DigestInput in{.user = "leer", .password = "", .uri = "/ohneroute?m=C", .nonce = ""};
  in.nonce = FreshNonce();
  EXPECT_FALSE(LoggedIn(Get("/ohneroute?m=C", {DigestHeader(in)})));
}

TEST_F(LoginTest, ChallengeIsA401WithTheDigestHeaderAndNoBody) {
  std::string raw = service->Raw("GET", "/ohneroute?m=C");
  EXPECT_EQ(raw.rfind("HTTP/1.1 401 Nicht autorisiert\r\n", 0), 0u) << raw;
  std::size_t start = raw.find("WWW-Authenticate: Digest realm=\"Login\", nonce=\"");
  ASSERT_NE(start, std::string::npos) << raw;
  std::size_t nonceStart = raw.find("nonce=\"", start) + 7;
  EXPECT_EQ(raw.substr(nonceStart + 36, 22), "\", opaque=\"zelmware\"\r\n");
  EXPECT_NE(raw.find("Access-Control-Allow-Origin: *\r\n"), std::string::npos);
  EXPECT_NE(raw.find("Content-Length: 0\r\n"), std::string::npos);
  EXPECT_EQ(raw.find("\r\nContent-Type:"), std::string::npos);
  EXPECT_EQ(raw.substr(raw.size() - 4), "\r\n\r\n");

  // Every failed request gets a nonce of its own.
  EXPECT_NE(FreshNonce(), FreshNonce());
}

TEST_F(LoginTest, NonceRequestGetsTheScriptAnswer) {
  for (const char* target :
       {"/ohneroute?m=C&x-noncerequest&callback=cb", "/ohneroute?m=C&X-NonceRequest&callback=cb"}) {
    SCOPED_TRACE(target);
    HttpAnswer answer = Get(target);
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Header("content-type"), "text/javascript; charset=ISO-8859-1");
    std::string prefix = "cb({\"realm\": \"Login\", \"nonce\": \"";
    ASSERT_EQ(answer.Body.substr(0, prefix.size()), prefix);
    EXPECT_EQ(answer.Body.substr(prefix.size() + 36),
              "\", \"opaque\": \"zelmware\", \"uri\": \"/ohneroute\"})");
  }
  EXPECT_EQ(Get("/ohneroute?m=C&x-noncerequest").Body.substr(0, 9), "callback(");
  EXPECT_EQ(Get("/ohneroute?m=C&x-noncerequest=1").Status, 401);
}

TEST_F(LoginTest, DigestLogsInOncePerNonce) {
  DigestInput in{.uri = "/ohneroute?m=C", .nonce = FreshNonce()};
  EXPECT_TRUE(LoggedIn(Get("/ohneroute?m=C", {DigestHeader(in)})));
  EXPECT_FALSE(LoggedIn(Get("/ohneroute?m=C", {DigestHeader(in)})));
}

TEST_F(LoginTest, DigestRefusesUpperCaseResponsesAndLowerCaseMethods) {
  DigestInput in{.uri = "/ohneroute?m=C", .nonce = FreshNonce()};
  std::string upper = DigestResponse(in);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(
      LoggedIn(Get("/ohneroute?m=C", {"Authorization: Digest " + DigestParameters(in, upper)})));

  DigestInput lower{.method = "get", .uri = "/ohneroute?m=C", .nonce = FreshNonce()};
  EXPECT_FALSE(LoggedIn(Get("/ohneroute?m=C", {DigestHeader(lower)})));
}

TEST_F(LoginTest, DigestParameterTakesThePlaceOfTheHeader) {
  DigestInput in{.uri = "/ohneroute", .nonce = FreshNonce()};
  std::string parameter = "x-nonce=" + UrlEncode(DigestParameters(in, DigestResponse(in)));
  EXPECT_TRUE(LoggedIn(Get("/ohneroute?m=C&" + parameter)));

  // Written in other letter case it is no Digest parameter.
  in.nonce = FreshNonce();
  std::string otherCase = "X-Nonce=" + UrlEncode(DigestParameters(in, DigestResponse(in)));
  EXPECT_FALSE(LoggedIn(Get("/ohneroute?m=C&" + otherCase)));

  // A valid header loses to a parameter with a wrong response.
  DigestInput valid{.uri = "/ohneroute?m=C", .nonce = FreshNonce()};
  std::string wrong = "x-nonce=" + UrlEncode(DigestParameters(valid, std::string(32, '0')));
  EXPECT_FALSE(LoggedIn(Get("/ohneroute?m=C&" + wrong, {DigestHeader(valid)})));
}

TEST_F(LoginTest, FailedNameAndPasswordFallBackToDigest) {
  DigestInput in{.uri = "/ohneroute?m=C&u=anna&p=falsch", .nonce = FreshNonce()};
  EXPECT_TRUE(LoggedIn(Get("/ohneroute?m=C&u=anna&p=falsch", {DigestHeader(in)})));
}

TEST_F(LoginTest, BasicAuthorizationIsIgnored) {
  EXPECT_EQ(Get("/ohneroute?m=C", {"Authorization: Basic YW5uYTpnZWhlaW0="}).Status, 401);
}

TEST_F(LoginTest, CurlLogsInByDigest) {
  for (int i = 0; i < 3; ++i) {
    CURL* curl = curl_easy_init();
    std::string url = Url("/ohneroute?m=C");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_DIGEST);
    curl_easy_setopt(curl, CURLOPT_USERPWD, "anna:geheim");
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION,
        +[](char*, size_t size, size_t count, void*) { return size * count; });
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    EXPECT_EQ(status, 200);
  }
}

TEST_F(LoginTest, PythonUrllibLogsInByDigest) {
  TemporaryFolder scriptFolder;
  std::string script =
      "import urllib.request, sys\n"
      "url = sys.argv[1]\n"
      "for i in range(3):\n"
      "    manager = urllib.request.HTTPPasswordMgrWithDefaultRealm()\n"
      "    manager.add_password(None, url, 'anna', 'geheim')\n"
      "    opener = urllib.request.build_opener(urllib.request.HTTPDigestAuthHandler(manager))\n"
      "    print(opener.open(url).status)\n";
  WriteBytes(scriptFolder.Path() / "digest.py", script);
  std::string command = "python3 " + (scriptFolder.Path() / "digest.py").string() + " '" +
                        Url("/ohneroute?m=C") + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(output, "200\n200\n200\n");
}

TEST_F(LoginTest, UnreachableDatabaseServerGives500WithItsMessage) {
  HttpAnswer answer = Get("/ohneroute?m=Down&u=anna&p=geheim");
  EXPECT_EQ(answer.Status, 500);
  EXPECT_NE(answer.Body.find("Can't connect"), std::string::npos) << answer.Body;
  EXPECT_EQ(answer.Header("access-control-allow-origin"), "*");
}

TEST_F(LoginTest, SimultaneousRequestsEachLogIn) {
  std::vector<std::future<bool>> results;
  for (int i = 0; i < 16; ++i) {
    results.push_back(std::async(std::launch::async,
                                 [] { return LoggedIn(Get("/ohneroute?m=C&u=anna&p=geheim")); }));
  }
  for (auto& result : results) EXPECT_TRUE(result.get());
}

}  // namespace
