// Document upload and phone registration of the real binary: files sent by real multipart
// clients (the curl program, a browser form in headless Chromium, and bodies of the
// test's own) land byte for byte in the employee's inbox folder; "/smartlogin" writes the
// phone's push values into its existing registry key.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "integration/support/ProcessMemory.h"
#include "integration/support/RunningService.h"
#include "support/Programs.h"
#include "support/TestDatabase.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const char* const Login = "m=C&u=anna&p=geheim";

std::string PhoneKey(const std::string& code, const std::string& extra = "") {
  return "\r\n; the phone " + code + "\r\n[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\Smartphones\\" +
         code + "]\r\n\"Mandant\"=\"C\"\r\n\"UserId\"=dword:00000001\r\n" + extra;
}

class DocumentRoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    database = std::make_unique<TestDatabase>(WithEmployeeAnna());
    service = std::make_unique<RunningService>();
    ASSERT_TRUE(service->Start(database->ClientKey("C", DataDir().string()) + PhoneKey("P1") +
                               PhoneKey("P2", "\"PushId\"=\"alt\"\r\n")));
  }
  static void TearDownTestSuite() {
    service.reset();
    database.reset();
  }

  static fs::path DataDir() { return service->Folder() / "data"; }
  // anna has RecId 1.
  static fs::path Inbox() { return DataDir() / "incoming" / "documents" / "1"; }
  static fs::path RegistryFile() { return service->Folder() / "registry.reg"; }

  // A multipart body of the test's own, with the boundary XyZ.
  static HttpAnswer PostMultipart(const std::string& body) {
    return CurlRequest("POST", service->Url("/senddocument?" + std::string(Login)),
                       {"Content-Type: multipart/form-data; boundary=XyZ"}, body);
  }
  static std::string FilePart(const std::string& disposition, const std::string& content) {
    return "--XyZ\r\nContent-Disposition: form-data; name=\"datei\"; " + disposition +
           "\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--XyZ--\r\n";
  }

  inline static std::unique_ptr<TestDatabase> database;
  inline static std::unique_ptr<RunningService> service;
};

TEST_F(DocumentRoutesTest, CurlUploadLandsByteForByteAndReplacesTheOldFile) {
  const TemporaryFolder folder;
  for (const std::string& content : {BinaryBytes(200000), std::string("kürzer")}) {
    WriteBytes(folder.Path() / "upload.bin", content);
    const std::string answer = RunAndCapture(
        "curl -s -F 'notiz=eine Zeile' -F 'datei=@" + (folder.Path() / "upload.bin").string() +
        ";filename=Prüfbericht.pdf' '" + service->Url("/senddocument?" + std::string(Login)) + "'");
    EXPECT_EQ(answer, "callback({\"succeed\": true})");
    EXPECT_EQ(ReadBytes(Inbox() / "Prüfbericht.pdf"), content);
    // The ERP's group may read the documents; other local users may not.
    EXPECT_EQ(PermissionsOf(Inbox() / "Prüfbericht.pdf") & 0007, 0u);
    EXPECT_EQ(PermissionsOf(Inbox()) & 0007, 0u);
  }
}

