// The objects of a template as the PDF shows them, read back with poppler's tools and
// zbarimg: rotated memos, gradients, fills, frames, shapes, lines, pictures from files and
// from a dataset's field, barcodes, table objects, and the text of memos.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ReportFiles.h"
#include "platform/report/Report.h"
#include "platform/report/data/Data.h"
#include "platform/report/drawing/Pictures.h"

using platform::report::DataTable;
using platform::report::MemorySource;
using platform::report::PictureSize;
using platform::report::Report;
using report_test::ExportTemplate;
using report_test::Fr3;
using report_test::kPngPropData;
using report_test::PdfText;
using report_test::Pixels;
using report_test::ReadBarcodes;
using report_test::Render;
using testing_support::RunAndCapture;
using testing_support::ShellQuoted;
using testing_support::TemporaryFolder;
using testing_support::WriteBytes;

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000, kBlue = 0x0000FF,
                        kGreen = 0x008000;

// One page without margins: a template unit is a pixel of the rendered page, and the
// title band starts at its top.
std::string Page(const std::string& objects, const std::string& dataPage = "") {
  return Fr3(
      "PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"0\" RightMargin=\"0\" "
      "TopMargin=\"0\" BottomMargin=\"0\"",
      "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"1000\">" + objects + "</TfrxReportTitle>",
      dataPage);
}

// The query of the table "Q" that the templates call "Artikel".
const std::string kArtikel = "<TfrxADOQuery Name=\"Q\" UserName=\"Artikel\" SQL.Text=\"SELECT\"/>";

std::string Box(const std::string& element, const std::string& name, int left, int top, int width,
                int height, const std::string& attributes = "") {
  return "<" + element + " Name=\"" + name + "\" Left=\"" + std::to_string(left) + "\" Top=\"" +
         std::to_string(top) + "\" Width=\"" + std::to_string(width) + "\" Height=\"" +
         std::to_string(height) + "\" " + attributes + "/>";
}

std::filesystem::path Export(const TemporaryFolder& folder, const std::string& fr3,
                             std::vector<DataTable> tables = {}) {
  Report report(std::make_unique<MemorySource>(std::move(tables)), folder.Path().string());
  return ExportTemplate(report, folder.Path(), fr3);
}

bool Near(std::uint32_t rgb, std::uint32_t expected, int tolerance) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((rgb >> shift) & 0xFF);
    const int b = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - b) > tolerance) return false;
  }
  return true;
}

// Pixels of the rectangle that satisfy the test.
int Count(const Pixels& page, int left, int top, int width, int height,
          const std::function<bool(std::uint32_t)>& test) {
  int count = 0;
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) count += test(page.At(x, y));
  }
  return count;
}

bool IsDark(std::uint32_t rgb) {
  return Near(rgb, kBlack, 100);
}

// ---- pictures made here ----

// A BMP of the size with bits a pixel (1, 8: with a palette; 24; 32: with bit fields),
// bottom up, or top down with a negative height; colour(x, y) gives each pixel's RGB.
std::string Bmp(int width, int height, int bits, bool topDown,
                const std::function<std::uint32_t(int, int)>& colour) {
  const auto le = [](std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  // The palette of 1 and 8 bits: the colours the picture uses, in order of first use.
  std::vector<std::uint32_t> palette;
  if (bits <= 8) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (std::find(palette.begin(), palette.end(), colour(x, y)) == palette.end()) {
          palette.push_back(colour(x, y));
        }
      }
    }
  }
  const bool bitFields = bits == 32;
  const int headerBytes = 40 + (bitFields ? 12 : 0) + static_cast<int>(palette.size()) * 4;
  const int rowBytes = (width * bits + 31) / 32 * 4;
  std::string bmp = "BM";
  le(bmp, 14 + headerBytes + rowBytes * height, 4);
  le(bmp, 0, 4);
  le(bmp, 14 + headerBytes, 4);
  le(bmp, 40, 4);
  le(bmp, width, 4);
  le(bmp, static_cast<std::uint32_t>(topDown ? -height : height), 4);
  le(bmp, 1, 2);
  le(bmp, bits, 2);
  le(bmp, bitFields ? 3 : 0, 4);
  le(bmp, rowBytes * height, 4);
  le(bmp, 3780, 4);
  le(bmp, 3780, 4);
  le(bmp, static_cast<std::uint32_t>(palette.size()), 4);
  le(bmp, 0, 4);
  if (bitFields) {  // 10 bits a channel, as no default layout has it
    le(bmp, 0x3FF00000, 4);
    le(bmp, 0x000FFC00, 4);
    le(bmp, 0x000003FF, 4);
  }
  for (const std::uint32_t rgb : palette) le(bmp, rgb, 4);
  for (int row = 0; row < height; ++row) {
    const int y = topDown ? row : height - 1 - row;
    std::string line(rowBytes, '\0');
    for (int x = 0; x < width; ++x) {
      const std::uint32_t rgb = colour(x, y);
      const std::size_t index = std::find(palette.begin(), palette.end(), rgb) - palette.begin();
      if (bits == 1) {
        line[x / 8] = static_cast<char>(line[x / 8] | (index << (7 - x % 8)));
      } else if (bits == 8) {
        line[x] = static_cast<char>(index);
      } else if (bits == 24) {
        line.replace(
            x * 3, 3,
            std::string{static_cast<char>(rgb & 0xFF), static_cast<char>((rgb >> 8) & 0xFF),
                        static_cast<char>(rgb >> 16)});
      } else {
        const auto ten = [&](int shift) { return ((rgb >> shift) & 0xFF) * 1023 / 255; };
        std::string pixel;
        le(pixel, ten(16) << 20 | ten(8) << 10 | ten(0), 4);
        line.replace(x * 4, 4, pixel);
      }
    }
    bmp += line;
  }
  return bmp;
}

