// Reading a .fr3 template: the XML is FastReport's object tree, one element per component,
// its published properties as attributes ("Font.Height", "Frame.Typ").
#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "platform/report/Limits.h"
#include "platform/report/drawing/Pictures.h"
#include "platform/report/template/Inheritance.h"
#include "platform/report/template/LinkedFiles.h"
#include "platform/report/template/Numbers.h"
#include "platform/report/template/Template.h"
#include "platform/report/template/TemplateXml.h"
#include "platform/text/Text.h"

namespace platform::report {
namespace {

using text::SameText;

// How much of a value a message quotes.
constexpr std::size_t kQuotedValueBytes = 40;

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// An attribute's text as text, whatever bytes the file holds.
std::string Text(const pugi::xml_node& node, const char* name) {
  return text::BytesToTextAuto(node.attribute(name).value());
}

// "Memo1.Width" for messages: the component's name, else its element's.
std::string Where(const pugi::xml_node& node, const char* attribute) {
  std::string component = Text(node, "Name");
  if (component.empty()) component = text::BytesToTextAuto(node.name());
  return component + "." + attribute;
}

std::string Quoted(std::string_view value) {
  const bool cut = value.size() > kQuotedValueBytes;
  return "\"" + text::BytesToTextAuto(value.substr(0, kQuotedValueBytes)) + (cut ? "...\"" : "\"");
}

// A number attribute, read whole; fallback when there is none. A value that is no number
// refuses the template, for a size read in part moves everything after it.
double Number(const pugi::xml_node& node, const char* name, double fallback) {
  const pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) return fallback;
  const std::optional<double> value = ReadNumber(attribute.value());
  if (!value)
    throw ReportError(Where(node, name) + " " + Quoted(attribute.value()) + " is no number");
  return *value;
}

// A position or size in pixels (scale converts the template's unit), within the bound that
// keeps the drawing's integer units from overflowing.
double Length(const pugi::xml_node& node, const char* name, double fallback, double scale = 1) {
  const double value = Number(node, name, fallback) * scale;
  if (!(std::abs(value) <= Limits::MaxCoordinate)) {
    throw ReportError(Where(node, name) + " " + Quoted(node.attribute(name).value()) +
                      " is beyond the largest size a template may state");
  }
  return value;
}

double PaperLength(const pugi::xml_node& node, const char* name, double fallbackMm) {
  const double value = Length(node, name, fallbackMm, kPixelsPerMm);
  if (value <= 0) {
    throw ReportError(Where(node, name) + " " + Quoted(node.attribute(name).value()) +
                      " is no paper size");
  }
  return value;
}

bool Flag(const pugi::xml_node& node, const char* name, bool fallback) {
  const pugi::xml_attribute attribute = node.attribute(name);
  return attribute ? SameText(attribute.value(), "True") : fallback;
}

// Delphi's system colours (negative as stored) have no RGB value of their own; the ones
// templates use for backgrounds keep their Windows defaults, every other one prints black.
Color ColorValue(const pugi::xml_node& node, const char* name, Color fallback) {
  const pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) return fallback;
  const long long value = attribute.as_llong(fallback);
  if (value == kColorNone) return kColorNone;
  if (value >= 0 && value <= 0xFFFFFF) return static_cast<Color>(value);
  switch (static_cast<std::uint32_t>(value)) {
    case 0xFF000005:
      return 0xFFFFFF;  // clWindow
    case 0xFF00000F:
      return 0xF0F0F0;  // clBtnFace
    default:
      return kBlack;
  }
}

std::string HexBytes(std::string_view hex) {
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    unsigned value = 0;
    if (std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16).ec != std::errc()) break;
    bytes += static_cast<char>(value);
  }
  return bytes;
}

// PropData holds the picture's class name and length before the image file itself.
std::string ImageFromPropData(std::string_view hex) {
  return std::string(ImageIn(HexBytes(hex)));
}

// An enumeration's value by the name the template writes; fallback for a missing or
// unknown one.
template <typename Value>
Value Named(const pugi::xml_node& node, const char* attribute,
            std::initializer_list<std::pair<std::string_view, Value>> names, Value fallback) {
  return text::ValueNamed(names, node.attribute(attribute).value()).value_or(fallback);
}

