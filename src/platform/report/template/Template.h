// The template room: a .fr3 template read into the engine's model of it.
//
// What the other rooms may rely on:
// - positions and sizes are pixels at 96 dpi, as FastReport stores them, paper sizes and
//   margins converted from mm; every one is finite and within Limits::MaxCoordinate, and
//   paper sizes are positive: a number the template states with a decimal comma or point
//   is read whole, and one that is no number or out of range refuses the template;
// - every text (memo texts, names) is valid UTF-8: bytes that are no UTF-8 are read as
//   the 8-bit code page (text::BytesToTextAuto);
// - a picture holds the image file's bytes (PNG or JPEG) from the template or from the
//   file its FileLink names inside the document folder (TemplateFiles), never more than
//   Limits::MaxPictureFileBytes; a file it may not read is left out (no picture);
// - Visible="False" is kept on bands and objects (the layout leaves them out); objects
//   placed on a report page outside any band are the page's Objects;
// - the XML is at most Limits::MaxNestingDepth elements deep.
// A later step adds band and object kinds here: the reader maps element names to kinds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/report/Report.h"

namespace platform::report {

constexpr double kPixelsPerMm = 96.0 / 25.4;

// Colours as FastReport stores them: 0x00BBGGRR.
using Color = std::uint32_t;
constexpr Color kColorNone = 536870911;  // clNone
constexpr Color kBlack = 0;

struct Font {
  std::string Name = "Arial";
  double PixelHeight = 13;
  bool Bold = false, Italic = false, Underline = false;
  Color TextColor = kBlack;
};

enum class HAlign { Left, Center, Right, Block };
enum class VAlign { Top, Center, Bottom };

// Frame.Typ bits.
constexpr int kFrameLeft = 1, kFrameRight = 2, kFrameTop = 4, kFrameBottom = 8;

enum class ObjectKind { Memo, Line, Shape, Picture };

struct ReportObject {
  ObjectKind Kind = ObjectKind::Memo;
  std::string Name;
  bool Visible = true;
  double Left = 0, Top = 0, Width = 0, Height = 0;
  // Memo.
  std::string Text;  // line breaks as "\n"
  bool AllowExpressions = true;
  bool AllowHTMLTags = false;  // the simple HTML tags of the text are honoured
  Font TextFont;
  HAlign HorzAlign = HAlign::Left;
  VAlign VertAlign = VAlign::Top;
  bool WordWrap = true;
  double GapX = 2, GapY = 1;
  // Frame (memo, shape: the sides in FrameTyp; line: the line itself).
  int FrameTyp = 0;
  double FrameWidth = 1;
  Color FrameColor = kBlack;
  Color Fill = kColorNone;
  // Picture: the image file's bytes (PNG or JPEG), empty when there is none.
  std::string Picture;
  bool Stretched = true, KeepAspectRatio = true, Center = false;
};

enum class BandKind { ReportTitle, PageHeader, MasterData, PageFooter, ReportSummary };

struct Band {
  BandKind Kind = BandKind::MasterData;
  std::string Name;
  bool Visible = true;
  double Top = 0, Height = 0;
  std::string DataSet;  // master data: the dataset's component name or user name
  int RowCount = 1;     // master data without a dataset: how often it prints
  std::vector<ReportObject> Objects;
};

struct PageTemplate {
  double Width = 210 * kPixelsPerMm, Height = 297 * kPixelsPerMm;
  double LeftMargin = 10 * kPixelsPerMm, RightMargin = 10 * kPixelsPerMm;
  double TopMargin = 10 * kPixelsPerMm, BottomMargin = 10 * kPixelsPerMm;
  bool TitleBeforeHeader = true;  // on the first page the report title comes above the header
  std::vector<Band> Bands;        // in print order: by kind, master data bands by Top
  // Placed on the page itself, outside any band: they print once, on the first page this
  // report page starts, from the printable area's top left corner.
  std::vector<ReportObject> Objects;
};

struct QueryDefinition {
  std::string Name;      // the component's name
  std::string UserName;  // the name expressions use; the component's name when not set
  std::string SQL;
};

struct Template {
  std::vector<PageTemplate> Pages;
  std::vector<QueryDefinition> Queries;
};

// Where the files a template names are looked for: relative names from BaseFolder (the
// template's own folder), and only files whose real path (after every link) lies inside
// DocumentFolder are read.
struct TemplateFiles {
  std::string BaseFolder;
  std::string DocumentFolder;
};

// The template in the XML text; ReportError (the cause alone) when it is no report
// template or breaks a limit.
Template ParseTemplate(const std::string& xml, const TemplateFiles& files);
// The same, with the base folder as the document folder.
Template ParseTemplate(const std::string& xml, const std::string& baseFolder);

}  // namespace platform::report
