// App pages and PHP scripts through the real binary, run from a program folder of its own
// whose system/php/php-cgi is the real interpreter. Tests of the exact CGI output rules
// swap the interpreter for /bin/cat, which turns a script file into the CGI output
// byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "integration/support/RunningService.h"
#include "platform/http/Http.h"
#include "platform/pe/PeTestImage.h"
#include "support/TestDatabase.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// The child's environment block is small; the test's own environment must not fill it.
void KeepOnlyEnvironment(std::initializer_list<const char*> names) {
  std::vector<std::pair<std::string, std::string>> kept;
  for (const char* name : names) {
    if (const char* value = std::getenv(name)) kept.emplace_back(name, value);
  }
  clearenv();
  for (const auto& [name, value] : kept) setenv(name.c_str(), value.c_str(), 1);
}

// "NAME=value" lines of a script's answer.
std::map<std::string, std::string> Values(const std::string& body) {
  std::map<std::string, std::string> values;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find("\r\n", start);
    if (end == std::string::npos) end = body.size();
    std::string line = body.substr(start, end - start);
    std::size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    start = end + 2;
  }
  return values;
}

const char* const EnvironmentScript = R"(<?php
header('Content-Type: text/plain; charset=UTF-8');
$names = ['REQUEST_METHOD', 'CONTENT_LENGTH', 'CONTENT_TYPE', 'QUERY_STRING', 'REMOTE_ADDR',
  'REMOTE_PORT', 'REMOTE_HOST', 'SCRIPT_NAME', 'SCRIPT_FILENAME', 'SERVER_PROTOCOL',
  'GATEWAY_INTERFACE', 'REDIRECT_STATUS', 'HTTP_ACCEPT-LANGUAGE', 'HTTP_X-LATE', 'ZELM_USERNAME',
  'ZELM_KEY', 'ZELM_PORT', 'ZELM_DATABASE', 'ZELM_VERSION', 'KESTRIX_REGISTRY'];
foreach ($names as $name) { echo $name, '=', getenv($name), "\n"; }
echo 'INPUT=', file_get_contents('php://input'), "\n";
echo 'POST=', json_encode($_POST), "\n";
$files = [];
foreach ($_FILES as $key => $file) { $files[$key] = file_get_contents($file['tmp_name']); }
echo 'FILES=', json_encode($files), "\n";
)";

class AppPagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KeepOnlyEnvironment({"PATH", "HOME", "TMPDIR", "TZ", "KESTRIX_TEST_MARIADB_DIR"});
    database = std::make_unique<TestDatabase>(WithEmployeeAnna());
    service = std::make_unique<RunningService>();
    // A copy, not a link: the interpreter is looked up next to the running program file.
    fs::create_directories(ProgramFolder() / "system/php");
    fs::copy_file(KESTRIX_SERVER_BINARY, ProgramFolder() / "kestrix-server");
    UseInterpreter("/usr/bin/php-cgi");
    WriteDataFiles();

    ASSERT_TRUE(service->Start(database->ClientKey("C", DataFolder().string()),
                               std::map<std::string, std::string>{},
                               ProgramFolder() / "kestrix-server"));
  }
  static void TearDownTestSuite() {
    service.reset();
    database.reset();
  }

  static fs::path ProgramFolder() { return service->Folder() / "program"; }
  static fs::path DataFolder() { return service->Folder() / "data"; }
  static fs::path Interpreter() { return ProgramFolder() / "system/php/php-cgi"; }
  static fs::path AppFile(const std::string& name) { return DataFolder() / "app" / name; }

  static void UseInterpreter(const fs::path& target) {
    fs::remove(Interpreter());
    if (!target.empty()) fs::create_symlink(target, Interpreter());
  }

  static void WriteDataFiles() {
    WriteBytes(AppFile("index.html"), "<html>Start</html>\n");
    WriteBytes(DataFolder() / "Marketplace/x/y.css", "body { color: red }");
    WriteBytes(AppFile("page.PHP"), "<?php echo 'not run';");
    WriteBytes(AppFile("env.php"), EnvironmentScript);
    WriteBytes(AppFile("x.php"), "<?php echo 'x ran';");
    WriteBytes(AppFile("status.php"),
               "<?php header('Status: 404 Not Found'); header('Content-Type: text/plain'); "
               "echo \"missing\\n\";");
    WriteBytes(
        AppFile("image.php"),
        "<?php header('Content-Type: image/png'); echo \"\\x89PNG\\r\\n\\x1a\\n\\0\\xff\\r\\r"
        "\\nend\";");
    WriteBytes(AppFile("logo.PNG"), std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
    fs::create_directories(AppFile("dir"));
    WriteBytes(DataFolder() / "secret.txt", "secret");
    WriteBytes(DataFolder() / "evil.php", "<?php echo 'evil ran';");
  }

  static std::string Url(const std::string& target) { return service->Url(target); }
  static std::string Page(const std::string& path) { return "/app/C/anna/geheim/" + path; }
  static HttpAnswer Get(const std::string& target, const std::vector<std::string>& headers = {}) {
    return service->Get(target, headers);
  }
  static HttpAnswer Post(const std::string& target, const std::string& body,
                         const std::vector<std::string>& headers = {}) {
    return CurlRequest("POST", Url(target), headers, body);
  }
  static std::string CommandLineOf(const std::string& scriptPath) {
    return "\"" + Interpreter().string() + "\" \"" + (DataFolder() / "app").string() + "/" +
           scriptPath + "\"";
  }

  // While it lives, scripts are "run" by another program than PHP.
  struct InterpreterStandIn {
    explicit InterpreterStandIn(const fs::path& program) { UseInterpreter(program); }
    ~InterpreterStandIn() { UseInterpreter("/usr/bin/php-cgi"); }
    InterpreterStandIn(const InterpreterStandIn&) = delete;
    InterpreterStandIn& operator=(const InterpreterStandIn&) = delete;
  };
  // /bin/cat: a script's text is the CGI output.
  struct RawOutputInterpreter : InterpreterStandIn {
    RawOutputInterpreter() : InterpreterStandIn("/bin/cat") {}
  };
  // A shell script that answers with the environment it was started with, one entry a
  // line in the block's order.
  struct EnvironmentListingInterpreter : InterpreterStandIn {
    EnvironmentListingInterpreter() : InterpreterStandIn(ListingScript()) {}
    static fs::path ListingScript() {
      fs::path script = service->Folder() / "list-environment";
      WriteBytes(script,
                 "#!/bin/sh\nprintf 'Content-type: text/plain\\n\\n'\n"
                 "tr '\\0' '\\n' < /proc/$$/environ\n");
      fs::permissions(script, fs::perms::owner_all);
      return script;
    }
  };

  // The environment entries a script saw, in order, for a request of exactly these
  // header lines.
  static std::vector<std::string> ScriptEnvironment(const std::string& target,
                                                    const std::string& headerLines) {
    std::string raw = service->Raw("GET", target, headerLines);
    std::string body = raw.substr(raw.find("\r\n\r\n") + 4);
    std::vector<std::string> entries;
    for (std::size_t start = 0; start < body.size();) {
      std::size_t end = body.find("\r\n", start);
      if (end == std::string::npos) end = body.size();
      entries.push_back(body.substr(start, end - start));
      start = end + 2;
    }
    return entries;
  }
  // The bytes of the block that holds these entries, its final NUL included.
  static std::size_t BlockSize(const std::vector<std::string>& entries) {
    std::size_t size = 1;
    for (const std::string& entry : entries) size += entry.size() + 1;
    return size;
  }
  // The environment the service itself started with.
  static std::vector<std::string> ServiceEnvironment() {
    std::string block = ReadBytes("/proc/" + std::to_string(service->Server().Pid()) + "/environ");
    std::vector<std::string> entries;
    for (std::size_t start = 0; start < block.size();) {
      std::size_t end = block.find('\0', start);
      entries.push_back(block.substr(start, end - start));
      start = end + 1;
    }
    return entries;
  }
  // How often the service wrote that an environment entry did not fit.
  static std::size_t CopyFailures() {
    std::string output = ReadBytes(service->Server().OutputPath());
    std::size_t count = 0;
    for (std::size_t at = output.find("String copy failed\n"); at != std::string::npos;
         at = output.find("String copy failed\n", at + 1)) {
      ++count;
    }
    return count;
  }

  inline static std::unique_ptr<TestDatabase> database;
  inline static std::unique_ptr<RunningService> service;
};