GradientStyle GradientStyleOf(const pugi::xml_node& node, const char* attribute) {
  return Named(node, attribute,
               {{"gsHorizontal", GradientStyle::Horizontal},
                {"gsVertical", GradientStyle::Vertical},
                {"gsElliptic", GradientStyle::Elliptic},
                {"gsRectangle", GradientStyle::Rectangle},
                {"gsVertCenter", GradientStyle::VertCenter},
                {"gsHorizCenter", GradientStyle::HorizCenter}},
               GradientStyle::Horizontal);
}

// The fill: the old Color, or the brush, gradient or glass fill that replaced it.
void ReadFill(const pugi::xml_node& node, ReportObject& object) {
  object.Fill = ColorValue(node, "Color", kColorNone);
  const std::string_view fillType = node.attribute("FillType").value();
  if (SameText(fillType, "ftGradient")) {
    object.GradientFill = Gradient{ColorValue(node, "Fill.StartColor", 0xFFFFFF),
                                   ColorValue(node, "Fill.EndColor", kBlack),
                                   GradientStyleOf(node, "Fill.GradientStyle")};
  } else if (SameText(fillType, "ftGlass")) {
    object.Fill = ColorValue(node, "Fill.Color", object.Fill);
  } else if (SameText(node.attribute("Fill.Style").value(), "bsClear")) {
    object.Fill = kColorNone;
  } else {
    object.Fill = ColorValue(node, "Fill.BackColor", object.Fill);
  }
}

void ReadFrame(const pugi::xml_node& node, ReportObject& object) {
  object.FrameTyp = node.attribute("Frame.Typ").as_int(0);
  object.FrameWidth = Length(node, "Frame.Width", 1);
  object.FrameColor = ColorValue(node, "Frame.Color", kBlack);
  object.FrameStyle = Named(node, "Frame.Style",
                            {{"fsSolid", LineStyle::Solid},
                             {"fsDash", LineStyle::Dash},
                             {"fsDot", LineStyle::Dot},
                             {"fsAltDot", LineStyle::Dot},
                             {"fsSquare", LineStyle::Dot},
                             {"fsDashDot", LineStyle::DashDot},
                             {"fsDashDotDot", LineStyle::DashDotDot},
                             {"fsDouble", LineStyle::Double}},
                            LineStyle::Solid);
  ReadFill(node, object);
}

// The attributes the element states over the font it starts from (its parent's, or the
// default one).
void ReadFont(const pugi::xml_node& node, Font& font) {
  if (std::string name = Text(node, "Font.Name"); !name.empty()) font.Name = std::move(name);
  // A negative height is the character height in pixels; a positive one the cell height,
  // of which the character takes about four fifths.
  if (node.attribute("Font.Height")) {
    const double height = Length(node, "Font.Height", 0);
    font.PixelHeight = height < 0 ? -height : height * 0.8;
  }
  if (node.attribute("Font.Style")) {
    const int style = node.attribute("Font.Style").as_int(0);
    font.Bold = style & 1;
    font.Italic = style & 2;
    font.Underline = style & 4;
    font.StrikeOut = style & 8;
  }
  font.TextColor = ColorValue(node, "Font.Color", font.TextColor);
}

// A whole number within 0..limit; beyond, the template is refused.
int Count(const pugi::xml_node& node, const char* name, int fallback, int limit) {
  const double value = Number(node, name, fallback);
  if (!(value >= 0 && value <= limit)) {
    throw ReportError(Where(node, name) + " " + Quoted(node.attribute(name).value()) +
                      " is beyond 0.." + std::to_string(limit));
  }
  return static_cast<int>(value);
}