// Left half red, right half blue, two green rows on top: shows orientation and both halves.
std::uint32_t Halves(int x, int y, int width) {
  if (y < 2) return kGreen;
  return x < width / 2 ? kRed : kBlue;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (const unsigned char byte : bytes) {
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

// ---- rotation ---------------------------------------------------------------------

TEST(DrawingTest, RotatedMemosReadAlongTheirRotationNotAsAColumnOfLetters) {
  TemporaryFolder folder;
  const std::string font = "Font.Name=\"DejaVu Sans\" Font.Height=\"-16\" WordWrap=\"True\" ";
  const auto pdf = Export(folder, Page(Box("TfrxMemoView", "Up", 100, 100, 24, 300,
                                           font + "Rotation=\"90\" Text=\"Lagerbestand Nord\"") +
                                       Box("TfrxMemoView", "Down", 200, 100, 24, 300,
                                           font + "Rotation=\"270\" Text=\"Lagerbestand Sued\"") +
                                       Box("TfrxMemoView", "Over", 300, 100, 300, 24,
                                           font + "Rotation=\"180\" Text=\"Lagerbestand West\"")));
  // Each text reads as its words, in order, whichever way it runs (pdftotext puts each
  // rotated word on a line of its own).
  std::string text = RunAndCapture("pdftotext -raw " + ShellQuoted(pdf.string()) + " -");
  std::replace(text.begin(), text.end(), '\n', ' ');
  for (const char* words : {"Lagerbestand Nord", "Lagerbestand Sued", "Lagerbestand West"}) {
    EXPECT_NE(text.find(words), std::string::npos) << words << " in\n" << text;
  }
  // Upwards the text starts at the box's bottom, downwards at its top, upside down at
  // its right: the other end of the box stays empty.
  const Pixels page = Render(pdf);
  EXPECT_GT(Count(page, 100, 300, 24, 100, IsDark), 50);
  EXPECT_EQ(Count(page, 100, 100, 24, 100, IsDark), 0);
  EXPECT_GT(Count(page, 200, 100, 24, 100, IsDark), 50);
  EXPECT_EQ(Count(page, 200, 300, 24, 100, IsDark), 0);
  EXPECT_GT(Count(page, 450, 100, 150, 24, IsDark), 50);
  EXPECT_EQ(Count(page, 300, 100, 100, 24, IsDark), 0);
}

// ---- gradients, fills, frames ----------------------------------------------------------

TEST(DrawingTest, GradientsRunFromTheirBeginToTheirEndColourWithWhiteTextOnTop) {
  TemporaryFolder folder;
  // Colours are stored BGR: 255 is red, 16711680 blue; 8388608 dark blue.
  const std::string colours = "BeginColor=\"255\" EndColor=\"16711680\" ";
  const auto pdf = Export(
      folder,
      Page(Box("TfrxGradientView", "H", 0, 0, 200, 100, colours) +
           Box("TfrxGradientView", "V", 220, 0, 200, 100, colours + "Style=\"gsVertical\"") +
           Box("TfrxGradientView", "E", 440, 0, 200, 100, colours + "Style=\"gsElliptic\"") +
           Box("TfrxGradientView", "R", 0, 120, 200, 100, colours + "Style=\"gsRectangle\"") +
           Box("TfrxGradientView", "HC", 220, 120, 200, 100, colours + "Style=\"gsHorizCenter\"") +
           Box("TfrxGradientView", "VC", 440, 120, 200, 100, colours + "Style=\"gsVertCenter\"") +
           // White values on a dark band: what the gradient must not hide, nor leave on white.
           Box("TfrxGradientView", "Band", 0, 300, 600, 40,
               "BeginColor=\"8388608\" EndColor=\"0\"") +
           Box("TfrxMemoView", "Value", 10, 305, 300, 30,
               "Font.Color=\"16777215\" Font.Height=\"-20\" Font.Name=\"DejaVu Sans\" "
               "Font.Style=\"1\" Text=\"4.711,00 EUR\"")));
  const Pixels page = Render(pdf);
  const struct {
    const char* What;
    int X, Y;
    std::uint32_t Rgb;
  } cases[] = {
      {"horizontal, left", 2, 50, kRed},         {"horizontal, right", 197, 50, kBlue},
      {"vertical, top", 320, 2, kRed},           {"vertical, bottom", 320, 97, kBlue},
      {"elliptic, middle", 540, 50, kBlue},      {"elliptic, corner", 442, 2, kRed},
      {"rectangle, middle", 100, 170, kBlue},    {"rectangle, edge", 100, 122, kRed},
      {"rectangle, side", 2, 170, kRed},         {"horiz. centre, middle", 320, 170, kBlue},
      {"horiz. centre, left", 222, 170, kRed},   {"horiz. centre, right", 417, 170, kRed},
      {"vert. centre, middle", 540, 170, kBlue}, {"vert. centre, top", 540, 122, kRed},
      {"vert. centre, bottom", 540, 217, kRed},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Near(page.At(c.X, c.Y), c.Rgb, 24))
        << c.What << std::hex << " got " << page.At(c.X, c.Y);
  }
  EXPECT_TRUE(Near(page.At(100, 50), 0x800080, 24)) << "halfway " << std::hex << page.At(100, 50);
  // The value's white strokes stand on the dark band, and the band shows around them.
  const auto white = [](std::uint32_t rgb) { return Near(rgb, kWhite, 40); };
  EXPECT_GT(Count(page, 10, 305, 300, 30, white), 100);
  EXPECT_GT(Count(page, 10, 305, 300, 30, IsDark), 3000);
}

TEST(DrawingTest, FillsAndFramesOfMemosAndShapes) {
  TemporaryFolder folder;
  const auto pdf = Export(
      folder,
      Page(Box("TfrxMemoView", "BackColor", 0, 0, 60, 60, "Fill.BackColor=\"255\"") +
           Box("TfrxMemoView", "Clear", 80, 0, 60, 60,
               "Fill.BackColor=\"255\" Fill.Style=\"bsClear\"") +
           Box("TfrxMemoView", "GradientFill", 160, 0, 100, 60,
               "FillType=\"ftGradient\" Fill.StartColor=\"255\" Fill.EndColor=\"16711680\"") +
           Box("TfrxShapeView", "ShapeFill", 280, 0, 60, 60,
               "Fill.BackColor=\"16711680\" Frame.Color=\"16711680\"") +
           // A red frame on the left and bottom, 4 wide.
           Box("TfrxMemoView", "Sides", 0, 100, 100, 60,
               "Frame.Typ=\"9\" Frame.Width=\"4\" Frame.Color=\"255\"") +
           Box("TfrxMemoView", "Dashed", 120, 100, 200, 60,
               "Frame.Typ=\"4\" Frame.Width=\"4\" Frame.Style=\"fsDash\"") +
           Box("TfrxMemoView", "Double", 340, 100, 100, 60,
               "Frame.Typ=\"4\" Frame.Width=\"2\" Frame.Style=\"fsDouble\"")));
  const Pixels page = Render(pdf);
  const struct {
    const char* What;
    int X, Y;
    std::uint32_t Rgb;
  } cases[] = {
      {"Fill.BackColor", 30, 30, kRed},
      {"Fill.Style bsClear", 110, 30, kWhite},
      {"gradient fill, start", 162, 30, kRed},
      {"gradient fill, end", 257, 30, kBlue},
      {"shape's Fill.BackColor", 310, 30, kBlue},
      {"left side", 0, 130, kRed},
      {"bottom side", 50, 160, kRed},
      {"no top side", 50, 100, kWhite},
      {"no right side", 100, 130, kWhite},
      {"double: the gap between its lines", 390, 100, kWhite},
      {"double: the line above", 390, 98, kBlack},
      {"double: the line below", 390, 102, kBlack},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Near(page.At(c.X, c.Y), c.Rgb, 24))
        << c.What << std::hex << " got " << page.At(c.X, c.Y);
  }
  // Dashes: along the top side, dark and white alternate.
  const int dark = Count(page, 120, 100, 200, 1, IsDark);
  EXPECT_GT(dark, 80);
  EXPECT_LT(dark, 180);
}