TEST_F(AppPagesTest, StaticFilesAreSentAsAttachmentsWithTheirContentType) {
  struct Case {
    std::string target, contentType, fileName, body;
  };
  const Case cases[] = {
      {Page("index.html"), "text/html", "index.html", "<html>Start</html>\n"},
      {"/mpl/C/anna/geheim/x/y.css", "text/css", "y.css", "body { color: red }"},
      {Page("page.PHP"), "application/octet-stream", "page.PHP", "<?php echo 'not run';"},
      {Page("logo.PNG"), "image/png", "logo.PNG", std::string("\x89PNG\r\n\x1a\n\0\xff", 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    HttpAnswer answer = Get(c.target);
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Header("content-type").substr(0, c.contentType.size()), c.contentType);
    EXPECT_EQ(answer.Header("content-disposition"), "attachment; filename=\"" + c.fileName + "\";");
    EXPECT_TRUE(answer.HasHeader("last-modified"));
    EXPECT_TRUE(answer.HasHeader("date"));
    EXPECT_EQ(answer.Header("access-control-allow-origin"), "*");
    EXPECT_EQ(answer.Body, c.body);
  }
}

TEST_F(AppPagesTest, PathsWithoutAFileGive404) {
  for (const std::string& target :
       {std::string("/app/C/anna/geheim"), Page(""), Page("dir/"), Page("dir"), Page("none.txt"),
        Page("it's.php"), Page("it's/index.html")}) {
    SCOPED_TRACE(target);
    std::string raw = service->Raw("GET", target);
    EXPECT_EQ(raw.rfind("HTTP/1.1 404 file not found\r\n", 0), 0u) << raw;
    EXPECT_EQ(raw.substr(raw.size() - 18), "\r\n\r\nfile not found");
  }
  // The short path names the file "notfound" when there is one.
  WriteBytes(AppFile("notfound"), "placeholder");
  EXPECT_EQ(Get("/app/C/anna/geheim/").Body, "placeholder");
  fs::remove(AppFile("notfound"));
}

TEST_F(AppPagesTest, StepsOutOfTheClientsFolderAreRefused) {
  for (const std::string& target :
       {Page("../secret.txt"), Page("%2E%2E/secret.txt"), Page("'../secret.txt'"),
        Page("dir/'../../secret.txt'"), Page("../evil.php"), Page("'../evil'.php"),
        Page("a%22%20-n%20%22x.php"), Page("page.PHP%00.php")}) {
    SCOPED_TRACE(target);
    std::string raw = service->Raw("GET", target);
    EXPECT_EQ(raw.rfind("HTTP/1.1 404 file not found\r\n", 0), 0u) << raw;
    EXPECT_EQ(raw.find("secret\r\n"), std::string::npos);
    EXPECT_EQ(raw.find("evil ran"), std::string::npos);
    EXPECT_EQ(raw.find("not run"), std::string::npos);
  }
}

TEST_F(AppPagesTest, PairedApostrophesDisappearFromThePath) {
  HttpAnswer answer = Get(Page("'x'.php"));
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, "x ran\r\n");
}