void ReadDisplayFormat(const pugi::xml_node& node, DisplayFormat& format) {
  const std::string_view kind = node.attribute("DisplayFormat.Kind").value();
  format.Kind = kind == "fkNumeric"    ? DisplayKind::Numeric
                : kind == "fkDateTime" ? DisplayKind::DateTime
                : kind == "fkBoolean"  ? DisplayKind::Boolean
                                       : DisplayKind::Text;
  format.FormatStr = Text(node, "DisplayFormat.FormatStr");
  if (node.attribute("DisplayFormat.DecimalSeparator")) {
    format.DecimalSeparator = Text(node, "DisplayFormat.DecimalSeparator");
  }
  if (node.attribute("DisplayFormat.ThousandSeparator")) {
    format.ThousandSeparator = Text(node, "DisplayFormat.ThousandSeparator");
  }
}

// ExpressionDelimiters "[,]": the opening and the closing text, apart at the comma; a value
// without both keeps the brackets.
void ReadDelimiters(const pugi::xml_node& node, ReportObject& memo) {
  const std::string delimiters = Text(node, "ExpressionDelimiters");
  const std::size_t comma = delimiters.find(',');
  if (comma == std::string::npos || comma == 0 || comma + 1 == delimiters.size()) return;
  memo.OpenDelimiter = delimiters.substr(0, comma);
  memo.CloseDelimiter = delimiters.substr(comma + 1);
}

// Multiples of a right angle; a template's other angles turn to the nearest one.
int Rotation(const pugi::xml_node& node) {
  const double degrees = Number(node, "Rotation", 0);
  if (!(std::abs(degrees) <= Limits::MaxCoordinate)) return 0;
  const long quarter = std::lround(degrees / 90);
  return static_cast<int>((quarter % 4 + 4) % 4) * 90;
}

void ReadMemo(const pugi::xml_node& node, const Font& parentFont, ReportObject& memo) {
  memo.Kind = ObjectKind::Memo;
  memo.Text = text::ReplaceAll(text::ReplaceAll(Text(node, "Text"), "\r\n", "\n"), "\r", "\n");
  memo.AllowExpressions = Flag(node, "AllowExpressions", true);
  memo.AllowHTMLTags = Flag(node, "AllowHTMLTags", false);
  if (Flag(node, "ParentFont", true)) memo.TextFont = parentFont;
  ReadFont(node, memo.TextFont);
  const std::string_view hAlign = node.attribute("HAlign").value();
  memo.HorzAlign = hAlign == "haCenter"  ? HAlign::Center
                   : hAlign == "haRight" ? HAlign::Right
                   : hAlign == "haBlock" ? HAlign::Block
                                         : HAlign::Left;
  const std::string_view vAlign = node.attribute("VAlign").value();
  memo.VertAlign = vAlign == "vaCenter"   ? VAlign::Center
                   : vAlign == "vaBottom" ? VAlign::Bottom
                                          : VAlign::Top;
  memo.WordWrap = Flag(node, "WordWrap", true);
  memo.Underlines = Flag(node, "Underlines", false);
  memo.Rotation = Rotation(node);
  memo.GapX = Length(node, "GapX", 2);
  memo.GapY = Length(node, "GapY", 1);
  ReadDisplayFormat(node, memo.Format);
  memo.HideZeros = Flag(node, "HideZeros", false);
  ReadDelimiters(node, memo);
  const std::string_view stretch = node.attribute("StretchMode").value();
  memo.Stretch = stretch == "smActualHeight" ? StretchMode::ActualHeight
                 : stretch == "smMaxHeight"  ? StretchMode::MaxHeight
                                             : StretchMode::DontStretch;
  ReadFrame(node, memo);
}

// The dataset a view names: its user name, as expressions use it.
std::string DataSetOf(const pugi::xml_node& node) {
  std::string name = Text(node, "DataSetName");
  return name.empty() ? Text(node, "DataSet") : name;
}

void ReadPicture(const pugi::xml_node& node, const TemplateFiles& files, ReportObject& picture) {
  picture.Kind = ObjectKind::Picture;
  ReadFrame(node, picture);
  picture.Picture = ImageFromPropData(node.attribute("Picture.PropData").value());
  if (const char* link = node.attribute("FileLink").value(); picture.Picture.empty() && *link) {
    try {
      picture.Picture = ReadLinkedFile(link, files).value_or(std::string());
    } catch (const ReportError& cause) {
      throw ReportError(Where(node, "FileLink") + ": " + cause.what());
    }
  }
  picture.DataField = Text(node, "DataField");
  if (!picture.DataField.empty()) picture.DataSet = DataSetOf(node);
  picture.Stretched = Flag(node, "Stretched", true);
  picture.KeepAspectRatio = Flag(node, "KeepAspectRatio", true);
  picture.Center = Flag(node, "Center", false);
}

