// The template room: a .fr3 template read into the engine's model of it.
//
// What the other rooms may rely on:
// - positions and sizes are pixels at 96 dpi, as FastReport stores them, paper sizes and
//   margins converted from mm; every one is finite and within Limits::MaxCoordinate, and
//   paper sizes are positive: a number the template states with a decimal comma or point
//   is read whole, and one that is no number or out of range refuses the template;
// - every text (memo texts, names) is valid UTF-8: bytes that are no UTF-8 are read as
//   the 8-bit code page (text::BytesToTextAuto);
// - a picture holds the image file's bytes (PNG, JPEG or BMP) from the template or from the
//   file its FileLink names inside the document folder (TemplateFiles), never more than
//   Limits::MaxPictureFileBytes; a file it may not read is left out (no picture); a
//   picture that shows a dataset's field names it (DataSet, DataField), and the field is
//   among its query's PictureFields;
// - a memo's font is its band's unless it says ParentFont="False", with its own font
//   attributes over it; rotation is 0, 90, 180 or 270;
// - a table object becomes one memo per cell (spanned cells as one), at most
//   Limits::MaxTableCells cells; a barcode's Text is what it encodes, as an expression
//   (its field or Expression in brackets), of a type the drawing knows;
// - a check box's StateExpression is its Expression, else its field (Dataset."Field"),
//   else empty: then Checked (True unless the template says otherwise) is its state;
// - objects the engine does not draw (charts, cross-tabs, rich text, OLE, barcodes of
//   other types) are left out, their texts with them;
// - Visible="False" is kept on bands and objects (the layout leaves them out); objects
//   placed on a report page outside any band are the page's Objects;
// - an inherited template (root <inherited ParentReport="...">) is read as its parent
//   with its own changes merged in (template/Inheritance.h); its parents are files the
//   template names, read inside the document folder like a picture's FileLink;
// - the XML is at most Limits::MaxNestingDepth elements deep;
// - memo texts, band conditions, filters, report variables and query parameters keep their
//   expressions as the template states them (the expression room reads them).
// The reader maps element names to band and object kinds.
#pragma once

#include <cstdint>
#include <optional>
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
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
  Color TextColor = kBlack;
};

enum class HAlign { Left, Center, Right, Block };
enum class VAlign { Top, Center, Bottom };

// Frame.Typ bits.
constexpr int kFrameLeft = 1, kFrameRight = 2, kFrameTop = 4, kFrameBottom = 8;

// Frame.Style: how frame sides and lines are stroked.
enum class LineStyle { Solid, Dash, Dot, DashDot, DashDotDot, Double };

enum class ShapeKind {
  Rectangle,
  RoundRectangle,
  Ellipse,
  Triangle,
  Diamond,
  Diagonal1,
  Diagonal2
};

// From BeginColor at the start (left, top, or the outside) to EndColor (right, bottom, the
// middle).
enum class GradientStyle { Horizontal, Vertical, Elliptic, Rectangle, VertCenter, HorizCenter };

struct Gradient {
  Color Begin = 0xFFFFFF, End = 0x808080;
  GradientStyle Style = GradientStyle::Horizontal;
};

// The barcodes drawn, one-dimensional first; EAN-13 and EAN-8 are told apart by length.
enum class BarcodeType {
  Code128,
  Ean,
  UpcA,
  UpcE,
  Ean128,
  Code39,
  Code39Extended,
  Code93,
  Interleaved2of5,
  Industrial2of5,
  Matrix2of5,
  Codabar,
  Msi,
  PostNet,
  Qr,
  DataMatrix,
  Pdf417,
  Aztec,
};

// What a check box shows for a state: Cross and Check inside a square in the box's middle,
// LineCross from corner to corner of the whole box, Plus and Minus through the middle.
enum class CheckMark { None, Cross, Check, LineCross, Plus, Minus };