TEST_F(AppPagesTest, FreshIfModifiedSinceGets304) {
  HttpAnswer first = Get(Page("index.html"));
  std::string lastModified = first.Header("last-modified");
  ASSERT_FALSE(lastModified.empty());

  HttpAnswer again = Get(Page("index.html"), {"If-Modified-Since: " + lastModified});
  EXPECT_EQ(again.Status, 304);
  EXPECT_EQ(again.Body, "");

  // Long ago, or not a date: the file again.
  HttpAnswer old = Get(Page("index.html"), {"If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT"});
  EXPECT_EQ(old.Status, 200);
  EXPECT_EQ(old.Body, "<html>Start</html>\n");
  EXPECT_EQ(Get(Page("index.html"), {"If-Modified-Since: gestern"}).Status, 200);
}

TEST_F(AppPagesTest, ScriptStatusContentTypeAndBody) {
  HttpAnswer answer = Get(Page("status.php"));
  EXPECT_EQ(answer.Status, 404);
  EXPECT_EQ(answer.StatusLine.substr(0, 22), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(answer.Header("content-type").substr(0, 10), "text/plain");
  EXPECT_EQ(answer.Header("status"), "404 Not Found");
  EXPECT_EQ(answer.Body, "missing\r\n");
}

TEST_F(AppPagesTest, BinaryScriptOutputPassesUnchanged) {
  HttpAnswer answer = Get(Page("image.php"));
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Header("content-type"), "image/png");
  EXPECT_EQ(answer.Body, std::string("\x89PNG\r\n\x1a\n\0\xff\r\r\nend", 16));
}

TEST_F(AppPagesTest, CgiHeaderAndBodyRules) {
  RawOutputInterpreter raw;
  struct Case {
    std::string output;
    long status;
    std::string statusLine;  // its start
    std::string contentType;
    std::map<std::string, std::string> headers;  // "" for a header that must be missing
    std::string body;
  };
  const std::string found302 = "HTTP/1.1 302 " + platform::http::StatusPhrase(302);
  const Case cases[] = {
      {"Status: 404 Not Found\nContent-type: text/plain\n\nmissing",
       404,
       "HTTP/1.1 404 Not Found",
       "text/plain",
       {{"status", "404 Not Found"}, {"content-type", "text/plain; charset=ISO-8859-1"}},
       "missing\r\n"},
      {"Status: 302\n\n", 302, found302, "", {{"status", "302"}}, ""},
      {"Status: abc\n\nx", 200, "HTTP/1.1 200 OK", "text/plain", {{"status", "abc"}}, "x\r\n"},
      {"Location: /elsewhere\n\n", 200, "HTTP/1.1 200", "", {{"location", "/elsewhere"}}, ""},
      {"X-Empty:\nno colon here\nX-Kept:  yes \n\nbody",
       200,
       "HTTP/1.1 200",
       "text/plain",
       {{"x-empty", ""}, {"x-kept", "yes"}},
       "body\r\n"},
      {"\nX-Not-A-Header: 1\nsecond",
       200,
       "HTTP/1.1 200",
       "text/plain",
       {{"x-not-a-header", ""}},
       "X-Not-A-Header: 1\r\nsecond\r\n"},
      {"Content-type: text/plain\r\n\r\nline1\r\nline2\n\nline4",
       200,
       "HTTP/1.1 200",
       "text/plain",
       {},
       "line1\r\nline2\r\n\r\nline4\r\n"},
      {"Content-type: image/gif\nContent-type: text/plain\n \t \nlater wins",
       200,
       "HTTP/1.1 200",
       "text/plain",
       {},
       "later wins\r\n"},
      // A NUL byte ends a line's text; a line of nothing but one is blank.
      {std::string("X-Cut: kept\0dropped\n\0\nbody", 26),
       200,
       "HTTP/1.1 200",
       "text/plain",
       {{"x-cut", "kept"}},
       "body\r\n"},
      {"Content-type: application/octet-stream\n\nraw\nbytes\r\n",
       200,
       "HTTP/1.1 200",
       "application/octet-stream",
       {},
       "raw\nbytes\r\n"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.output);
    std::string name = "raw" + std::to_string(i) + ".php";
    WriteBytes(AppFile(name), c.output);
    HttpAnswer answer = Get(Page(name));
    EXPECT_EQ(answer.Status, c.status);
    EXPECT_EQ(answer.StatusLine.substr(0, c.statusLine.size()), c.statusLine);
    if (!c.contentType.empty()) {
      EXPECT_EQ(answer.Header("content-type").substr(0, c.contentType.size()), c.contentType);
    }
    for (const auto& [header, value] : c.headers) {
      if (value.empty()) {
        EXPECT_FALSE(answer.HasHeader(header)) << header;
      } else {
        EXPECT_EQ(answer.Header(header), value) << header;
      }
    }
    EXPECT_EQ(answer.Body, c.body);
  }
}