void ReadGradient(const pugi::xml_node& node, ReportObject& gradient) {
  gradient.Kind = ObjectKind::Gradient;
  ReadFrame(node, gradient);
  gradient.GradientFill =
      Gradient{ColorValue(node, "BeginColor", 0xFFFFFF), ColorValue(node, "EndColor", 0x808080),
               GradientStyleOf(node, "Style")};
}

void ReadShape(const pugi::xml_node& node, ReportObject& shape) {
  shape.Kind = ObjectKind::Shape;
  ReadFrame(node, shape);
  shape.Shape = Named(node, "Shape",
                      {{"skRectangle", ShapeKind::Rectangle},
                       {"skRoundRectangle", ShapeKind::RoundRectangle},
                       {"skEllipse", ShapeKind::Ellipse},
                       {"skTriangle", ShapeKind::Triangle},
                       {"skDiamond", ShapeKind::Diamond},
                       {"skDiagonal1", ShapeKind::Diagonal1},
                       {"skDiagonal2", ShapeKind::Diagonal2}},
                      ShapeKind::Rectangle);
}

std::optional<BarcodeType> BarcodeTypeOf(std::string_view name) {
  static constexpr std::pair<std::string_view, BarcodeType> kTypes[] = {
      {"bcCode128", BarcodeType::Code128},
      {"bcCode128A", BarcodeType::Code128},
      {"bcCode128B", BarcodeType::Code128},
      {"bcCode128C", BarcodeType::Code128},
      {"bcCodeEAN13", BarcodeType::Ean},
      {"bcCodeEAN8", BarcodeType::Ean},
      {"bcCodeUPC_A", BarcodeType::UpcA},
      {"bcCodeUPC_E0", BarcodeType::UpcE},
      {"bcCodeUPC_E1", BarcodeType::UpcE},
      {"bcCodeEAN128", BarcodeType::Ean128},
      {"bcCodeEAN128A", BarcodeType::Ean128},
      {"bcCodeEAN128B", BarcodeType::Ean128},
      {"bcCodeEAN128C", BarcodeType::Ean128},
      {"bcCode39", BarcodeType::Code39},
      {"bcCode39Extended", BarcodeType::Code39Extended},
      {"bcCode93", BarcodeType::Code93},
      {"bcCode93Extended", BarcodeType::Code93},
      {"bcCode_2_5_interleaved", BarcodeType::Interleaved2of5},
      {"bcCode_2_5_industrial", BarcodeType::Industrial2of5},
      {"bcCode_2_5_matrix", BarcodeType::Matrix2of5},
      {"bcCodeCodabar", BarcodeType::Codabar},
      {"bcCodeMSI", BarcodeType::Msi},
      {"bcCodePostNet", BarcodeType::PostNet},
      {"bcCodeQR", BarcodeType::Qr},
      {"bcCodeDataMatrix", BarcodeType::DataMatrix},
      {"bcCodePDF417", BarcodeType::Pdf417},
      {"bcCodeAztec", BarcodeType::Aztec},
  };
  return text::ValueNamed(kTypes, name);
}

// What a barcode encodes, as a text the layout fills in: its field, else its expression
// (an expression in angle brackets as the one inside them), else its Text.
std::string BarcodeValue(const pugi::xml_node& node) {
  if (std::string field = Text(node, "DataField"); !field.empty()) {
    return "[" + DataSetOf(node) + ".\"" + field + "\"]";
  }
  std::string expression = text::Trim(Text(node, "Expression"));
  if (expression.size() > 2 && expression.front() == '<' && expression.back() == '>' &&
      expression.find('<', 1) == std::string::npos) {
    expression = expression.substr(1, expression.size() - 2);
  }
  if (!expression.empty()) return "[" + expression + "]";
  return Text(node, "Text");
}