TEST(DrawingTest, ShapesAndLinesFillAndStrokeTheirOutline) {
  TemporaryFolder folder;
  const std::string blue = "Color=\"16711680\" Frame.Color=\"16711680\" ";
  const auto pdf = Export(
      folder,
      Page(Box("TfrxShapeView", "Rect", 0, 0, 100, 100, blue) +
           Box("TfrxShapeView", "Round", 120, 0, 100, 100, blue + "Shape=\"skRoundRectangle\"") +
           Box("TfrxShapeView", "Ellipse", 240, 0, 100, 100, blue + "Shape=\"skEllipse\"") +
           Box("TfrxShapeView", "Triangle", 360, 0, 100, 100, blue + "Shape=\"skTriangle\"") +
           Box("TfrxShapeView", "Diamond", 480, 0, 100, 100, blue + "Shape=\"skDiamond\"") +
           Box("TfrxLineView", "Diagonal", 0, 150, 100, 100,
               "Diagonal=\"True\" Frame.Width=\"3\" Frame.Color=\"32768\"") +
           Box("TfrxLineView", "Vertical", 150, 150, 0, 100, "Frame.Width=\"3\"")));
  const Pixels page = Render(pdf);
  const struct {
    const char* What;
    int X, Y;
    std::uint32_t Rgb;
  } cases[] = {
      {"rectangle, corner", 2, 2, kBlue},
      {"round rectangle, middle", 170, 50, kBlue},
      {"round rectangle, outside its corner", 121, 1, kWhite},
      {"ellipse, middle", 290, 50, kBlue},
      {"ellipse, outside near the corner", 245, 5, kWhite},
      {"ellipse, edge middle", 242, 50, kBlue},
      {"triangle, bottom corner", 362, 98, kBlue},
      {"triangle, apex", 410, 3, kBlue},
      {"triangle, beside the apex", 365, 5, kWhite},
      {"diamond, middle", 530, 50, kBlue},
      {"diamond, outside its corner", 485, 5, kWhite},
      {"diamond, left point", 483, 50, kBlue},
      {"diagonal line", 50, 200, kGreen},
      {"beside the diagonal", 80, 170, kWhite},
      {"vertical line", 150, 200, kBlack},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Near(page.At(c.X, c.Y), c.Rgb, 24))
        << c.What << std::hex << " got " << page.At(c.X, c.Y);
  }
}