TEST_F(AppPagesTest, ScriptStatusOutsideTheHttpRangeGives200) {
  RawOutputInterpreter raw;
  struct Case {
    std::string status;
    std::string statusLine;
  };
  const Case cases[] = {
      {"99999", "HTTP/1.1 200 OK\r\n"},      {"-1 x", "HTTP/1.1 200 x\r\n"},
      {"1000", "HTTP/1.1 200 OK\r\n"},       {"99", "HTTP/1.1 200 OK\r\n"},
      {"0", "HTTP/1.1 200 OK\r\n"},          {"600 Too Far", "HTTP/1.1 200 Too Far\r\n"},
      {"4294967700", "HTTP/1.1 200 OK\r\n"}, {"100 Low", "HTTP/1.1 100 Low\r\n"},
      {"599 High", "HTTP/1.1 599 High\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    WriteBytes(AppFile("status-range.php"),
               "Status: " + c.status + "\nContent-type: text/plain\n\nbody");
    std::string answer = service->Raw("GET", Page("status-range.php"));
    EXPECT_EQ(answer.substr(0, c.statusLine.size()), c.statusLine) << answer;
    EXPECT_NE(answer.find("\r\nStatus: " + c.status + "\r\n"), std::string::npos);
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "body\r\n");
  }
}