// False for a barcode type the drawing does not know, which leaves the object out.
bool ReadBarcode(const pugi::xml_node& node, const Font& parentFont, ReportObject& barcode) {
  // Barcode2D views name QR codes "bcCodeQR" as well; older ones had no type of their own.
  const char* type = node.attribute("BarType").value();
  const std::optional<BarcodeType> known =
      BarcodeTypeOf(*type                                                  ? type
                    : std::string_view(node.name()) == "TfrxBarcode2DView" ? "bcCodeQR"
                                                                           : "bcCode39");
  if (!known) return false;
  barcode.Kind = ObjectKind::Barcode;
  barcode.Barcode = *known;
  barcode.Text = BarcodeValue(node);
  barcode.Rotation = Rotation(node);
  barcode.ShowText = Flag(node, "ShowText", true);
  if (Flag(node, "ParentFont", true)) barcode.TextFont = parentFont;
  ReadFont(node, barcode.TextFont);
  ReadFrame(node, barcode);
  return true;
}

// The state comes from the Expression when there is one: designers write it where the
// field alone would say the wrong thing (a field of 0, 1, 2 checked at 1 only).
void ReadCheckBox(const pugi::xml_node& node, ReportObject& box) {
  box.Kind = ObjectKind::CheckBox;
  ReadFrame(node, box);
  box.CheckColor = ColorValue(node, "CheckColor", kBlack);
  box.Checked = Flag(node, "Checked", true);
  box.CheckedMark = Named(node, "CheckStyle",
                          {{"csCross", CheckMark::Cross},
                           {"csCheck", CheckMark::Check},
                           {"csLineCross", CheckMark::LineCross},
                           {"csPlus", CheckMark::Plus}},
                          CheckMark::Cross);
  box.UncheckedMark = Named(node, "UncheckStyle",
                            {{"usEmpty", CheckMark::None},
                             {"usCross", CheckMark::Cross},
                             {"usLineCross", CheckMark::LineCross},
                             {"usMinus", CheckMark::Minus}},
                            CheckMark::None);
  box.StateExpression = text::Trim(Text(node, "Expression"));
  if (std::string field = Text(node, "DataField"); box.StateExpression.empty() && !field.empty()) {
    box.StateExpression = DataSetOf(node) + ".\"" + field + "\"";
  }
}

void ReadPlacement(const pugi::xml_node& node, ReportObject& object) {
  object.Name = Text(node, "Name");
  object.Visible = Flag(node, "Visible", true);
  object.Left = Length(node, "Left", 0);
  object.Top = Length(node, "Top", 0);
  object.Width = Length(node, "Width", 0);
  object.Height = Length(node, "Height", 0);
}

