// Reading a .fr3 template: the XML is FastReport's object tree, one element per component,
// its published properties as attributes ("Font.Height", "Frame.Typ").
#include "platform/report/Template.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "platform/text/Text.h"

namespace platform::report {
namespace {

using text::SameText;

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr std::string_view kJpegSignature = "\xff\xd8\xff";

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

double Number(const pugi::xml_node& node, const char* name, double fallback) {
  const std::string_view value = node.attribute(name).value();
  double result = fallback;
  if (value.empty()) return fallback;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), result);
  return error == std::errc() ? result : fallback;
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

std::string ImageFromFile(const std::string& link, const std::string& baseFolder) {
  std::filesystem::path path(link);
  if (path.is_relative()) path = std::filesystem::path(baseFolder) / path;
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void ReadFrame(const pugi::xml_node& node, ReportObject& object) {
  object.FrameTyp = node.attribute("Frame.Typ").as_int(0);
  object.FrameWidth = Number(node, "Frame.Width", 1);
  object.FrameColor = ColorValue(node, "Frame.Color", kBlack);
  object.Fill = ColorValue(node, "Color", kColorNone);
}

void ReadFont(const pugi::xml_node& node, Font& font) {
  if (const char* name = node.attribute("Font.Name").value(); *name) font.Name = name;
  // A negative height is the character height in pixels; a positive one the cell height,
  // of which the character takes about four fifths.
  const double height = Number(node, "Font.Height", -13);
  font.PixelHeight = height < 0 ? -height : height * 0.8;
  const int style = node.attribute("Font.Style").as_int(0);
  font.Bold = style & 1;
  font.Italic = style & 2;
  font.Underline = style & 4;
  font.TextColor = ColorValue(node, "Font.Color", kBlack);
}

ReportObject ReadMemo(const pugi::xml_node& node) {
  ReportObject memo;
  memo.Kind = ObjectKind::Memo;
  memo.Text =
      text::ReplaceAll(text::ReplaceAll(node.attribute("Text").value(), "\r\n", "\n"), "\r", "\n");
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
  memo.GapX = Number(node, "GapX", 2);
  memo.GapY = Number(node, "GapY", 1);
  ReadFrame(node, memo);
  return memo;
}

std::optional<ReportObject> ReadObject(const pugi::xml_node& node, const std::string& baseFolder) {
  const std::string_view kind = node.name();
  std::optional<ReportObject> object;
  if (EndsWith(kind, "MemoView")) {
    object = ReadMemo(node);
  } else if (kind == "TfrxLineView") {
    object.emplace();
    object->Kind = ObjectKind::Line;
    ReadFrame(node, *object);
  } else if (kind == "TfrxShapeView") {
    object.emplace();
    object->Kind = ObjectKind::Shape;
    ReadFrame(node, *object);
  } else if (kind == "TfrxPictureView") {
    object.emplace();
    object->Kind = ObjectKind::Picture;
    ReadFrame(node, *object);
    object->Picture = ImageFromPropData(node.attribute("Picture.PropData").value());
    if (const char* link = node.attribute("FileLink").value(); object->Picture.empty() && *link) {
      object->Picture = ImageFromFile(link, baseFolder);
    }
    object->Stretched = Flag(node, "Stretched", true);
    object->KeepAspectRatio = Flag(node, "KeepAspectRatio", true);
    object->Center = Flag(node, "Center", false);
  } else {
    return object;
  }
  object->Left = Number(node, "Left", 0);
  object->Top = Number(node, "Top", 0);
  object->Width = Number(node, "Width", 0);
  object->Height = Number(node, "Height", 0);
  return object;
}

std::optional<BandKind> BandKindOf(std::string_view name) {
  if (name == "TfrxReportTitle") return BandKind::ReportTitle;
  if (name == "TfrxPageHeader") return BandKind::PageHeader;
  if (name == "TfrxMasterData") return BandKind::MasterData;
  if (name == "TfrxPageFooter") return BandKind::PageFooter;
  if (name == "TfrxReportSummary") return BandKind::ReportSummary;
  return std::nullopt;
}

PageTemplate ReadPage(const pugi::xml_node& node, const std::string& baseFolder) {
  PageTemplate page;
  page.Width = Number(node, "PaperWidth", 210) * kPixelsPerMm;
  page.Height = Number(node, "PaperHeight", 297) * kPixelsPerMm;
  // The stored sizes already follow the orientation; a file whose sizes contradict its
  // stated orientation is read by the orientation.
  if (const char* orientation = node.attribute("Orientation").value(); *orientation) {
    const bool landscape = SameText(orientation, "poLandscape");
    if (landscape != (page.Width > page.Height)) std::swap(page.Width, page.Height);
  }
  page.LeftMargin = Number(node, "LeftMargin", 10) * kPixelsPerMm;
  page.RightMargin = Number(node, "RightMargin", 10) * kPixelsPerMm;
  page.TopMargin = Number(node, "TopMargin", 10) * kPixelsPerMm;
  page.BottomMargin = Number(node, "BottomMargin", 10) * kPixelsPerMm;
  page.TitleBeforeHeader = Flag(node, "TitleBeforeHeader", true);
  for (const pugi::xml_node& child : node.children()) {
    const std::optional<BandKind> kind = BandKindOf(child.name());
    if (!kind) continue;
    Band band;
    band.Kind = *kind;
    band.Top = Number(child, "Top", 0);
    band.Height = Number(child, "Height", 0);
    band.DataSet = child.attribute("DataSetName").value();
    if (band.DataSet.empty()) band.DataSet = child.attribute("DataSet").value();
    band.RowCount = child.attribute("RowCount").as_int(1);
    for (const pugi::xml_node& item : child.children()) {
      if (std::optional<ReportObject> object = ReadObject(item, baseFolder)) {
        band.Objects.push_back(std::move(*object));
      }
    }
    page.Bands.push_back(std::move(band));
  }
  std::stable_sort(page.Bands.begin(), page.Bands.end(), [](const Band& a, const Band& b) {
    return a.Kind != b.Kind ? a.Kind < b.Kind : a.Top < b.Top;
  });
  return page;
}

std::string StatementOf(const pugi::xml_node& node) {
  for (const char* name : {"SQL.Text", "SQL"}) {
    if (const pugi::xml_attribute attribute = node.attribute(name)) return attribute.value();
    if (const pugi::xml_node child = node.child(name)) return child.text().get();
  }
  return {};
}

void ReadDataPage(const pugi::xml_node& node, std::vector<QueryDefinition>& queries) {
  for (const pugi::xml_node& child : node.children()) {
    if (!EndsWith(child.name(), "Query")) continue;
    QueryDefinition query;
    query.Name = child.attribute("Name").value();
    query.UserName = child.attribute("UserName").value();
    if (query.UserName.empty()) query.UserName = query.Name;
    query.SQL = StatementOf(child);
    queries.push_back(std::move(query));
  }
}

}  // namespace

Template ParseTemplate(const std::string& xml, const std::string& baseFolder) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
  if (!parsed) {
    throw ReportError(std::string(parsed.description()) + " at offset " +
                      std::to_string(parsed.offset));
  }
  const pugi::xml_node root = document.child("TfrxReport");
  if (!root) throw ReportError("not a report template (no TfrxReport element)");
  Template result;
  for (const pugi::xml_node& child : root.children()) {
    const std::string_view name = child.name();
    if (name == "TfrxReportPage") result.Pages.push_back(ReadPage(child, baseFolder));
    if (name == "TfrxDataPage") ReadDataPage(child, result.Queries);
  }
  return result;
}

}  // namespace platform::report
