// What a careless or hostile template may cost: every limit of one export ends in
// ReportError "<template path>: <cause>" before the work reaches cairo, pango or GLib, in
// the room that owns it (template, data, expressions, layout, drawing).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ReportFiles.h"
#include "platform/report/Limits.h"
#include "platform/report/Report.h"
#include "platform/report/data/Data.h"
#include "platform/report/drawing/Pictures.h"

using platform::report::DataTable;
using platform::report::Limits;
using platform::report::MemorySource;
using platform::report::PictureSize;
using platform::report::Report;
using platform::report::ReportError;
using report_test::Fr3;
using testing_support::TemporaryFolder;
using testing_support::WriteBytes;

namespace {

// A JPEG of 41 bytes whose start-of-frame claims 30000 x 30000 pixels, after the class
// name FastReport writes in front of it.
const std::string kHugeJpegPropData =
    "0A544A504547496D616765"
    "FFD8FFE000104A46494600010100000100010000"
    "FFC0000B0875307530010111"
    "00FFD9";

// A JPEG of the same kind that claims width x height.
std::string JpegClaiming(unsigned width, unsigned height) {
  char size[9];
  std::snprintf(size, sizeof size, "%04X%04X", height, width);
  return "0A544A504547496D616765FFD8FFC0000B08" + std::string(size) + "010111FFD9";
}

// A PNG header (signature and IHDR) that claims width x height.
std::string PngClaiming(unsigned width, unsigned height) {
  char size[17];
  std::snprintf(size, sizeof size, "%08X%08X", width, height);
  return "0954506E67496D61676589504E470D0A1A0A0000000D49484452" + std::string(size) + "0802000000";
}

// The headers of a BMP (file header and 40-byte info header) that claim width x height,
// as hex; a negative height is a BMP whose rows run top down.
std::string BmpClaiming(std::int32_t width, std::int32_t height) {
  const auto le = [](std::uint32_t value) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", value & 0xFF, (value >> 8) & 0xFF,
                  (value >> 16) & 0xFF, value >> 24);
    return std::string(hex);
  };
  return "424D" + le(54) + le(0) + le(54) + le(40) + le(static_cast<std::uint32_t>(width)) +
         le(static_cast<std::uint32_t>(height)) + "0100" + "1800" + le(0) + le(0) + le(0) + le(0) +
         le(0) + le(0);
}

// A barcode of the type that encodes text.
std::string Barcode(const std::string& type, const std::string& text) {
  return "<TfrxBarCodeView Name=\"Code\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"100\" "
         "BarType=\"" +
         type + "\" Text=\"" + text + "\"/>";
}

std::string Picture(const std::string& propData) {
  return "<TfrxPictureView Name=\"Bild\" Left=\"0\" Top=\"0\" Width=\"40\" Height=\"40\" "
         "Picture.PropData=\"" +
         propData + "\"/>";
}

std::string Memo(const std::string& text) {
  return "<TfrxMemoView Name=\"M\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"" +
         text + "\"/>";
}

std::string Rows(const std::string& attributes, const std::string& objects) {
  return "<TfrxMasterData Name=\"D\" " + attributes + ">" + objects + "</TfrxMasterData>";
}

std::string Repeated(const std::string& part, std::size_t times) {
  std::string whole;
  for (std::size_t i = 0; i < times; ++i) whole += part;
  return whole;
}

// The table "Q" with one column "Text", of rows copies of value.
DataTable Table(std::size_t rows, const std::string& value) {
  DataTable table{"Q", "Liste", {"Text"}, {}};
  table.Rows.assign(rows, {value});
  return table;
}

const std::string kQuery = "<TfrxADOQuery Name=\"Q\" UserName=\"Liste\" SQL.Text=\"SELECT\"/>";