// A table's cells as memos, placed by the widths of their columns and the heights of their
// rows; a cell that spans others takes their room, and those are not read.
void ReadTable(const pugi::xml_node& node, const Font& parentFont,
               std::vector<ReportObject>& into) {
  ReportObject table;
  ReadPlacement(node, table);
  std::vector<double> columnLefts{table.Left}, rowTops{table.Top};
  std::vector<pugi::xml_node> rows;
  for (const pugi::xml_node& child : node.children()) {
    if (std::string_view(child.name()) == "TfrxTableColumn") {
      columnLefts.push_back(columnLefts.back() + Length(child, "Width", 0));
    } else if (std::string_view(child.name()) == "TfrxTableRow") {
      rows.push_back(child);
      rowTops.push_back(rowTops.back() + Length(child, "Height", 0));
    }
  }
  // Each width is bounded; their sum must be as well, for it is where the cells stand.
  if (!(std::abs(columnLefts.back()) <= Limits::MaxCoordinate) ||
      !(std::abs(rowTops.back()) <= Limits::MaxCoordinate)) {
    throw ReportError("the table " + table.Name +
                      " reaches beyond the largest size a template may state");
  }
  const std::size_t columns = columnLefts.size() - 1;
  if (columns * rows.size() > Limits::MaxTableCells) {
    throw ReportError("the table " + table.Name + " has more than " +
                      std::to_string(Limits::MaxTableCells) + " cells");
  }
  // Every row holds a cell for every column, the ones a span covers included.
  std::vector<bool> covered(columns * rows.size(), false);
  for (std::size_t row = 0; row < rows.size(); ++row) {
    std::size_t column = 0;
    for (const pugi::xml_node& cell : rows[row].children("TfrxTableCell")) {
      if (column >= columns) break;
      if (covered[row * columns + column]) {
        ++column;
        continue;
      }
      const std::size_t spanColumns =
          std::clamp<std::size_t>(cell.attribute("ColSpan").as_uint(1), 1, columns - column);
      const std::size_t spanRows =
          std::clamp<std::size_t>(cell.attribute("RowSpan").as_uint(1), 1, rows.size() - row);
      for (std::size_t r = row; r < row + spanRows; ++r) {
        for (std::size_t c = column; c < column + spanColumns; ++c) covered[r * columns + c] = true;
      }
      ReportObject memo;
      ReadMemo(cell, parentFont, memo);
      memo.Name = Text(cell, "Name");
      memo.Visible = table.Visible;
      memo.Left = columnLefts[column];
      memo.Top = rowTops[row];
      memo.Width = columnLefts[column + spanColumns] - memo.Left;
      memo.Height = rowTops[row + spanRows] - memo.Top;
      into.push_back(std::move(memo));
      ++column;
    }
  }
}

// The objects an element describes, appended to into: none for a kind the engine does not
// draw, one memo per cell for a table, else one.
void ReadObjects(const pugi::xml_node& node, const TemplateFiles& files, const Font& parentFont,
                 std::vector<ReportObject>& into) {
  const std::string_view kind = node.name();
  ReportObject object;
  if (EndsWith(kind, "MemoView")) {
    ReadMemo(node, parentFont, object);
  } else if (kind == "TfrxLineView") {
    object.Kind = ObjectKind::Line;
    ReadFrame(node, object);
  } else if (kind == "TfrxShapeView") {
    ReadShape(node, object);
  } else if (kind == "TfrxPictureView") {
    ReadPicture(node, files, object);
  } else if (kind == "TfrxGradientView") {
    ReadGradient(node, object);
  } else if (kind == "TfrxBarCodeView" || kind == "TfrxBarcode2DView") {
    if (!ReadBarcode(node, parentFont, object)) return;
  } else if (kind == "TfrxCheckBoxView") {
    ReadCheckBox(node, object);
  } else if (kind == "TfrxTableObject") {
    ReadTable(node, parentFont, into);
    return;
  } else {
    return;
  }
  ReadPlacement(node, object);
  into.push_back(std::move(object));
}

std::optional<BandKind> BandKindOf(std::string_view name) {
  static constexpr std::pair<std::string_view, BandKind> kKinds[] = {
      {"TfrxReportTitle", BandKind::ReportTitle},
      {"TfrxPageHeader", BandKind::PageHeader},
      {"TfrxColumnHeader", BandKind::ColumnHeader},
      {"TfrxHeader", BandKind::Header},
      {"TfrxGroupHeader", BandKind::GroupHeader},
      {"TfrxMasterData", BandKind::MasterData},
      {"TfrxDetailData", BandKind::DetailData},
      {"TfrxSubdetailData", BandKind::SubdetailData},
      {"TfrxFooter", BandKind::Footer},
      {"TfrxGroupFooter", BandKind::GroupFooter},
      {"TfrxChild", BandKind::Child},
      {"TfrxColumnFooter", BandKind::ColumnFooter},
      {"TfrxPageFooter", BandKind::PageFooter},
      {"TfrxReportSummary", BandKind::ReportSummary},
      {"TfrxOverlay", BandKind::Overlay},
  };
  for (const auto& [element, kind] : kKinds) {
    if (name == element) return kind;
  }
  return std::nullopt;
}

// Where a band stands in the page's print order: the data area's bands all at one place,
// ordered by their Top among themselves.
int PrintSection(BandKind kind) {
  return InDataArea(kind) ? static_cast<int>(BandKind::Header) : static_cast<int>(kind);
}