// ---- pictures ---------------------------------------------------------------------

// Each kind of BMP, from a file and from PropData, shows its halves where they belong.
TEST(DrawingTest, BmpPicturesFromFilesAndFromTheTemplate) {
  TemporaryFolder folder;
  const int width = 10, height = 6;
  const auto halves = [&](int x, int y) { return Halves(x, y, width); };
  const struct {
    const char* Name;
    std::string Bmp;
  } bitmaps[] = {
      {"b24", Bmp(width, height, 24, false, halves)},
      {"b8", Bmp(width, height, 8, false, halves)},
      {"b1",
       Bmp(width, height, 1, false, [&](int x, int) { return x < width / 2 ? kBlack : kWhite; })},
      {"b32", Bmp(width, height, 32, true, halves)},
  };
  std::string objects;
  int left = 0;
  for (const auto& b : bitmaps) {
    WriteBytes(folder.Path() / (std::string(b.Name) + ".bmp"), b.Bmp);
    objects += Box("TfrxPictureView", b.Name, left, 0, 100, 60,
                   "FileLink=\"" + std::string(b.Name) + ".bmp\"");
    left += 120;
  }
  // In PropData, after the class name Delphi writes for a bitmap.
  objects += Box("TfrxPictureView", "Prop", left, 0, 100, 60,
                 "Picture.PropData=\"07544269746D6170" + Hex(bitmaps[0].Bmp) + "\"");
  const auto pdf = Export(folder, Page(objects));

  const std::string images = RunAndCapture("pdfimages -list " + ShellQuoted(pdf.string()));
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2 + 5) << images;
  const Pixels page = Render(pdf);
  for (int i = 0; i < 5; ++i) {
    const int x = i * 120;
    SCOPED_TRACE(i);
    const bool twoColours = i == 2;
    EXPECT_EQ(page.At(x + 20, 40), twoColours ? kBlack : kRed);
    EXPECT_EQ(page.At(x + 80, 40), twoColours ? kWhite : kBlue);
    if (!twoColours) {
      EXPECT_TRUE(Near(page.At(x + 20, 8), kGreen, 40))
          << "the first rows on top" << std::hex << " got " << page.At(x + 20, 8);
    }
  }
}