TEST(ReportLimits, EachLimitEndsTheExportNamingTheTemplate) {
  const std::string huge(10 * 1024 * 1024, 'x');
  const std::string hundredKiB(100 * 1024, 'x');
  const struct {
    const char* What;
    std::string Template;
    std::vector<DataTable> Data;
    std::string Cause;
  } cases[] = {
      {"picture header of 30000 x 30000",
       Fr3("", Rows("Height=\"40\"", Picture(kHugeJpegPropData))),
       {},
       "the picture Bild has 30000 x 30000 pixels, more than 25000000"},
      {"PNG header beyond the pixels",
       Fr3("", Rows("Height=\"40\"", Picture(PngClaiming(6000, 5000)))),
       {},
       "the picture Bild has 6000 x 5000 pixels, more than 25000000"},
      {"pictures of one page",
       Fr3("", Rows("Height=\"40\" RowCount=\"3\"", Picture(JpegClaiming(5000, 4000)))),
       {},
       "the pictures of one page have more than 50000000 pixels"},
      {"RowCount of two million",
       Fr3("", Rows("Height=\"0\" RowCount=\"2000000\"", "")),
       {},
       "the report has more than 100000 rows of data bands"},
      {"a memo of 10 MB",
       Fr3("", Rows("Height=\"20\"", Memo(huge))),
       {},
       "a memo's text has more than 262144 bytes"},
      {"a memo of 10 MB without expressions",
       Fr3("", Rows("Height=\"20\"",
                    "<TfrxMemoView Name=\"M\" AllowExpressions=\"False\" "
                    "Text=\"" +
                        huge + "\"/>")),
       {},
       "a memo's text has more than 262144 bytes"},
      {"a memo that its fields make large",
       Fr3("", Rows("Height=\"20\" DataSet=\"Q\"", Memo(Repeated("[Liste.&#34;Text&#34;]", 3))),
           kQuery),
       {Table(1, hundredKiB)},
       "a memo's text has more than 262144 bytes"},
      {"texts of all memos",
       Fr3("", Rows("Height=\"0\" RowCount=\"400\"", Memo(std::string(200 * 1024, 'x')))),
       {},
       "the report has more than 67108864 bytes of text"},
      {"pages",
       Fr3("", Rows("Height=\"1000\" RowCount=\"10001\"", "")),
       {},
       "the report has more than 10000 pages"},
      {"objects",
       Fr3("", Rows("Height=\"0\" RowCount=\"100000\"", Repeated(Memo("x"), 11))),
       {},
       "the report has more than 1000000 objects"},
      {"rows of the datasets",
       Fr3("", "", kQuery),
       {Table(Limits::MaxRows + 1, "x")},
       "the datasets hold more than 100000 rows"},
      {"bytes of the datasets",
       Fr3("", "", kQuery),
       {Table(65, std::string(1024 * 1024, 'x'))},
       "the datasets hold more than 67108864 bytes"},
      {"a Width of 3.6e82",
       Fr3("", Rows("Height=\"20\"", "<TfrxMemoView Name=\"M\" Width=\"3.6e82\"/>")),
       {},
       "M.Width \"3.6e82\" is beyond the largest size a template may state"},
      {"nesting",
       Fr3("", Rows("", Repeated("<a>", 40) + Repeated("</a>", 40))),
       {},
       "the template's elements are nested more than 32 deep"},
      {"BMP header beyond the pixels",
       Fr3("", Rows("Height=\"40\"", Picture("07544269746D6170" + BmpClaiming(6000, -5000)))),
       {},
       "the picture Bild has 6000 x 5000 pixels, more than 25000000"},
      {"a picture field beyond its bytes",
       Fr3("",
           Rows("Height=\"40\" DataSet=\"Q\"",
                "<TfrxPictureView Name=\"Bild\" DataSetName=\"Liste\" DataField=\"Foto\"/>"),
           kQuery),
       {DataTable{"Q", "Liste", {"Foto"}, {{std::string(Limits::MaxPictureFieldBytes + 1, 'x')}}}},
       "the field Liste.Foto holds a picture of more than 16777216 bytes"},
      {"a barcode's text",
       Fr3("", Rows("Height=\"100\"", Barcode("bcCode128", std::string(9000, '1')))),
       {},
       "the barcode Code encodes more than 8192 bytes"},
      {"modules of one page's barcodes: 32 of the largest QR codes",
       Fr3("", Rows("Height=\"0\" RowCount=\"32\"", Barcode("bcCodeQR", std::string(7000, '7')))),
       {},
       "the barcodes of one page have more than 1000000 modules"},
      {"cells of a table",
       Fr3("", Rows("Height=\"40\"", "<TfrxTableObject Name=\"Tabelle\">" +
                                         Repeated("<TfrxTableColumn Width=\"1\"/>", 101) +
                                         Repeated("<TfrxTableRow Height=\"1\"/>", 100) +
                                         "</TfrxTableObject>")),
       {},
       "the table Tabelle has more than 10000 cells"},
      {"columns of a table that together pass the largest size",
       Fr3("", Rows("Height=\"40\"", "<TfrxTableObject Name=\"Tabelle\">" +
                                         Repeated("<TfrxTableColumn Width=\"60000\"/>", 2) +
                                         "<TfrxTableRow Height=\"1\"/></TfrxTableObject>")),
       {},
       "the table Tabelle reaches beyond the largest size a template may state"},
      {"an unknown dataset",
       Fr3("", Rows("Height=\"20\" DataSet=\"Fehlt\"", "")),
       {},
       "unknown dataset Fehlt"},
  };
  TemporaryFolder folder;
  const std::string path = (folder.Path() / "feindlich.fr3").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    WriteBytes(path, c.Template);
    Report report(std::make_unique<MemorySource>(c.Data), folder.Path().string());
    const auto started = std::chrono::steady_clock::now();
    try {
      ASSERT_TRUE(report.LoadFromFile(path));
      report.ExportToPdf((folder.Path() / "out.pdf").string(), {});
      ADD_FAILURE() << "no error";
    } catch (const ReportError& error) {
      EXPECT_EQ(std::string(error.what()), path + ": " + c.Cause);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "out.pdf"));
  }
}