enum class ObjectKind { Memo, Line, Shape, Picture, Gradient, Barcode, CheckBox };

// How a memo prints the value of each expression (DisplayFormat.*): FormatStr as Delphi's
// FormatFloat ("#,##0.00") or Format ("%2.2n") for numbers, FormatDateTime for dates,
// "false,true" texts for booleans.
enum class DisplayKind { Text, Numeric, DateTime, Boolean };
struct DisplayFormat {
  DisplayKind Kind = DisplayKind::Text;
  std::string FormatStr;
  std::string DecimalSeparator = ",", ThousandSeparator = ".";
};

// How a memo grows with its text: not at all, to the text's height, or to the height of
// its band as the band grows.
enum class StretchMode { DontStretch, ActualHeight, MaxHeight };

struct ReportObject {
  ObjectKind Kind = ObjectKind::Memo;
  std::string Name;
  bool Visible = true;
  double Left = 0, Top = 0, Width = 0, Height = 0;
  // Memo; barcode: Text is what it encodes, expressions filled in.
  std::string Text;         // line breaks as "\n"
  int Rotation = 0;         // counter-clockwise, in degrees: 0, 90, 180 or 270
  bool Underlines = false;  // a ruled line under every line of text, down to the bottom
  bool AllowExpressions = true;
  bool AllowHTMLTags = false;  // the simple HTML tags of the text are honoured
  Font TextFont;
  HAlign HorzAlign = HAlign::Left;
  VAlign VertAlign = VAlign::Top;
  bool WordWrap = true;
  double GapX = 2, GapY = 1;
  DisplayFormat Format;
  bool HideZeros = false;  // an expression whose value is the number 0 prints nothing
  // Around the expressions in the text (ExpressionDelimiters "[,]").
  std::string OpenDelimiter = "[", CloseDelimiter = "]";
  StretchMode Stretch = StretchMode::DontStretch;
  // Frame (memo, shape: the sides in FrameTyp; line: the line itself).
  int FrameTyp = 0;
  double FrameWidth = 1;
  Color FrameColor = kBlack;
  LineStyle FrameStyle = LineStyle::Solid;
  Color Fill = kColorNone;
  std::optional<Gradient> GradientFill;  // a gradient view, or a fill of that kind
  ShapeKind Shape = ShapeKind::Rectangle;
  // Picture: the image file's bytes (PNG, JPEG or BMP), empty when there is none; or the
  // field of the dataset's current row that holds them.
  std::string Picture;
  std::string DataSet, DataField;
  bool Stretched = true, KeepAspectRatio = true, Center = false;
  // Barcode.
  BarcodeType Barcode = BarcodeType::Code128;
  bool ShowText = true;  // the human-readable text under a linear code
  // Check box: the state is StateExpression's value when there is one, else Checked.
  std::string StateExpression;
  bool Checked = true;
  CheckMark CheckedMark = CheckMark::Cross, UncheckedMark = CheckMark::None;
  Color CheckColor = kBlack;
};

// In the order a page prints them; the kinds from Header to Child share the page's data
// area, where the bands' order from top to bottom says which belongs to which.
enum class BandKind {
  ReportTitle,
  PageHeader,
  ColumnHeader,
  Header,  // of the data band below it: column headings
  GroupHeader,
  MasterData,
  DetailData,
  SubdetailData,
  Footer,  // of the data band above it: totals
  GroupFooter,
  Child,  // printed after the band that names it, never on its own
  ColumnFooter,
  PageFooter,
  ReportSummary,
  Overlay,  // on every page, over what the other bands print
};

constexpr bool IsDataBand(BandKind kind) {
  return kind == BandKind::MasterData || kind == BandKind::DetailData ||
         kind == BandKind::SubdetailData;
}
constexpr bool InDataArea(BandKind kind) {
  return kind >= BandKind::Header && kind <= BandKind::Child;
}

