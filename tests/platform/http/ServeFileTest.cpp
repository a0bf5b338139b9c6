// Serving a file through the whole pipeline: the MIME table and If-Modified-Since.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/http/Http.h"
#include "support/TestFiles.h"

using platform::http::HttpContext;
using platform::http::HttpRequestInfo;
using platform::http::HttpResponseInfo;
using platform::http::MimeTypeOf;

namespace {

// Sun, 06 Nov 1994 08:49:37 GMT
constexpr std::time_t FileTime = 784111777;

class ServeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (folder.Path() / "Report 1.PDF").string();
    testing_support::WriteBytes(path, std::string("%PDF\0\r\n", 7));
    timespec times[2] = {{FileTime, 0}, {FileTime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    server.Events.OnCommandGet = [this](HttpContext& context, HttpRequestInfo& request,
                                        HttpResponseInfo& response) {
      response.SmartServeFile(context, request, path);
    };
  }

  std::string Serve(const std::string& extraHeader = "") {
    return server.ServeRawRequest("GET /f HTTP/1.1\r\nHost: x\r\n" + extraHeader + "\r\n");
  }

  testing_support::TemporaryFolder folder;
  std::string path;
  platform::http::HttpServer server;
};

}  // namespace

TEST_F(ServeFileTest, AnswersWithTheFileAsAnAttachment) {
  std::string answer = Serve();
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("Content-Type: application/pdf\r\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("Content-Length: 7\r\n"), std::string::npos);
  EXPECT_NE(answer.find("Content-Disposition: attachment; filename=\"Report 1.PDF\";\r\n"),
            std::string::npos);
  EXPECT_NE(answer.find("Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n"), std::string::npos);
  EXPECT_EQ(answer.substr(answer.size() - 11), std::string("\r\n\r\n%PDF\0\r\n", 11));
}

TEST_F(ServeFileTest, IfModifiedSinceWithinTwoSecondsGives304) {
  struct Case {
    std::string since;
    bool notModified;
  };
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", true},
      {"Sunday, 06-Nov-94 08:49:37 GMT", true},
      {"Sun Nov  6 08:49:37 1994", true},
      {"Sun, 06 Nov 1994 08:49:38 GMT", true},
      {"Sun, 06 Nov 1994 08:49:36 GMT", true},
      {"Sun, 06 Nov 1994 08:49:39 GMT", false},
      {"Sun, 06 Nov 1994 08:49:35 GMT", false},
      {"Mon, 07 Nov 1994 08:49:37 GMT", false},
      {"", false},
      {"yesterday", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.since);
    std::string answer = Serve("If-Modified-Since: " + c.since + "\r\n");
    if (c.notModified) {
      EXPECT_EQ(answer.rfind("HTTP/1.1 304 ", 0), 0u) << answer;
      EXPECT_NE(answer.find("Content-Length: 0\r\n"), std::string::npos);
      EXPECT_EQ(answer.substr(answer.size() - 4), "\r\n\r\n");
    } else {
      EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
    }
  }
}

TEST_F(ServeFileTest, FreshnessCountsFromTheExactLastWriteTime) {
  // Written at 08:49:37.9: within two seconds of it lie 08:49:36 up to 08:49:39.
  timespec times[2] = {{FileTime, 900000000}, {FileTime, 900000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const struct {
    const char* Since;
    bool NotModified;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:39 GMT", true},
      {"Sun, 06 Nov 1994 08:49:36 GMT", true},
      {"Sun, 06 Nov 1994 08:49:40 GMT", false},
      {"Sun, 06 Nov 1994 08:49:35 GMT", false},
  };
  for (const auto& c : cases) {
    const std::string answer = Serve("If-Modified-Since: " + std::string(c.Since) + "\r\n");
    EXPECT_EQ(answer.rfind(c.NotModified ? "HTTP/1.1 304 " : "HTTP/1.1 200 ", 0), 0u) << c.Since;
  }
}

TEST_F(ServeFileTest, MissingFileRaises) {
  std::filesystem::remove(path);
  EXPECT_EQ(Serve().rfind("HTTP/1.1 500 ", 0), 0u);
}

TEST(MimeTableTest, ContentTypeOfTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "text/html"},
      {"/a/b/STYLE.CSS", "text/css"},
      {"app.js", "application/javascript"},
      {"logo.png", "image/png"},
      {"archive.tar.gz", "application/x-gzip"},
      {"noextension", "application/octet-stream"},
      {"dir.d/file", "application/octet-stream"},
      {"page.php", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(MimeTypeOf(name), type) << name;
}