TEST(ReportLimits, TheTemplateFileIsBoundedAndOnlyARegularFileIsRead) {
  TemporaryFolder folder;
  const std::string large = (folder.Path() / "gross.fr3").string();
  WriteBytes(large, Fr3("", ""));
  std::filesystem::resize_file(large, Limits::MaxTemplateBytes + 1);
  const std::string device = (folder.Path() / "null.fr3").string();
  std::filesystem::create_symlink("/dev/zero", device);
  Report report;
  for (const auto& [path, cause] : {std::pair{large, ": the template has more than 16777216 bytes"},
                                    std::pair{device, ": Invalid argument"}}) {
    try {
      report.LoadFromFile(path);
      ADD_FAILURE() << "no error for " << path;
    } catch (const ReportError& error) {
      EXPECT_EQ(std::string(error.what()), path + cause);
    }
  }
}

TEST(ReportLimits, PictureSizesComeFromTheHeaderAlone) {
  const auto bytes = [](const std::string& propData) {
    return report_test::ImageFileOf(propData, propData.starts_with("09")   ? 9
                                              : propData.starts_with("07") ? 7
                                                                           : 10);
  };
  const struct {
    std::string Image;
    unsigned Width, Height;
  } cases[] = {
      {bytes(report_test::kPngPropData), 4, 3},
      {bytes(report_test::kJpegPropData), 8, 6},
      {bytes(kHugeJpegPropData), 30000, 30000},
      {bytes(PngClaiming(0x7FFFFFFF, 0x7FFFFFFF)), 0x7FFFFFFF, 0x7FFFFFFF},
      {bytes("07544269746D6170" + BmpClaiming(7, 3)), 7, 3},
      {bytes("07544269746D6170" + BmpClaiming(30000, -30000)), 30000, 30000},
      {bytes("07544269746D6170" + BmpClaiming(0x7FFFFFFF, INT32_MIN)), 0x7FFFFFFF, 0x80000000},
  };
  for (const auto& c : cases) {
    const auto size = PictureSize(c.Image);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->Width, c.Width);
    EXPECT_EQ(size->Height, c.Height);
  }
  for (const std::string& none :
       {std::string(), std::string("GIF89a"), bytes(PngClaiming(0, 10)), bytes(JpegClaiming(10, 0)),
        std::string("\xFF\xD8\xFF\xE0\x00\x10", 6), std::string("\x89PNG\r\n\x1a\n", 8),
        bytes("07544269746D6170" + BmpClaiming(0, 10)),
        bytes("07544269746D6170" + BmpClaiming(-4, 10)), std::string("BM")}) {
    EXPECT_FALSE(PictureSize(none).has_value());
  }
}

}  // namespace