TEST(DrawingTest, PicturesFromADatasetsField) {
  TemporaryFolder folder;
  const std::string png = report_test::ImageFileOf(kPngPropData, 9);  // red, 4 x 3
  const std::string bmp = Bmp(4, 3, 24, false, [](int, int) { return kBlue; });
  // A graphic field as Delphi writes it: the class name before the file.
  const std::string withClassName =
      "\x07TBitmap" + Bmp(4, 3, 24, false, [](int, int) { return kGreen; });
  DataTable table{"Q", "Artikel", {"Nr", "Bild"}, {}};
  table.Rows = {{"1", png}, {"2", bmp}, {"3", ""}, {"4", withClassName}, {"5", "kein Bild"}};
  const auto pdf =
      Export(folder,
             Fr3("PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"0\" TopMargin=\"0\"",
                 "<TfrxMasterData Name=\"M\" Top=\"0\" Height=\"100\" DataSetName=\"Artikel\">" +
                     Box("TfrxMemoView", "Nr", 0, 0, 40, 20, "Text=\"[Artikel.&#34;Nr&#34;]\"") +
                     Box("TfrxPictureView", "Bild", 100, 0, 80, 60,
                         "DataSet=\"frxDBArtikel\" DataSetName=\"Artikel\" DataField=\"Bild\"") +
                     "</TfrxMasterData>",
                 "<TfrxADOQuery Name=\"Q\" UserName=\"Artikel\" SQL.Text=\"SELECT Nr, Bild\"/>"),
             {table});
  const Pixels page = Render(pdf);
  const std::uint32_t expected[] = {kRed, kBlue, kWhite, kGreen, kWhite};
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(page.At(140, row * 100 + 30), expected[row]) << "row " << row + 1;
  }
  const std::string images = RunAndCapture("pdfimages -list " + ShellQuoted(pdf.string()));
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2 + 3) << images;
  // The field's bytes never print as text.
  EXPECT_EQ(PdfText(pdf).find("kein"), std::string::npos);
}

// ---- barcodes ----------------------------------------------------------------------

TEST(DrawingTest, BarcodesReadBackAsTheirValues) {
  TemporaryFolder folder;
  const auto linear = [](const std::string& name, int top, const std::string& type,
                         const std::string& attributes) {
    return Box("TfrxBarCodeView", name, 20, top, 300, 70,
               "BarType=\"" + type + "\" Font.Name=\"DejaVu Sans\" " + attributes);
  };
  DataTable table{"Q", "Artikel", {"EAN", "Nr"}, {{"4006381333931", "A-4711"}}};
  const auto pdf = Export(
      folder,
      Page(linear("C128", 0, "bcCode128", "Text=\"Lieferschein 4711\"") +
               linear("E13", 100, "bcCodeEAN13", "DataSetName=\"Artikel\" DataField=\"EAN\"") +
               linear("E8", 200, "bcCodeEAN8", "Text=\"9638507\"") +
               linear("C39", 300, "bcCode39", "Expression=\"&lt;Artikel.&quot;Nr&quot;&gt;\"") +
               linear("I25", 400, "bcCode_2_5_interleaved", "Text=\"12345670\"") +
               Box("TfrxBarCodeView", "Turned", 400, 0, 70, 300,
                   "BarType=\"bcCode128\" Rotation=\"90\" ShowText=\"False\" Text=\"Gedreht\"") +
               Box("TfrxBarcode2DView", "QR", 500, 0, 150, 150,
                   "BarType=\"bcCodeQR\" Text=\"https://example.org/r?id=4711&amp;ü\"") +
               Box("TfrxBarCodeView", "Refused", 20, 500, 300, 70,
                   "BarType=\"bcCodeEAN13\" Text=\"keine Zahl\"") +
               Box("TfrxBarCodeView", "Unknown", 20, 600, 300, 70,
                   "BarType=\"bcCodeMaxiCode\" Text=\"[Artikel.&#34;Nr&#34;]\""),
           kArtikel),
      {table});
  const std::multiset<std::string> expected = {
      "CODE-128:Lieferschein 4711",
      "EAN-13:4006381333931",
      "EAN-8:96385074",
      "CODE-39:A-4711",
      "I2/5:12345670",
      "CODE-128:Gedreht",
      "QR-Code:https://example.org/r?id=4711&ü",
  };
  EXPECT_EQ(ReadBarcodes(pdf), expected);
  // The human-readable text under a linear code, with the check digit EAN adds; nothing
  // of a barcode that is refused or of a type the engine does not draw.
  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find("96385074"), std::string::npos) << text;
  EXPECT_EQ(text.find("keine Zahl"), std::string::npos) << text;
  EXPECT_EQ(text.find("["), std::string::npos) << text;
}

// ---- check boxes -------------------------------------------------------------------

