// What the report tests share: a .fr3 template written from its parts, and a PDF read back
// through poppler's tools (document information, text, pixels).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/report/Report.h"
#include "platform/report/expressions/Expressions.h"
#include "support/Programs.h"
#include "support/TestFiles.h"

namespace report_test {

// A 4 x 3 pixel red PNG, after the class name FastReport writes in front of it.
inline const std::string kPngPropData =
    "0954506E67496D61676589504E470D0A1A0A0000000D49484452000000040000000308020000003B96399100"
    "00001049444154789C63F8CFC000470C383900F5310BF5357BFB820000000049454E44AE426082";

// An 8 x 6 pixel blue JPEG (libjpeg at quality 95 decodes it to 0000FE), after its class name.
inline const std::string kJpegPropData =
    "0A544A504547496D616765"
    "FFD8FFE000104A46494600010100000100010000FFDB00430002010101010102010101020202020204030202"
    "02020504040304060506060605060606070908060709070606080B08090A0A0A0A0A06080B0C0B0A0C090A0A"
    "0AFFDB004301020202020202050303050A0706070A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A"
    "0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0AFFC000110800060008030122000211010311"
    "01FFC4001F0000010501010101010100000000000000000102030405060708090A0BFFC400B5100002010303"
    "020403050504040000017D01020300041105122131410613516107227114328191A1082342B1C11552D1F024"
    "33627282090A161718191A25262728292A3435363738393A434445464748494A535455565758595A63646566"
    "6768696A737475767778797A838485868788898A92939495969798999AA2A3A4A5A6A7A8A9AAB2B3B4B5B6B7"
    "B8B9BAC2C3C4C5C6C7C8C9CAD2D3D4D5D6D7D8D9DAE1E2E3E4E5E6E7E8E9EAF1F2F3F4F5F6F7F8F9FAFFC400"
    "1F0100030101010101010101010000000000000102030405060708090A0BFFC400B511000201020404030407"
    "05040400010277000102031104052131061241510761711322328108144291A1B1C109233352F0156272D10A"
    "162434E125F11718191A262728292A35363738393A434445464748494A535455565758595A63646566676869"
    "6A737475767778797A82838485868788898A92939495969798999AA2A3A4A5A6A7A8A9AAB2B3B4B5B6B7B8B9"
    "BAC2C3C4C5C6C7C8C9CAD2D3D4D5D6D7D8D9DAE2E3E4E5E6E7E8E9EAF2F3F4F5F6F7F8F9FAFFDA000C030100"
    "02110311003F00FC73A28A2BFDFC3F2B3FFFD9";

// The image file inside such PropData: the text after the class name, as bytes.
inline std::string ImageFileOf(const std::string& propData, std::size_t classNameBytes) {
  std::string bytes;
  for (std::size_t i = 2 * (1 + classNameBytes); i + 1 < propData.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(propData.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// A template of one report page; page attributes in mm, bands and data page as XML.
inline std::string Fr3(const std::string& pageAttributes, const std::string& bands,
                       const std::string& dataPage = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9\">\n" +
         (dataPage.empty() ? std::string()
                           : "<TfrxDataPage Name=\"Data\">" + dataPage + "</TfrxDataPage>\n") +
         "<TfrxReportPage Name=\"Page1\" " + pageAttributes + ">\n" + bands +
         "</TfrxReportPage>\n</TfrxReport>\n";
}

// Elements nested so many deep.
inline std::string Nested(std::size_t depth) {
  std::string open, close;
  for (std::size_t i = 0; i < depth; ++i) {
    open += "<x>";
    close += "</x>";
  }
  return open + close;
}

inline std::string Pdfinfo(const std::filesystem::path& pdf) {
  return testing_support::RunAndCapture("pdfinfo " + testing_support::ShellQuoted(pdf.string()));
}

inline std::string PdfText(const std::filesystem::path& pdf) {
  return testing_support::RunAndCapture("pdftotext -layout " +
                                        testing_support::ShellQuoted(pdf.string()) + " -");
}

// The RGB values of the first page's pixels, rendered at 96 dpi without smoothing, so
// that a pixel is the template's unit.
struct Pixels {
  std::string Data;
  int Width = 0, Height = 0;
  std::uint32_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= Width || y >= Height) return 0xFFFFFFFF;  // off the page
    const std::size_t i = (static_cast<std::size_t>(y) * Width + x) * 3;
    return static_cast<std::uint8_t>(Data[i]) << 16 | static_cast<std::uint8_t>(Data[i + 1]) << 8 |
           static_cast<std::uint8_t>(Data[i + 2]);
  }
};

inline Pixels Render(const std::filesystem::path& pdf) {
  const std::string ppm = testing_support::RunAndCapture(
      "pdftoppm -r 96 -f 1 -l 1 -aa no -aaVector no " + testing_support::ShellQuoted(pdf.string()));
  std::istringstream header(ppm);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  header >> magic >> width >> height >> maximum;
  Pixels pixels{ppm.substr(static_cast<std::size_t>(header.tellg()) + 1), width, height};
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(pixels.Data.size(), static_cast<std::size_t>(width) * height * 3);
  return pixels;
}

// Every symbol zbarimg finds on the first page, as "TYPE:value", sorted.
inline std::multiset<std::string> ReadBarcodes(const std::filesystem::path& pdf) {
  const std::filesystem::path png = pdf.parent_path() / "page";
  testing_support::RunAndCapture("pdftoppm -png -r 200 -f 1 -l 1 -singlefile " +
                                 testing_support::ShellQuoted(pdf.string()) + " " +
                                 testing_support::ShellQuoted(png.string()));
  std::istringstream lines(testing_support::RunAndCapture(
      "zbarimg -q " + testing_support::ShellQuoted(png.string() + ".png") + " 2>/dev/null"));
  std::multiset<std::string> symbols;
  for (std::string line; std::getline(lines, line);) symbols.insert(line);
  return symbols;
}

// The template written to a file, loaded, and exported; the PDF's path.
inline std::filesystem::path ExportTemplate(platform::report::Report& report,
                                            const std::filesystem::path& folder,
                                            const std::string& fr3,
                                            const platform::report::PdfSettings& settings = {}) {
  testing_support::WriteBytes(folder / "report.fr3", fr3);
  EXPECT_TRUE(report.LoadFromFile((folder / "report.fr3").string()));
  report.PrepareReport();
  const std::filesystem::path pdf = folder / "report.pdf";
  EXPECT_TRUE(report.ExportToPdf(pdf.string(), settings));
  return pdf;
}

// A memo's text filled in over the data, rows[i] the current row of data.Tables[i].
inline std::string FillIn(const std::string& text, const platform::report::ReportData& data,
                          const std::vector<int>& rows, int page, int totalPages,
                          const std::vector<platform::report::ReportVariable>& variables = {}) {
  using namespace platform::report;
  ReportObject memo;
  memo.Text = text;
  const Names names{data, &variables};
  const MemoText compiled(memo, names);
  const ReportVariables values(variables, data);
  Scope scope;
  scope.Data = &data;
  scope.Rows = &rows;
  scope.Page = page;
  scope.TotalPages = totalPages;
  scope.Variables = &values;
  return compiled.FillIn(scope);
}

}  // namespace report_test
