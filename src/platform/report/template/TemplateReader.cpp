// Reading a .fr3 template: the XML is FastReport's object tree, one element per component,
// its published properties as attributes ("Font.Height", "Frame.Typ").
#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/report/Limits.h"
#include "platform/report/template/LinkedFiles.h"
#include "platform/report/template/Numbers.h"
#include "platform/report/template/Template.h"
#include "platform/text/Text.h"

namespace platform::report {
namespace {

using text::SameText;

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr std::string_view kJpegSignature = "\xff\xd8\xff";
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

// PropData holds the picture's class name and length before the image file itself, so the
// image starts at the first PNG or JPEG signature.
std::string ImageFromPropData(std::string_view hex) {
  const std::string bytes = HexBytes(hex);
  const std::size_t start = std::min(bytes.find(kPngSignature), bytes.find(kJpegSignature));
  return start == std::string::npos ? std::string() : bytes.substr(start);
}

void ReadFrame(const pugi::xml_node& node, ReportObject& object) {
  object.FrameTyp = node.attribute("Frame.Typ").as_int(0);
  object.FrameWidth = Length(node, "Frame.Width", 1);
  object.FrameColor = ColorValue(node, "Frame.Color", kBlack);
  object.Fill = ColorValue(node, "Color", kColorNone);
}

void ReadFont(const pugi::xml_node& node, Font& font) {
  if (std::string name = Text(node, "Font.Name"); !name.empty()) font.Name = std::move(name);
  // A negative height is the character height in pixels; a positive one the cell height,
  // of which the character takes about four fifths.
  const double height = Length(node, "Font.Height", -13);
  font.PixelHeight = height < 0 ? -height : height * 0.8;
  const int style = node.attribute("Font.Style").as_int(0);
  font.Bold = style & 1;
  font.Italic = style & 2;
  font.Underline = style & 4;
  font.TextColor = ColorValue(node, "Font.Color", kBlack);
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

void ReadMemo(const pugi::xml_node& node, ReportObject& memo) {
  memo.Kind = ObjectKind::Memo;
  memo.Text = text::ReplaceAll(text::ReplaceAll(Text(node, "Text"), "\r\n", "\n"), "\r", "\n");
  memo.AllowExpressions = Flag(node, "AllowExpressions", true);
  memo.AllowHTMLTags = Flag(node, "AllowHTMLTags", false);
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
  picture.Stretched = Flag(node, "Stretched", true);
  picture.KeepAspectRatio = Flag(node, "KeepAspectRatio", true);
  picture.Center = Flag(node, "Center", false);
}

// The object an element describes; none for a kind the engine does not draw.
std::optional<ReportObject> ReadObject(const pugi::xml_node& node, const TemplateFiles& files) {
  const std::string_view kind = node.name();
  ReportObject object;
  if (EndsWith(kind, "MemoView")) {
    ReadMemo(node, object);
  } else if (kind == "TfrxLineView") {
    object.Kind = ObjectKind::Line;
    ReadFrame(node, object);
  } else if (kind == "TfrxShapeView") {
    object.Kind = ObjectKind::Shape;
    ReadFrame(node, object);
  } else if (kind == "TfrxPictureView") {
    ReadPicture(node, files, object);
  } else {
    return std::nullopt;
  }
  object.Name = Text(node, "Name");
  object.Visible = Flag(node, "Visible", true);
  object.Left = Length(node, "Left", 0);
  object.Top = Length(node, "Top", 0);
  object.Width = Length(node, "Width", 0);
  object.Height = Length(node, "Height", 0);
  return object;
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
  band.PrintIfDetailEmpty = Flag(node, "PrintIfDetailEmpty", false);
  band.Stretched = Flag(node, "Stretched", false);
  band.AllowSplit = Flag(node, "AllowSplit", false);
  band.Columns = Count(node, "Columns", 0, Limits::MaxColumns);
  band.ColumnWidth = Length(node, "ColumnWidth", 0);
  band.ColumnGap = Length(node, "ColumnGap", 0);
  for (const pugi::xml_node& item : node.children()) {
    if (std::optional<ReportObject> object = ReadObject(item, files)) {
      band.Objects.push_back(std::move(*object));
    }
  }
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
  page.Columns = std::max(1, Count(node, "Columns", 1, Limits::MaxColumns));
  page.ColumnWidth = Length(node, "ColumnWidth", 0, kPixelsPerMm);
  for (const pugi::xml_node& child : node.children()) {
    if (const std::optional<BandKind> kind = BandKindOf(child.name())) {
      page.Bands.push_back(ReadBand(child, *kind, files));
    } else if (std::optional<ReportObject> object = ReadObject(child, files)) {
      page.Objects.push_back(std::move(*object));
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

// Stops at the first element nested deeper than the limit; the walk itself keeps its own
// stack, so any depth is safe to look at.
class NestingCheck : public pugi::xml_tree_walker {
 public:
  bool for_each(pugi::xml_node& node) override {
    if (node.type() == pugi::node_element &&
        static_cast<std::size_t>(depth()) + 1 > Limits::MaxNestingDepth) {
      tooDeep_ = true;
      return false;
    }
    return true;
  }
  bool TooDeep() const { return tooDeep_; }

 private:
  bool tooDeep_ = false;
};

}  // namespace

Template ParseTemplate(const std::string& xml, const TemplateFiles& files) {
  if (xml.size() > Limits::MaxTemplateBytes) {
    throw ReportError("the template has more than " + std::to_string(Limits::MaxTemplateBytes) +
                      " bytes");
  }
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
  if (!parsed) {
    throw ReportError(std::string(parsed.description()) + " at offset " +
                      std::to_string(parsed.offset));
  }
  NestingCheck nesting;
  document.traverse(nesting);
  if (nesting.TooDeep()) {
    throw ReportError("the template's elements are nested more than " +
                      std::to_string(Limits::MaxNestingDepth) + " deep");
  }
  const pugi::xml_node root = document.child("TfrxReport");
  if (!root) throw ReportError("not a report template (no TfrxReport element)");
  Template result;
  result.Variables = ReadVariables(root);
  for (const pugi::xml_node& child : root.children()) {
    const std::string_view name = child.name();
    if (name == "TfrxReportPage") result.Pages.push_back(ReadPage(child, files));
    if (name == "TfrxDataPage") ReadDataPage(child, result.Queries);
  }
  return result;
}

Template ParseTemplate(const std::string& xml, const std::string& baseFolder) {
  return ParseTemplate(xml, TemplateFiles{baseFolder, baseFolder});
}

}  // namespace platform::report