Band ReadBand(const pugi::xml_node& node, BandKind kind, const TemplateFiles& files) {
  Band band;
  band.Kind = kind;
  band.Name = Text(node, "Name");
  band.Visible = Flag(node, "Visible", true);
  band.Top = Length(node, "Top", 0);
  band.Height = Length(node, "Height", 0);
  band.DataSet = Text(node, "DataSetName");
  if (band.DataSet.empty()) band.DataSet = Text(node, "DataSet");
  band.RowCount = node.attribute("RowCount").as_int(1);
  band.Filter = Text(node, "Filter");
  band.Condition = Text(node, "Condition");
  band.Child = Text(node, "Child");
  band.StartNewPage = Flag(node, "StartNewPage", false);
  band.PrintOnFirstPage = Flag(node, "PrintOnFirstPage", true);
  band.PrintOnLastPage = Flag(node, "PrintOnLastPage", true);
  band.ReprintOnNewPage = Flag(node, "ReprintOnNewPage", false);
  band.KeepTogether = Flag(node, "KeepTogether", false);
  band.KeepHeader = Flag(node, "KeepHeader", false);
  band.KeepChild = Flag(node, "KeepChild", false);
  band.PrintIfDetailEmpty = Flag(node, "PrintIfDetailEmpty", false);
  band.Stretched = Flag(node, "Stretched", false);
  band.AllowSplit = Flag(node, "AllowSplit", false);
  band.Columns = Count(node, "Columns", 0, Limits::MaxColumns);
  band.ColumnWidth = Length(node, "ColumnWidth", 0);
  band.ColumnGap = Length(node, "ColumnGap", 0);
  Font font;
  ReadFont(node, font);
  for (const pugi::xml_node& item : node.children()) ReadObjects(item, files, font, band.Objects);
  return band;
}

PageTemplate ReadPage(const pugi::xml_node& node, const TemplateFiles& files) {
  PageTemplate page;
  page.Width = PaperLength(node, "PaperWidth", 210);
  page.Height = PaperLength(node, "PaperHeight", 297);
  // The stored sizes already follow the orientation; a file whose sizes contradict its
  // stated orientation is read by the orientation.
  if (const char* orientation = node.attribute("Orientation").value(); *orientation) {
    const bool landscape = SameText(orientation, "poLandscape");
    if (landscape != (page.Width > page.Height)) std::swap(page.Width, page.Height);
  }
  page.LeftMargin = Length(node, "LeftMargin", 10, kPixelsPerMm);
  page.RightMargin = Length(node, "RightMargin", 10, kPixelsPerMm);
  page.TopMargin = Length(node, "TopMargin", 10, kPixelsPerMm);
  page.BottomMargin = Length(node, "BottomMargin", 10, kPixelsPerMm);
  page.TitleBeforeHeader = Flag(node, "TitleBeforeHeader", true);
  page.EndlessHeight = Flag(node, "EndlessHeight", false);
  page.Columns = std::max(1, Count(node, "Columns", 1, Limits::MaxColumns));
  page.ColumnWidth = Length(node, "ColumnWidth", 0, kPixelsPerMm);
  for (const pugi::xml_node& child : node.children()) {
    if (const std::optional<BandKind> kind = BandKindOf(child.name())) {
      page.Bands.push_back(ReadBand(child, *kind, files));
    } else {
      ReadObjects(child, files, Font(), page.Objects);
    }
  }
  std::stable_sort(page.Bands.begin(), page.Bands.end(), [](const Band& a, const Band& b) {
    const int sectionA = PrintSection(a.Kind), sectionB = PrintSection(b.Kind);
    return sectionA != sectionB ? sectionA < sectionB : a.Top < b.Top;
  });
  return page;
}

std::string StatementOf(const pugi::xml_node& node) {
  for (const char* name : {"SQL.Text", "SQL"}) {
    if (const pugi::xml_attribute attribute = node.attribute(name)) {
      return text::BytesToTextAuto(attribute.value());
    }
    if (const pugi::xml_node child = node.child(name)) {
      return text::BytesToTextAuto(child.text().get());
    }
  }
  return {};
}