// Points of a 40 x 40 check box, from its corner: its mark stands in the square from 8 to 32.
struct BoxPoint {
  const char* Name;
  int X, Y;
};
constexpr BoxPoint kMiddle{"middle", 20, 20}, kMarkCorner{"mark's corner", 10, 10},
    kMarkTop{"mark's top", 20, 10}, kBoxCorner{"box's corner", 3, 3},
    kTickBottom{"tick's bottom", 18, 29};

bool Inked(std::uint32_t rgb) {
  return !Near(rgb, kWhite, 60);
}

TEST(DrawingTest, CheckBoxesDrawTheMarkOfTheirStateFromCheckedAFieldOrAnExpression) {
  TemporaryFolder folder;
  const auto box = [](const std::string& name, int left, int top, const std::string& more) {
    return Box("TfrxCheckBoxView", name, left, top, 40, 40, "Frame.Typ=\"0\" " + more);
  };
  DataTable table{"Q", "Artikel", {"Bezahlt", "Menge"}, {{"T", "3"}, {"N", "9"}}};
  const auto pdf = Export(
      folder,
      Fr3("PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"0\" TopMargin=\"0\"",
          "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"100\">" +
              box("Cross", 0, 0, "Checked=\"True\"") +
              box("Check", 50, 0, "CheckStyle=\"csCheck\"") +
              box("LineCross", 100, 0, "CheckStyle=\"csLineCross\"") +
              box("Plus", 150, 0, "CheckStyle=\"csPlus\"") +
              box("Empty", 200, 0, "Checked=\"False\" CheckStyle=\"csPlus\"") +
              box("UnCross", 250, 0, "Checked=\"False\" UncheckStyle=\"usCross\"") +
              box("UnLineCross", 300, 0, "Checked=\"False\" UncheckStyle=\"usLineCross\"") +
              box("UnMinus", 350, 0, "Checked=\"False\" UncheckStyle=\"usMinus\"") +
              // In its check colour, over its fill and under its frame.
              Box("TfrxCheckBoxView", "Coloured", 400, 0, 40, 40,
                  "CheckColor=\"255\" CheckStyle=\"csPlus\" Color=\"8421376\" "
                  "Frame.Typ=\"15\" Frame.Width=\"2\" Frame.Color=\"16711680\"") +
              box("Hidden", 450, 0, "Visible=\"False\"") +
              "</TfrxReportTitle>"
              "<TfrxMasterData Name=\"M\" Top=\"100\" Height=\"50\" DataSetName=\"Artikel\">" +
              box("Field", 0, 0,
                  "DataSet=\"frxDBArtikel\" DataSetName=\"Artikel\" DataField=\"Bezahlt\" "
                  "UncheckStyle=\"usMinus\"") +
              box("Expression", 50, 0,
                  "CheckStyle=\"csPlus\" "
                  "Expression=\"&lt;Artikel.&#34;Menge&#34;&gt; &gt; 5\"") +
              "</TfrxMasterData>",
          kArtikel),
      {table});
  const Pixels page = Render(pdf);
  const struct {
    const char* What;
    int Left, Top;
    std::vector<BoxPoint> Inked, Blank;
  } cases[] = {
      {"csCross", 0, 0, {kMiddle, kMarkCorner}, {kMarkTop, kBoxCorner}},
      {"csCheck", 50, 0, {kTickBottom}, {kMarkCorner, kMarkTop, kBoxCorner}},
      {"csLineCross", 100, 0, {kMiddle, kMarkCorner, kBoxCorner}, {kMarkTop}},
      {"csPlus", 150, 0, {kMiddle, kMarkTop}, {kMarkCorner, kBoxCorner}},
      {"usEmpty", 200, 0, {}, {kMiddle, kMarkCorner, kMarkTop, kBoxCorner, kTickBottom}},
      {"usCross", 250, 0, {kMiddle, kMarkCorner}, {kMarkTop, kBoxCorner}},
      {"usLineCross", 300, 0, {kMiddle, kMarkCorner, kBoxCorner}, {kMarkTop}},
      {"usMinus", 350, 0, {kMiddle}, {kMarkTop, kMarkCorner, kBoxCorner}},
      {"hidden", 450, 0, {}, {kMiddle, kMarkCorner, kMarkTop, kBoxCorner, kTickBottom}},
      {"field \"T\": checked, a cross", 0, 100, {kMiddle, kMarkCorner}, {kMarkTop}},
      {"field \"N\": unchecked, a minus", 0, 150, {kMiddle}, {kMarkTop, kMarkCorner}},
      {"expression 3 > 5: unchecked, empty", 50, 100, {}, {kMiddle, kMarkTop, kMarkCorner}},
      {"expression 9 > 5: checked, a plus", 50, 150, {kMiddle, kMarkTop}, {kMarkCorner}},
  };
  const auto inkedAround = [&](int x, int y) { return Count(page, x - 1, y - 1, 3, 3, Inked) > 0; };
  for (const auto& c : cases) {
    for (const BoxPoint& point : c.Inked) {
      EXPECT_TRUE(inkedAround(c.Left + point.X, c.Top + point.Y)) << c.What << ": " << point.Name;
    }
    for (const BoxPoint& point : c.Blank) {
      EXPECT_FALSE(inkedAround(c.Left + point.X, c.Top + point.Y)) << c.What << ": " << point.Name;
    }
  }
  // The unchecked box without a mark shows nothing at all, and no box any text.
  EXPECT_EQ(Count(page, 200, 0, 40, 40, Inked), 0);
  EXPECT_EQ(PdfText(pdf).find_first_not_of(" \n\f"), std::string::npos) << PdfText(pdf);
  // Lines scale with the box: a 40 px box's cross is 4 px wide across.
  EXPECT_EQ(Count(page, 0, 20, 40, 1, Inked), 4 + 4);
  const std::pair<const char*, std::pair<int, int>> colours[] = {
      {"mark in CheckColor", {420, 20}},
      {"fill under the mark", {405, 35}},
      {"frame over the fill", {440, 20}},
  };
  const std::uint32_t expected[] = {kRed, 0x008080, kBlue};
  for (std::size_t i = 0; i < std::size(colours); ++i) {
    const auto [x, y] = colours[i].second;
    EXPECT_TRUE(Near(page.At(x, y), expected[i], 24))
        << colours[i].first << std::hex << " got " << page.At(x, y);
  }
}

