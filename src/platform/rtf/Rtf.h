// The rich-text layer: an HTML view that parses HTML, a rich-text document with its style
// sheet, an importer from the one into the other, and an RTF writer.
//
// What the system's code may rely on:
// - HtmlView::LoadFromString reads any text as HTML the way browsers do (bad markup is no
//   failure; character references are resolved); the head, scripts, styles, templates and
//   comments produce no text; elements nested deeper than 512 levels are flattened; a
//   text above 4 MiB or with more than 20000 tags raises std::length_error;
// - HtmlViewImporter::ImportHtmlView replaces the document of a RichText by the view's:
//   blocks become paragraphs (white space collapsed as browsers do), <br> a line break,
//   list items paragraphs with their bullet or number and a tab, table rows lines with a tab
//   between cells, preformatted text keeps its spaces, tabs and lines in the view's
//   preformatted font; bold, italic, underline, headings and monospaced text get a text
//   style of that look, links the look of the style sheet's first hyperlink style and keep
//   their address; images produce nothing;
// - a look that no style of the sheet has is added to that sheet as a new style, so what
//   one import adds stays with that StyleSheet object;
// - RichText::SaveRTFToStream writes RTF in 7-bit ASCII with a font table, a colour table
//   and a style sheet of every paragraph and text style; characters beyond ASCII become
//   \uN escapes (UTF-16 code units, signed 16-bit N) with "?" as fallback; lines end with LF.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::rtf {

struct Colour {
  std::uint8_t Red = 0;
  std::uint8_t Green = 0;
  std::uint8_t Blue = 0;
  bool operator==(const Colour&) const = default;
};

struct TextStyle {
  std::string StyleName;
  std::string FontName = "Arial";
  int Size = 10;  // points
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  std::optional<Colour> Color = std::nullopt;  // none: the window text colour
  bool Jump = false;                           // a hyperlink style
  bool Unicode = true;
  // Everything but the name is equal.
  bool SameLook(const TextStyle& other) const;
};

enum class Alignment { Left, Center, Right, Justify };

struct ParaStyle {
  std::string StyleName;
  Alignment Align = Alignment::Left;
  int LeftIndent = 0;   // twips
  int FirstIndent = 0;  // twips, relative to LeftIndent
  bool SameLook(const ParaStyle& other) const;
};

class StyleSheet {
 public:
  std::vector<TextStyle> TextStyles;
  std::vector<ParaStyle> ParaStyles;
  // The index of the first style with the look of `look`; the look is added (under its
  // own name) when no style has it.
  int FindOrAddTextStyle(const TextStyle& look);
  int FindOrAddParaStyle(const ParaStyle& look);
};

enum class ItemKind { Text, LineBreak, Tab };

struct Item {
  ItemKind Kind = ItemKind::Text;
  int StyleNo = 0;     // index into the style sheet's text styles
  std::string Text;    // UTF-8; only for Text
  std::string Target;  // a hyperlink's address; empty for plain text
};

struct Paragraph {
  int ParaNo = 0;  // index into the style sheet's paragraph styles
  std::vector<Item> Items;
};

class RichText {
 public:
  StyleSheet* Style = nullptr;
  std::vector<Paragraph> Paragraphs;

  void Clear() { Paragraphs.clear(); }
  // The document (selectionOnly: the selection, which this document never has) as RTF.
  void SaveRTFToStream(std::ostream& stream, bool selectionOnly) const;
};

struct HtmlNode;

enum class DocumentType { HTMLType };

class HtmlView {
 public:
  HtmlView();
  ~HtmlView();
  HtmlView(const HtmlView&) = delete;
  HtmlView& operator=(const HtmlView&) = delete;

  std::string DefaultFontName = "Arial";
  std::string DefaultPreFontName = "Courier New";
  int DefaultFontSize = 10;  // points

  // Parses `html` (UTF-8) into the view's document. The reference names the document's
  // own address; links and image sources are kept as written, so it changes nothing.
  void LoadFromString(const std::string& html, const std::string& reference, DocumentType type);

 private:
  friend class HtmlViewImporter;
  std::unique_ptr<HtmlNode> document_;
};

class HtmlViewImporter {
 public:
  // Replaces the document of `richText` by the view's, adding looks to richText.Style.
  // The base path serves image files, which the import does not load.
  void ImportHtmlView(const HtmlView& view, RichText& richText, const std::string& basePath);
};

}  // namespace platform::rtf