TEST_F(DocumentRoutesTest, ContentAndNamesAsTheBodyGivesThem) {
  struct Case {
    const char* Name;
    std::string Disposition;
    std::string Content;
    std::string StoredAs;
  };
  const std::vector<Case> cases = {
      {"DelimiterTextInsideTheContent", "filename=\"grenze.bin\"",
       "vorher--XyZ\r\nnoch--XyZ--" + BinaryBytes(1000), "grenze.bin"},
      {"EncodedWord", "filename=\"=?UTF-8?B?TcO8bGxlci50eHQ=?=\"", "Inhalt", "Müller.txt"},
      {"PathPartsAndForbiddenCharacters", "filename=\"docs/2024/a:b?.txt\"", "x", "a_b_.txt"},
      {"WindowsPath", "filename=\"C:\\Users\\anna\\Bericht.txt\"", "y", "Bericht.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const HttpAnswer answer = PostMultipart(FilePart(c.Disposition, c.Content));
    EXPECT_EQ(answer.Status, 200) << answer.Body;
    EXPECT_EQ(ReadBytes(Inbox() / c.StoredAs), c.Content);
  }
}

TEST_F(DocumentRoutesTest, BodyWithoutAUsableNameFailsBeforeTouchingTheDisk) {
  const TemporaryFolder before;
  for (const std::string& body :
       {std::string(
            "--XyZ\r\nContent-Disposition: form-data; name=\"notiz\"\r\n\r\nText\r\n--XyZ--\r\n"),
        FilePart("filename=\"..\"", "weg"), FilePart("filename=\".\"", "weg"),
        FilePart("filename=\"=?UTF-8?Q?a=00b?=\"", "weg")}) {
    const HttpAnswer answer = PostMultipart(body);
    EXPECT_EQ(answer.Status, 500) << body;
  }
  // Nothing was written next to the inbox folder either.
  EXPECT_FALSE(fs::exists(DataDir() / "incoming" / "documents" / "weg"));
  EXPECT_FALSE(fs::exists(DataDir() / "incoming" / "weg"));
}

// A part header of tens of megabytes, within the body limit: a Content-Disposition of
// nothing but ";" once cost the service 18 times the body, a file name of encoded words
// 11 times (four such uploads at once 2.6 GB). File-naming headers beyond their bound are
// refused before they are decoded.
TEST_F(DocumentRoutesTest, HugePartHeadersAreRefusedInLittleMemoryAndWriteNothing) {
  if (UnderSanitizer) GTEST_SKIP() << "the memory would be the sanitizer's";
  const std::size_t headerBytes = 63 * 1024 * 1024;
  const auto repeated = [headerBytes](const std::string& piece) {
    std::string text;
    text.reserve(headerBytes + piece.size());
    while (text.size() < headerBytes) text += piece;
    return text;
  };
  const struct {
    const char* name;
    std::string headers;
    std::size_t parallel;
  } cases[] = {
      {"EncodedWords",
       "Content-Disposition: form-data; name=\"datei\"; filename=\"" +
           repeated("=?utf-8?B?w6TDtsO8?= ") + "\"",
       4},
      {"Semicolons",
       "Content-Disposition: form-data; name=\"datei\"" + repeated(";") +
           "; filename=\"riesig.txt\"",
       1},
      {"ContentTypeName",
       "Content-Disposition: form-data; name=\"datei\"\r\nContent-Type: text/plain; name=\"" +
           repeated("=?iso-8859-1?Q?=E4?=") + "\"",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunningService own;
    const fs::path dataDir = own.Folder() / "data";
    ASSERT_TRUE(own.Start(database->ClientKey("C", dataDir.string())));
    const std::string body = "--XyZ\r\n" + c.headers + "\r\n\r\ninhalt\r\n--XyZ--\r\n";
    const std::size_t idle = PeakMemory(own.Server().Pid());

    std::vector<std::future<HttpAnswer>> answers;
    for (std::size_t i = 0; i < c.parallel; ++i) {
      answers.push_back(std::async(std::launch::async, [&] {
        return CurlRequest("POST", own.Url("/senddocument?" + std::string(Login)),
                           {"Content-Type: multipart/form-data; boundary=XyZ"}, body);
      }));
    }
    for (auto& answer : answers) {
      const HttpAnswer refused = answer.get();
      EXPECT_EQ(refused.Status, 500);
      EXPECT_NE(refused.Body.find("Kopfzeilen eines Teils des Uploads sind zu lang"),
                std::string::npos)
          << refused.Body.substr(0, 200);
    }
    // The bodies themselves, received and held as a whole, and little beyond them.
    const std::size_t grown = PeakMemory(own.Server().Pid()) - idle;
    EXPECT_LT(grown, 2 * c.parallel * body.size()) << grown / (1024 * 1024) << " MiB";
    if (fs::exists(dataDir)) {
      for (const auto& entry : fs::recursive_directory_iterator(dataDir)) {
        EXPECT_TRUE(entry.is_directory()) << entry.path();
      }
    }
    // The service goes on taking uploads.
    EXPECT_EQ(CurlRequest("POST", own.Url("/senddocument?" + std::string(Login)),
                          {"Content-Type: multipart/form-data; boundary=XyZ"},
                          FilePart("filename=\"danach.txt\"", "x"))
                  .Status,
              200);
  }
}

TEST_F(DocumentRoutesTest, ALinkOfTheDocumentsNameIsReplacedAndItsTargetKept) {
  // Whoever can place a link in the inbox must not make an upload write outside it.
  const TemporaryFolder outside;
  WriteBytes(outside.Path() / "target.txt", "bleibt");
  fs::create_directories(Inbox());
  fs::create_symlink(outside.Path() / "target.txt", Inbox() / "verweis.txt");

  const HttpAnswer answer = PostMultipart(FilePart("filename=\"verweis.txt\"", "neu"));

  EXPECT_EQ(answer.Status, 200) << answer.Body;
  EXPECT_FALSE(fs::is_symlink(Inbox() / "verweis.txt"));
  EXPECT_EQ(ReadBytes(Inbox() / "verweis.txt"), "neu");
  EXPECT_EQ(ReadBytes(outside.Path() / "target.txt"), "bleibt");
}

TEST_F(DocumentRoutesTest, BrowserFormUploadsAFile) {
  const TemporaryFolder folder;
  // The page builds the file in the browser (every byte value, the boundary's dashes at a
  // line start) and submits it through a file input, as a person would.
  const std::string page =
      "<!DOCTYPE html><html><body><form id=\"f\" method=\"post\" enctype=\"multipart/form-data\" "
      "action=\"" +
      service->Url("/senddocument?" + std::string(Login)) +
      "\"><input type=\"text\" name=\"titel\" value=\"Bericht\"><input type=\"file\" "
      "name=\"datei\" id=\"d\"></form><script>"
      "const bytes = new Uint8Array(70000); for (let i = 0; i < bytes.length; ++i) "
      "bytes[i] = (i * 131 + 7) % 256;"
      "const dt = new DataTransfer(); dt.items.add(new File([bytes], 'Größe–Ä.bin'));"
      "document.getElementById('d').files = dt.files; document.getElementById('f').submit();"
      "</script></body></html>";
  WriteBytes(folder.Path() / "upload.html", page);
  const std::string dom = RenderedByChromium("file://" + (folder.Path() / "upload.html").string(),
                                             folder.Path() / "profile");
  EXPECT_NE(dom.find("callback({\"succeed\": true})"), std::string::npos) << dom;
  EXPECT_EQ(ReadBytes(Inbox() / "Größe–Ä.bin"), BinaryBytes(70000));
}

TEST_F(DocumentRoutesTest, SmartLoginWritesOnlyIntoAnExistingPhoneKey) {
  const std::string before = ReadBytes(RegistryFile());
  const std::string target = "/smartlogin?" + std::string(Login);
  // Without "push" nothing is written; an unknown phone gets no key.
  EXPECT_EQ(service->Get(target + "&pushkind=apns&smartcode=P1").Body, "callback({succeed: true})");
  EXPECT_EQ(service->Get(target + "&Push=neu&smartcode=P9").Body, "callback({succeed: true})");
  EXPECT_EQ(ReadBytes(RegistryFile()), before);

  // Two phones registered at the same time: each write keeps the other's.
  auto first = std::async(std::launch::async, [&] {
    return service->Get(target + "&push=id-1&pushkind=apns&smartcode=P1");
  });
  auto second = std::async(std::launch::async,
                           [&] { return service->Get(target + "&Push=id-2&smartcode=P2"); });
  EXPECT_EQ(first.get().Body, "callback({succeed: true})");
  EXPECT_EQ(second.get().Body, "callback({succeed: true})");
  const std::string after = ReadBytes(RegistryFile());
  EXPECT_NE(after.find(
                "[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\Smartphones\\P1]\r\n\"Mandant\"=\"C\"\r\n"
                "\"UserId\"=dword:00000001\r\n\"PushId\"=\"id-1\"\r\n\"PushKind\"=\"apns\"\r\n"),
            std::string::npos)
      << after;
  // A missing kind is written as empty text; the comment lines stay.
  EXPECT_NE(after.find("\"PushId\"=\"id-2\"\r\n\"PushKind\"=\"\"\r\n"), std::string::npos) << after;
  EXPECT_NE(after.find("; the phone P2\r\n"), std::string::npos) << after;
  EXPECT_EQ(after.find("P9"), std::string::npos);
}

}  // namespace