// The collection items of a property stored as a child element (<Parameters><item .../>).
std::vector<pugi::xml_node> Items(const pugi::xml_node& node, const char* property) {
  std::vector<pugi::xml_node> items;
  for (const pugi::xml_node& item : node.child(property).children("item")) items.push_back(item);
  return items;
}

std::vector<QueryParameter> ParametersOf(const pugi::xml_node& node) {
  std::vector<QueryParameter> parameters;
  for (const char* property : {"Parameters", "Params"}) {
    for (const pugi::xml_node& item : Items(node, property)) {
      QueryParameter parameter{Text(item, "Name"), Text(item, "Expression")};
      if (parameter.Expression.empty()) parameter.Expression = Text(item, "Value");
      if (!parameter.Name.empty()) parameters.push_back(std::move(parameter));
    }
  }
  return parameters;
}

void ReadDataPage(const pugi::xml_node& node, std::vector<QueryDefinition>& queries) {
  for (const pugi::xml_node& child : node.children()) {
    if (!EndsWith(child.name(), "Query")) continue;
    QueryDefinition query;
    query.Name = Text(child, "Name");
    query.UserName = Text(child, "UserName");
    if (query.UserName.empty()) query.UserName = query.Name;
    query.SQL = StatementOf(child);
    query.Parameters = ParametersOf(child);
    query.Master = Text(child, "Master");
    query.MasterFields = Text(child, "MasterFields");
    queries.push_back(std::move(query));
  }
}

// The report's variables; an item whose name starts with a blank names a category.
std::vector<ReportVariable> ReadVariables(const pugi::xml_node& root) {
  std::vector<ReportVariable> variables;
  for (const pugi::xml_node& item : Items(root, "Variables")) {
    ReportVariable variable{Text(item, "Name"), Text(item, "Value")};
    if (variable.Name.empty() || variable.Name.front() == ' ') continue;
    variables.push_back(std::move(variable));
  }
  return variables;
}

void NamePictureField(const ReportObject& picture, std::vector<QueryDefinition>& queries) {
  for (QueryDefinition& query : queries) {
    if (!SameText(query.Name, picture.DataSet) && !SameText(query.UserName, picture.DataSet)) {
      continue;
    }
    const bool named =
        std::any_of(query.PictureFields.begin(), query.PictureFields.end(),
                    [&](const std::string& field) { return SameText(field, picture.DataField); });
    if (!named) query.PictureFields.push_back(picture.DataField);
  }
}

// Every picture that shows a field names it to its query, so that the data room keeps that
// field's bytes as they are.
void NamePictureFields(Template& report) {
  const auto name = [&](const std::vector<ReportObject>& objects) {
    for (const ReportObject& object : objects) {
      if (object.Kind == ObjectKind::Picture && !object.DataField.empty()) {
        NamePictureField(object, report.Queries);
      }
    }
  };
  for (const PageTemplate& page : report.Pages) {
    name(page.Objects);
    for (const Band& band : page.Bands) name(band.Objects);
  }
}

}  // namespace

Template ParseTemplate(const std::string& xml, const TemplateFiles& files) {
  pugi::xml_document document;
  LoadTemplateXml(document, xml);
  ResolveInheritance(document, xml.size(), files);
  const pugi::xml_node root = document.child("TfrxReport");
  if (!root) throw ReportError("not a report template (no TfrxReport element)");
  Template result;
  result.Variables = ReadVariables(root);
  for (const pugi::xml_node& child : root.children()) {
    const std::string_view name = child.name();
    if (name == "TfrxReportPage") result.Pages.push_back(ReadPage(child, files));
    if (name == "TfrxDataPage") ReadDataPage(child, result.Queries);
  }
  NamePictureFields(result);
  return result;
}

Template ParseTemplate(const std::string& xml, const std::string& baseFolder) {
  return ParseTemplate(xml, TemplateFiles{baseFolder, baseFolder});
}

}  // namespace platform::report