struct Band {
  BandKind Kind = BandKind::MasterData;
  std::string Name;
  bool Visible = true;
  double Top = 0, Height = 0;
  std::string DataSet;    // data bands: the dataset's component name or user name
  int RowCount = 1;       // a data band without a dataset: how often it prints
  std::string Filter;     // data bands: an expression; rows for which it is false are left out
  std::string Condition;  // group header: a new group starts where its value changes
  std::string Child;      // the child band printed after this one (its name)
  bool StartNewPage = false;
  bool PrintOnFirstPage = true, PrintOnLastPage = true;  // page header and footer
  bool ReprintOnNewPage = false;  // header, group header: again at the top of a new page
  // Group header: the group, data band: a row with its details, start a new page rather
  // than split (unless they do not fit on an empty one either).
  bool KeepTogether = false;
  bool KeepHeader = false;          // data band: its header moves with its first row
  bool KeepChild = false;           // the band moves with its child
  bool PrintIfDetailEmpty = false;  // master data: also for a row whose detail has no rows
  bool Stretched = false;           // grows with its stretching memos
  bool AllowSplit = false;          // a band taller than the room left may split over pages
  // Band columns (labels): rows side by side, ColumnWidth apart plus ColumnGap.
  int Columns = 0;
  double ColumnWidth = 0, ColumnGap = 0;
  std::vector<ReportObject> Objects;
};

struct PageTemplate {
  double Width = 210 * kPixelsPerMm, Height = 297 * kPixelsPerMm;
  double LeftMargin = 10 * kPixelsPerMm, RightMargin = 10 * kPixelsPerMm;
  double TopMargin = 10 * kPixelsPerMm, BottomMargin = 10 * kPixelsPerMm;
  bool TitleBeforeHeader = true;  // on the first page the report title comes above the header
  // Receipt and label printers: each page as long as what it holds (at most
  // Limits::MaxEndlessPageHeight), the page footer right below the bands.
  bool EndlessHeight = false;
  // Page columns: the data area's bands fill one column after the other.
  int Columns = 1;
  double ColumnWidth = 0;
  // In print order: by kind, the data area's bands from top to bottom.
  std::vector<Band> Bands;
  // Placed on the page itself, outside any band: they print once, on the first page this
  // report page starts, from the printable area's top left corner.
  std::vector<ReportObject> Objects;
};

// A query parameter (":Name" in the statement) and the expression that gives its value,
// typically a field of the master dataset (<Kunden."Nr">).
struct QueryParameter {
  std::string Name, Expression;
};

struct QueryDefinition {
  std::string Name;      // the component's name
  std::string UserName;  // the name expressions use; the component's name when not set
  std::string SQL;
  std::vector<QueryParameter> Parameters;
  // A detail of the master dataset (its name) through fields of equal value, "Nr=KundeNr"
  // pairs of master and detail field separated by ";".
  std::string Master, MasterFields;
  // The fields pictures show: the data room hands their bytes over as they are.
  std::vector<std::string> PictureFields;
};

// A report variable (<Variables> of the report): the expression that gives its value.
struct ReportVariable {
  std::string Name, Expression;
};

struct Template {
  std::vector<PageTemplate> Pages;
  std::vector<QueryDefinition> Queries;
  std::vector<ReportVariable> Variables;
};

// Where the files a template names are looked for: relative names from BaseFolder (the
// template's own folder), and only files whose real path (after every link) lies inside
// DocumentFolder are read.
struct TemplateFiles {
  std::string BaseFolder;
  std::string DocumentFolder;
};

// The template in the XML text, merged onto its parent templates when it is an inherited
// one; ReportError (the cause alone) when it is no report template, a parent cannot be
// read, or it breaks a limit.
Template ParseTemplate(const std::string& xml, const TemplateFiles& files);
// The same, with the base folder as the document folder.
Template ParseTemplate(const std::string& xml, const std::string& baseFolder);

}  // namespace platform::report