// ---- tables and memo text -----------------------------------------------------------

TEST(DrawingTest, TablesPrintTheirCellsAsFramedMemos) {
  TemporaryFolder folder;
  const auto cell = [](const std::string& text, const std::string& more = "") {
    return "<TfrxTableCell Name=\"C\" Frame.Typ=\"15\" Font.Name=\"DejaVu Sans\" Text=\"" + text +
           "\" " + more + "/>";
  };
  DataTable table{"Q", "Artikel", {"Name"}, {{"Schraube M8"}}};
  const auto pdf = Export(
      folder,
      Page("<TfrxTableObject Name=\"Tabelle\" Left=\"10\" Top=\"10\">"
           "<TfrxTableColumn Name=\"A\" Width=\"150\"/><TfrxTableColumn Name=\"B\" Width=\"100\"/>"
           "<TfrxTableColumn Name=\"C\" Width=\"100\"/>"
           "<TfrxTableRow Name=\"R1\" Height=\"30\">" +
               cell("Artikel") + cell("Menge") + cell("Preis") +
               "</TfrxTableRow><TfrxTableRow Name=\"R2\" Height=\"30\">" +
               cell("[Artikel.&#34;Name&#34;]") + cell("12") + cell("0,35") +
               "</TfrxTableRow><TfrxTableRow Name=\"R3\" Height=\"30\">" +
               cell("Summe über alles", "ColSpan=\"2\"") + cell("") + cell("4,20") +
               "</TfrxTableRow></TfrxTableObject>",
           kArtikel),
      {table});
  const std::string text = PdfText(pdf);
  for (const char* line :
       {"Artikel", "Menge", "Preis", "Schraube M8", "Summe über alles", "4,20"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  }
  const Pixels page = Render(pdf);
  EXPECT_EQ(page.At(160, 25), kBlack) << "the line between the first columns";
  EXPECT_EQ(page.At(160, 85), kWhite) << "no line inside the spanned cell";
  EXPECT_EQ(page.At(260, 85), kBlack) << "the spanned cell's right side";
  EXPECT_EQ(page.At(200, 100), kBlack) << "the table's bottom";
}

TEST(DrawingTest, MemoAlignmentWrappingFontsAndUnderlines) {
  TemporaryFolder folder;
  const std::string sans = "Font.Name=\"DejaVu Sans\" ";
  const auto pdf = Export(
      folder,
      Fr3("PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"0\" TopMargin=\"0\"",
          // The band's font is bold and red: a memo without ParentFont="False" takes it.
          "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"600\" Font.Name=\"DejaVu Sans\" "
          "Font.Style=\"1\" Font.Color=\"255\" Font.Height=\"-20\">" +
              Box("TfrxMemoView", "Parent", 0, 0, 300, 40, "Text=\"Vom Band\"") +
              Box("TfrxMemoView", "Own", 0, 50, 300, 40,
                  sans + "ParentFont=\"False\" Font.Height=\"-20\" Text=\"Eigene Schrift\"") +
              Box("TfrxMemoView", "RightBottom", 0, 100, 300, 100,
                  sans + "ParentFont=\"False\" HAlign=\"haRight\" VAlign=\"vaBottom\" "
                         "Text=\"Rechts\"") +
              Box("TfrxMemoView", "Centred", 0, 200, 300, 100,
                  sans + "ParentFont=\"False\" HAlign=\"haCenter\" VAlign=\"vaCenter\" "
                         "WordWrap=\"False\" Text=\"Mitte\"") +
              Box("TfrxMemoView", "Wrapped", 400, 0, 120, 200,
                  sans + "ParentFont=\"False\" Text=\"eins zwei drei vier fünf sechs\"") +
              Box("TfrxMemoView", "Unwrapped", 400, 300, 120, 40,
                  sans + "ParentFont=\"False\" WordWrap=\"False\" Text=\"eins zwei drei vier\"") +
              Box("TfrxMemoView", "Word", 550, 0, 60, 100,
                  sans + "ParentFont=\"False\" Text=\"PERCENTUAL\"") +
              Box("TfrxMemoView", "WordWithTags", 550, 120, 60, 100,
                  sans + "ParentFont=\"False\" AllowHTMLTags=\"True\" "
                         "Text=\"&#60;b&#62;PERCENTUAL&#60;/b&#62;\"") +
              // Sized in the designer to fit their text exactly (Arial as Liberation Sans).
              "<TfrxMemoView Name=\"Exact\" Left=\"0\" Top=\"470\" Width=\"68,03154\" "
              "Height=\"17\" ParentFont=\"False\" Font.Name=\"Arial\" Font.Height=\"-13\" "
              "Text=\"01.03.2025\"/>"
              "<TfrxMemoView Name=\"ExactBold\" Left=\"100\" Top=\"470\" Width=\"47,244125\" "
              "Height=\"17\" ParentFont=\"False\" Font.Name=\"Arial\" Font.Height=\"-12\" "
              "Font.Style=\"1\" Text=\"Página:\"/>" +
              Box("TfrxMemoView", "Ruled", 0, 350, 300, 100,
                  sans + "ParentFont=\"False\" Underlines=\"True\" Frame.Color=\"16711680\" "
                         "Text=\"Notiz\"") +
              "</TfrxReportTitle>"));
  const std::string fonts = RunAndCapture("pdffonts " + ShellQuoted(pdf.string()));
  EXPECT_NE(fonts.find("DejaVuSans-Bold"), std::string::npos) << fonts;
  const Pixels page = Render(pdf);
  const auto red = [](std::uint32_t rgb) { return Near(rgb, kRed, 60); };
  EXPECT_GT(Count(page, 0, 0, 300, 40, red), 50) << "the band's colour";
  EXPECT_EQ(Count(page, 0, 50, 300, 40, red), 0) << "a font of its own";
  // Right and bottom: ink only in the bottom right quarter.
  EXPECT_EQ(Count(page, 0, 100, 300, 60, IsDark), 0);
  EXPECT_EQ(Count(page, 0, 100, 200, 100, IsDark), 0);
  EXPECT_GT(Count(page, 200, 160, 100, 40, IsDark), 50);
  // Centred both ways.
  EXPECT_EQ(Count(page, 0, 200, 100, 100, IsDark), 0);
  EXPECT_EQ(Count(page, 200, 200, 100, 100, IsDark), 0);
  EXPECT_GT(Count(page, 100, 240, 100, 20, IsDark), 50);
  // Wrapped over several lines; unwrapped on one line, cut at the memo's side.
  const std::string text = PdfText(pdf);
  EXPECT_EQ(text.find("eins zwei drei vier fünf"), std::string::npos) << text;
  // A word too long for its memo breaks inside without a hyphen (with tags too).
  EXPECT_EQ(text.find_first_of("-\u2010"), std::string::npos) << text;
  EXPECT_NE(text.find("PERCEN"), std::string::npos) << text;
  // Characters as wide as the designer measures them: whole pixels each.
  for (const char* exact : {"01.03.2025", "Página:"}) {
    EXPECT_NE(text.find(exact), std::string::npos) << exact << " in\n" << text;
  }
  EXPECT_GT(Count(page, 400, 18, 120, 40, IsDark), 50) << "lines below the first";
  EXPECT_EQ(Count(page, 400, 325, 120, 15, IsDark), 0) << "no second line";
  EXPECT_EQ(Count(page, 520, 300, 40, 40, IsDark), 0) << "nothing beyond the side";
  // Ruled lines in the frame's colour down to the memo's bottom.
  const auto blue = [](std::uint32_t rgb) { return rgb == kBlue; };
  EXPECT_GE(Count(page, 150, 350, 1, 100, blue), 4);
}

}  // namespace
