// Files a template names, read only inside the document folder: links, FIFOs, devices,
// files elsewhere and files too large, as a template's FileLink reaches them.
#include "platform/report/template/LinkedFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "ReportFiles.h"
#include "platform/report/Limits.h"

using platform::report::Limits;
using platform::report::ParseTemplate;
using platform::report::ReadLinkedFile;
using platform::report::ReportError;
using platform::report::TemplateFiles;
using testing_support::TemporaryFolder;
using testing_support::WriteBytes;
namespace fs = std::filesystem;

namespace {

class LinkedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Docs() / "Vorlagen");
    WriteBytes(Docs() / "logo.png", "logo");
    WriteBytes(Docs() / "Bilder" / "stempel.jpg", "stempel");
    WriteBytes(folder_.Path() / "geheim.png", "geheim");
    fs::create_symlink(Docs() / "logo.png", Docs() / "Bilder" / "link-innen.png");
    fs::create_symlink(folder_.Path() / "geheim.png", Docs() / "link-aussen.png");
    fs::create_symlink("/dev/zero", Docs() / "null.png");
    fs::create_symlink(folder_.Path(), Docs() / "oben");
    ASSERT_EQ(::mkfifo((Docs() / "fifo.png").c_str(), 0600), 0);
    fs::create_directory(Docs() / "ordner.png");
  }
  fs::path Docs() const { return folder_.Path() / "pubDocs"; }
  // As a template in pubDocs/Vorlagen names them.
  std::optional<std::string> Read(const std::string& link) const {
    return ReadLinkedFile(link, TemplateFiles{(Docs() / "Vorlagen").string(), Docs().string()});
  }

  TemporaryFolder folder_;
};

TEST_F(LinkedFilesTest, OnlyRegularFilesInsideTheDocumentFolderAreRead) {
  const struct {
    std::string Link;
    std::optional<std::string> Bytes;
  } cases[] = {
      {"../logo.png", "logo"},
      {"..\\Bilder\\stempel.jpg", "stempel"},
      {(Docs() / "Bilder" / "stempel.jpg").string(), "stempel"},
      {"../Bilder/link-innen.png", "logo"},  // a link whose target is inside
      {"../../geheim.png", std::nullopt},
      {(folder_.Path() / "geheim.png").string(), std::nullopt},
      {"../link-aussen.png", std::nullopt},  // a link to a file outside
      {"../oben/geheim.png", std::nullopt},  // through a linked folder
      {"../null.png", std::nullopt},         // a device
      {"/dev/zero", std::nullopt},
      {"/proc/self/environ", std::nullopt},
      {"../ordner.png", std::nullopt},
      {"../fehlt.png", std::nullopt},
      {"C:\\Programme\\Firma\\logo.png", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.Link), c.Bytes) << c.Link;
}

TEST_F(LinkedFilesTest, AFifoNeitherBlocksNorIsRead) {
  // Nobody writes to the FIFO: opening it for reading would wait for ever.
  auto read = std::async(std::launch::async, [&] { return Read("../fifo.png"); });
  ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(read.get(), std::nullopt);
}

TEST_F(LinkedFilesTest, AFileBeyondTheLimitRefusesTheTemplate) {
  WriteBytes(Docs() / "gross.png", std::string(Limits::MaxPictureFileBytes, 'x'));
  EXPECT_EQ(Read("../gross.png").value_or("").size(), Limits::MaxPictureFileBytes);
  fs::resize_file(Docs() / "gross.png", Limits::MaxPictureFileBytes + 1);
  EXPECT_THROW(Read("../gross.png"), ReportError);
  try {
    ParseTemplate(report_test::Fr3("",
                                   "<TfrxReportTitle Name=\"T\" Height=\"40\">"
                                   "<TfrxPictureView Name=\"Bild\" FileLink=\"gross.png\"/>"
                                   "</TfrxReportTitle>"),
                  TemplateFiles{Docs().string(), Docs().string()});
    ADD_FAILURE() << "no error";
  } catch (const ReportError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Bild.FileLink: the file gross.png has more than 16777216 bytes, more than a "
              "picture may have");
  }
}

}  // namespace