TEST_F(AppPagesTest, ScriptFramingLinesAreLeftOut) {
  RawOutputInterpreter raw;
  WriteBytes(AppFile("framing.php"),
             "Content-Length: 18\nTransfer-Encoding: chunked\nConnection: keep-alive\n"
             "X-Kept: yes\nContent-type: text/plain\n\nshort");
  std::string answer = service->Raw("GET", Page("framing.php"));
  std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
  EXPECT_EQ(answer.substr(head.size() + 2), "short\r\n");
  EXPECT_NE(head.find("\r\nContent-Length: 7\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("Content-Length: 18"), std::string::npos) << head;
  EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos) << head;
  EXPECT_EQ(head.find("keep-alive"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nConnection: close\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nX-Kept: yes\r\n"), std::string::npos) << head;

  // A real client reads the answer to its end.
  HttpAnswer read = Get(Page("framing.php"));
  EXPECT_EQ(read.Status, 200);
  EXPECT_EQ(read.Body, "short\r\n");
}

TEST_F(AppPagesTest, TextInACharsetItNamesReachesTheClientByteForByte) {
  RawOutputInterpreter raw;
  struct Case {
    std::string contentType, body, expected;
  };
  const Case cases[] = {
      {"text/plain; charset=windows-1252", "\x80 \xC3\xBC \xE4\nsecond\r\nthird",
       "\x80 \xC3\xBC \xE4\r\nsecond\r\nthird\r\n"},
      {"text/html; charset=ISO-8859-1", "\xC3\xBC\xFF\n", "\xC3\xBC\xFF\r\n"},
      {"text/plain; charset=iso-8859-15", "\xA4 \xC3\xBC", "\xA4 \xC3\xBC\r\n"},
      {"application/json; charset=windows-1252", "{\"a\": \"\x80\xE4\"}",
       "{\"a\": \"\x80\xE4\"}\r\n"},
      // The line rules stay: CR dropped, a NUL ends a line's text.
      {"text/plain; charset=windows-1252", std::string("a\rb\x80\0cut\nnext", 14),
       "ab\x80\r\nnext\r\n"},
      {"text/plain; charset=UTF-8", "\xC3\xBC\n", "\xC3\xBC\r\n"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.contentType + " " + std::to_string(i));
    std::string name = "charset" + std::to_string(i) + ".php";
    WriteBytes(AppFile(name), "Content-Type: " + c.contentType + "\n\n" + c.body);
    HttpAnswer answer = Get(Page(name));
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Header("content-type"), c.contentType);
    EXPECT_EQ(answer.Body, c.expected);
  }
}

TEST_F(AppPagesTest, OutputWithoutBlankLineGives500QuotingTheCommandLine) {
  RawOutputInterpreter raw;
  WriteBytes(AppFile("noblank.php"), "Content-type: text/plain\nbody without separator");
  WriteBytes(AppFile("empty.php"), "");
  // A last line of nothing but CR bytes is no line, so no blank one either.
  WriteBytes(AppFile("crtail.php"), "Content-type: text/plain\n\r\r");
  struct Case {
    std::string script, body;
  };
  const Case cases[] = {
      {"noblank.php",
       CommandLineOf("noblank.php") + "\r\nContent-type: text/plain\r\nbody without separator\r\n"},
      {"empty.php", CommandLineOf("empty.php") + "\r\n"},
      {"crtail.php", CommandLineOf("crtail.php") + "\r\nContent-type: text/plain\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    HttpAnswer answer = Get(Page(c.script));
    EXPECT_EQ(answer.Status, 500);
    EXPECT_EQ(answer.StatusLine,
              "HTTP/1.1 500 No Header Information found: " + CommandLineOf(c.script));
    EXPECT_EQ(answer.Body, c.body);
  }
}

TEST_F(AppPagesTest, MissingInterpreterGives500) {
  UseInterpreter("");
  HttpAnswer answer = Get(Page("x.php"));
  UseInterpreter("/usr/bin/php-cgi");
  std::string expected = "PHP not found: " + Interpreter().string();
  EXPECT_EQ(answer.Status, 500);
  EXPECT_EQ(answer.StatusLine, "HTTP/1.1 500 " + expected);
  EXPECT_EQ(answer.Body, expected);
}

TEST_F(AppPagesTest, ScriptEnvironment) {
  auto values = Values(
      Get(Page("env.php") + "?a=%41&b", {"Accept-Language: de", "X-Late: sp\xC3\xA4t"}).Body);
  EXPECT_EQ(values["REQUEST_METHOD"], "GET");
  EXPECT_EQ(values["CONTENT_LENGTH"], "0");
  EXPECT_EQ(values["CONTENT_TYPE"], "");
  EXPECT_EQ(values["INPUT"], "");
  EXPECT_EQ(values["QUERY_STRING"], "a=%41&b");
  EXPECT_EQ(values["REMOTE_ADDR"], "127.0.0.1");
  EXPECT_EQ(values["REMOTE_PORT"], std::to_string(service->Port()));
  EXPECT_EQ(values["REMOTE_HOST"], "LOCALHOST");
  EXPECT_EQ(values["SCRIPT_NAME"], "/app/C/anna/geheim/env.php");
  EXPECT_EQ(values["SCRIPT_FILENAME"], AppFile("env.php").string());
  EXPECT_EQ(values["SERVER_PROTOCOL"], "HTTP/1.1");
  EXPECT_EQ(values["GATEWAY_INTERFACE"], "CGI/1.1");
  EXPECT_EQ(values["REDIRECT_STATUS"], "true");
  EXPECT_EQ(values["HTTP_ACCEPT-LANGUAGE"], "de");
  EXPECT_EQ(values["HTTP_X-LATE"], "sp\xC3\xA4t");
  EXPECT_EQ(values["ZELM_USERNAME"], "anna");
  EXPECT_EQ(values["ZELM_KEY"], "geheim");
  EXPECT_EQ(values["ZELM_PORT"], std::to_string(service->Port()));
  EXPECT_EQ(values["ZELM_DATABASE"], "C");
  EXPECT_EQ(values["ZELM_VERSION"], "0");
  // The service's own environment follows.
  EXPECT_EQ(values["KESTRIX_REGISTRY"], (service->Folder() / "registry.reg").string());
}

TEST_F(AppPagesTest, ScriptInputFromTheRequestBody) {
  // A form body is the input as it came; its fields reach the script.
  auto form = Values(Post(Page("env.php"), "a=1&b=%C3%A4").Body);
  EXPECT_EQ(form["REQUEST_METHOD"], "POST");
  EXPECT_EQ(form["CONTENT_LENGTH"], "12");
  EXPECT_EQ(form["CONTENT_TYPE"], "application/x-www-form-urlencoded");
  EXPECT_EQ(form["INPUT"], "a=1&b=%C3%A4");
  EXPECT_EQ(form["POST"], "{\"a\":\"1\",\"b\":\"\\u00e4\"}");

  // Raw bytes above 127 in a form body stay the same bytes.
  auto latin = Values(Post(Page("env.php"), "t=\xE4\xF6").Body);
  EXPECT_EQ(latin["CONTENT_LENGTH"], "4");

  std::string json = "{\"name\": \"K\xC3\xB6ln\"}";
  auto posted =
      Values(Post(Page("env.php"), json, {"Content-Type: application/json; charset=utf-8"}).Body);
  EXPECT_EQ(posted["CONTENT_LENGTH"], std::to_string(json.size()));
  EXPECT_EQ(posted["CONTENT_TYPE"], "application/json");
  EXPECT_EQ(posted["INPUT"], json);

  std::string multipart =
      "--XyZ\r\nContent-Disposition: form-data; name=\"field\"\r\n\r\nvalue\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"a.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\nfile content\r\n--XyZ--\r\n";
  auto uploaded = Values(
      Post(Page("env.php"), multipart, {"Content-Type: multipart/form-data; boundary=XyZ"}).Body);
  EXPECT_EQ(uploaded["CONTENT_LENGTH"], std::to_string(multipart.size()));
  EXPECT_EQ(uploaded["CONTENT_TYPE"], "multipart/form-data; boundary=XyZ");
  EXPECT_EQ(uploaded["POST"], "{\"field\":\"value\"}");
  EXPECT_EQ(uploaded["FILES"], "{\"upload\":\"file content\"}");
}

TEST_F(AppPagesTest, OversizedEnvironmentEntryIsLeftOut) {
  const std::size_t failuresBefore = CopyFailures();
  auto values =
      Values(Get(Page("env.php") + "?after=1", {"X-Late: " + std::string(5000, 'v')}).Body);
  EXPECT_EQ(values["HTTP_X-LATE"], "");
  EXPECT_EQ(values["QUERY_STRING"], "after=1");
  EXPECT_EQ(values["ZELM_VERSION"], "0");
  EXPECT_EQ(CopyFailures(), failuresBefore + 1);
}

TEST_F(AppPagesTest, EnvironmentEntriesComeInTheirFixedOrder) {
  EnvironmentListingInterpreter listing;
  WriteBytes(AppFile("order.php"), "");
  const std::string portText = std::to_string(service->Port());
  std::vector<std::string> expected = {
      "REDIRECT_STATUS=true",
      "SCRIPT_FILENAME=" + AppFile("order.php").string(),
      "REQUEST_METHOD=GET",
      "REMOTE_ADDR=127.0.0.1",
      "REMOTE_PORT=" + portText,
      "SCRIPT_NAME=/app/C/anna/geheim/order.php",
      "SERVER_PROTOCOL=HTTP/1.1",
      "REMOTE_HOST=LOCALHOST",
      "GATEWAY_INTERFACE=CGI/1.1",
      "CONTENT_LENGTH=0",
      "CONTENT_TYPE=",
      "HTTP_X-FIRST=1",
      "HTTP_HOST=x",
      "HTTP_ACCEPT-LANGUAGE=de",
      "HTTP_X-LAST=2",
      "QUERY_STRING=q=1&r",
      "ZELM_USERNAME=anna",
      "ZELM_KEY=geheim",
      "ZELM_PORT=" + portText,
      "ZELM_DATABASE=C",
  };
  for (const std::string& entry : ServiceEnvironment()) expected.push_back(entry);
  expected.push_back("ZELM_VERSION=0");

  EXPECT_EQ(ScriptEnvironment(Page("order.php") + "?q=1&r",
                              "X-First: 1\r\nHost: x\r\nAccept-Language: de\r\nX-Last: 2\r\n"),
            expected);
}

TEST_F(AppPagesTest, EnvironmentBlockHoldsUpTo4096Bytes) {
  EnvironmentListingInterpreter listing;
  const std::string target = Page("order.php");
  const std::vector<std::string> unpadded = ScriptEnvironment(target, "Host: x\r\n");
  ASSERT_EQ(unpadded.back(), "ZELM_VERSION=0");
  // A header entry "HTTP_X-PAD=..." that fills the block to its last byte.
  const std::size_t entryFrame = std::string("HTTP_X-PAD=").size() + 1;
  ASSERT_LT(BlockSize(unpadded) + entryFrame, 4096u);
  const std::size_t fill = 4096 - BlockSize(unpadded) - entryFrame;

  const std::size_t failuresBefore = CopyFailures();
  const std::vector<std::string> full =
      ScriptEnvironment(target, "Host: x\r\nX-Pad: " + std::string(fill, 'p') + "\r\n");
  EXPECT_EQ(BlockSize(full), 4096u);
  EXPECT_EQ(full.back(), "ZELM_VERSION=0");
  EXPECT_EQ(CopyFailures(), failuresBefore);

  // One byte more: the last entry no longer fits, and only it is left out.
  const std::vector<std::string> over =
      ScriptEnvironment(target, "Host: x\r\nX-Pad: " + std::string(fill + 1, 'p') + "\r\n");
  ASSERT_EQ(over.size(), full.size() - 1);
  EXPECT_EQ(over.back(), full[full.size() - 2]);
  EXPECT_EQ(CopyFailures(), failuresBefore + 1);
}

TEST_F(AppPagesTest, ProxyHeaderDoesNotReachTheScript) {
  // HTTP_PROXY would be taken for the script's own proxy setting.
  EnvironmentListingInterpreter listing;
  for (const std::string name : {"Proxy", "proxy", "PROXY"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> entries = ScriptEnvironment(
        Page("order.php"), "Host: x\r\n" + name + ": http://evil:1\r\nX-Proxy: kept\r\n");
    for (const std::string& entry : entries) {
      EXPECT_NE(platform::text::UpperCase(entry.substr(0, 11)), "HTTP_PROXY=") << entry;
    }
    EXPECT_NE(std::find(entries.begin(), entries.end(), "HTTP_X-PROXY=kept"), entries.end());
    EXPECT_EQ(entries.back(), "ZELM_VERSION=0");
  }
}

TEST_F(AppPagesTest, ZelmVersionIsTheSiblingProgramsFileVersion) {
  fs::path sibling = ProgramFolder() / "system/clients/tarvik.exe";
  WriteBytes(sibling, pe_test::SampleImage());
  auto values = Values(Get(Page("env.php")).Body);
  fs::remove(sibling);
  EXPECT_EQ(values["ZELM_VERSION"], "3.1.4.15");
}

}  // namespace
