/*
 * Writes a style sheet and its paragraphs as RTF. RtfWriter gathers the distinct font names and
 * colours of the text styles when it is constructed. It then writes in a fixed order: header, font
 * table, colour table, style sheet, and one \pard run per paragraph ending in \par. Fonts and
 * colours are referred to by their position in these collected lists, so CharacterFormat always
 * finds a style's font. All text passes through EscapeText, which keeps the output 7-bit ASCII.
 */
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string_view>

#include "platform/rtf/Rtf.h"
#include "platform/text/Utf8.h"

namespace platform::rtf {

namespace {

constexpr char kLineEnd = '\n';

void AppendUnicodeEscape(std::string& out, char32_t code) {
  const auto appendUnit = [&out](unsigned unit) {
    // RTF reads N as a signed 16-bit number.
    const int signedUnit =
        unit > 0x7fff ? static_cast<int>(unit) - 0x10000 : static_cast<int>(unit);
    out += "\\u" + std::to_string(signedUnit) + "?";
  };
  if (code > 0xffff) {
    // Above the BMP the code is split into a UTF-16 surrogate pair: after subtracting 0x10000, the
    // high ten bits go into the first unit and the low ten into the second.
    const char32_t offset = code - 0x10000;
    appendUnit(0xd800 + static_cast<unsigned>(offset >> 10));
    appendUnit(0xdc00 + static_cast<unsigned>(offset & 0x3ff));
  } else {
    appendUnit(static_cast<unsigned>(code));
  }
}

void AppendAscii(std::string& out, char c) {
  // RTF's special characters are escaped with a backslash; other bytes below 0x20 are written as
  // \'xx hex, so a CR becomes \'0d.
  if (c == '\\' || c == '{' || c == '}') {
    out += '\\';
    out += c;
  } else if (static_cast<unsigned char>(c) < 0x20) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\'%02x", static_cast<unsigned>(c));
    out += hex;
  } else {
    out += c;
  }
}

// Text as RTF in 7-bit ASCII. Each run of \u escapes stands in a group of its own: the
// group's end closes the "?" fallback, so that readers which take the fallback for the
// start of a word (unrtf does) do not swallow the letters that follow it.
std::string EscapeText(std::string_view text) {
  std::string out;
  bool inEscapes = false;
  for (std::size_t at = 0; at < text.size();) {
    const text::utf8::Character character = text::utf8::CharacterAt(text, at);
    at += character.Length;
    const bool ascii = character.Code < 0x80;
    if (ascii && inEscapes) out += '}';
    if (!ascii && !inEscapes) out += '{';
    inEscapes = !ascii;
    if (ascii) {
      AppendAscii(out, static_cast<char>(character.Code));
    } else {
      AppendUnicodeEscape(out, character.Code);
    }
  }
  if (inEscapes) out += '}';
  return out;
}

template <typename T>
int IndexOf(const std::vector<T>& list, const T& value) {
  for (std::size_t index = 0; index < list.size(); ++index) {
    if (list[index] == value) return static_cast<int>(index);
  }
  return -1;
}

class RtfWriter {
 public:
  RtfWriter(const StyleSheet& style, std::ostream& stream) : style_(style), stream_(stream) {
    CollectFontsAndColours();
  }

  void Write(const std::vector<Paragraph>& paragraphs) {
    stream_ << "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0" << kLineEnd;
    WriteFontTable();
    WriteColourTable();
    WriteStyleSheet();
    for (const Paragraph& paragraph : paragraphs) WriteParagraph(paragraph);
    stream_ << "}" << kLineEnd;
  }

 private:
  void CollectFontsAndColours() {
    for (const TextStyle& text : style_.TextStyles) {
      // Duplicates are skipped, so each font and colour gets one table entry, in order of first
      // use.
      if (IndexOf(fonts_, text.FontName) < 0) fonts_.push_back(text.FontName);
      if (text.Color && IndexOf(colours_, *text.Color) < 0) colours_.push_back(*text.Color);
    }
  }

  void WriteFontTable() {
    stream_ << "{\\fonttbl";
    for (std::size_t index = 0; index < fonts_.size(); ++index) {
      // The \f numbers follow the order of fonts_, the same index that CharacterFormat looks up.
      stream_ << "{\\f" << index << "\\fnil\\fcharset0 " << EscapeText(fonts_[index]) << ";}";
    }
    stream_ << "}" << kLineEnd;
  }

  // Entry 0 stays empty: the reader's automatic colour, which is the window text colour.
  void WriteColourTable() {
    stream_ << "{\\colortbl;";
    for (const Colour& colour : colours_) {
      stream_ << "\\red" << int{colour.Red} << "\\green" << int{colour.Green} << "\\blue"
              << int{colour.Blue} << ";";
    }
    stream_ << "}" << kLineEnd;
  }

  // Paragraph styles are \s0.., text styles character styles numbered after them.
  void WriteStyleSheet() {
    stream_ << "{\\stylesheet" << kLineEnd;
    for (std::size_t index = 0; index < style_.ParaStyles.size(); ++index) {
      const ParaStyle& para = style_.ParaStyles[index];
      stream_ << "{\\s" << index << ParagraphFormat(para) << " " << EscapeText(para.StyleName)
              << ";}" << kLineEnd;
    }
    for (std::size_t index = 0; index < style_.TextStyles.size(); ++index) {
      const TextStyle& text = style_.TextStyles[index];
      // \additive makes the character style add to the paragraph's formatting rather than replace
      // it.
      stream_ << "{\\*\\cs" << CharacterStyleNumber(static_cast<int>(index)) << "\\additive"
              << CharacterFormat(text) << " " << EscapeText(text.StyleName) << ";}" << kLineEnd;
    }
    stream_ << "}" << kLineEnd;
  }

  void WriteParagraph(const Paragraph& paragraph) {
    // \plain resets character formatting so nothing carries over from the previous paragraph;
    // ParaStyleAt throws std::out_of_range for a paragraph style number outside the sheet.
    stream_ << "\\pard\\plain\\s" << paragraph.ParaNo
            << ParagraphFormat(ParaStyleAt(paragraph.ParaNo));
    const std::vector<Item>& items = paragraph.Items;
    for (std::size_t index = 0; index < items.size();) {
      // A linked text item starts a field that takes in every following text item with the same
      // target; a line break, a tab or another target ends it.
      if (items[index].Kind == ItemKind::Text && !items[index].Target.empty()) {
        index = WriteLink(items, index);
      } else {
        WriteItem(items[index++]);
      }
    }
    stream_ << "\\par" << kLineEnd;
  }

  // The link's consecutive text items as one hyperlink field; returns the index after it.
  std::size_t WriteLink(const std::vector<Item>& items, std::size_t first) {
    const std::string& target = items[first].Target;
    // The target is escaped twice, by FieldText for the quoted instruction and then by EscapeText
    // for RTF itself, so one backslash becomes four.
    stream_ << "{\\field{\\*\\fldinst HYPERLINK \"" << EscapeText(FieldText(target))
            << "\"}{\\fldrslt";
    std::size_t index = first;
    for (; index < items.size() && items[index].Kind == ItemKind::Text &&
           items[index].Target == target;
         ++index) {
      WriteItem(items[index]);
    }
    stream_ << "}}";
    return index;
  }

  void WriteItem(const Item& item) {
    switch (item.Kind) {
      case ItemKind::LineBreak:
        stream_ << "\\line";
        break;
      case ItemKind::Tab:
        stream_ << "\\tab";
        break;
      case ItemKind::Text:
        // Each text item is its own group, so its character formatting ends with it.
        stream_ << "{\\cs" << CharacterStyleNumber(item.StyleNo)
                << CharacterFormat(TextStyleAt(item.StyleNo)) << " " << EscapeText(item.Text)
                << "}";
        break;
    }
  }

  // A field instruction's quoted text takes "\" and the quote mark escaped by "\".
  static std::string FieldText(const std::string& text) {
    std::string out;
    for (const char c : text) {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    return out;
  }

  std::string CharacterFormat(const TextStyle& text) const {
    std::string format = "\\f" + std::to_string(IndexOf(fonts_, text.FontName)) + "\\fs" +
                         std::to_string(text.Size * 2);
    if (text.Bold) format += "\\b";
    if (text.Italic) format += "\\i";
    if (text.Underline) format += "\\ul";
    // Plus one because colour table entry 0 is the empty automatic colour; the first collected
    // colour is \cf1.
    if (text.Color) format += "\\cf" + std::to_string(IndexOf(colours_, *text.Color) + 1);
    return format;
  }

  static std::string ParagraphFormat(const ParaStyle& para) {
    static const char* const kAlignmentWords[] = {"\\ql", "\\qc", "\\qr", "\\qj"};
    // Indexed in the enum's order: Left, Center, Right, Justify.
    std::string format = kAlignmentWords[static_cast<int>(para.Align)];
    if (para.LeftIndent != 0) format += "\\li" + std::to_string(para.LeftIndent);
    if (para.FirstIndent != 0) format += "\\fi" + std::to_string(para.FirstIndent);
    return format;
  }

  int CharacterStyleNumber(int styleNo) const {
    // Character styles are numbered after the paragraph styles: with three paragraph styles, text
    // style 0 is \cs3.
    return static_cast<int>(style_.ParaStyles.size()) + styleNo;
  }

  const TextStyle& TextStyleAt(int styleNo) const {
    // at() throws std::out_of_range for an item whose style number is not in the sheet.
    return style_.TextStyles.at(static_cast<std::size_t>(styleNo));
  }
  const ParaStyle& ParaStyleAt(int paraNo) const {
    return style_.ParaStyles.at(static_cast<std::size_t>(paraNo));
  }

  const StyleSheet& style_;
  std::ostream& stream_;
  std::vector<std::string> fonts_;
  std::vector<Colour> colours_;
};

}  // namespace

void RichText::SaveRTFToStream(std::ostream& stream, bool selectionOnly) const {
  // Without a style sheet no tables can be built, so the call throws std::logic_error before
  // writing anything.
  if (Style == nullptr) throw std::logic_error("the rich text has no style sheet");
  static const std::vector<Paragraph> kNoSelection;
  // With selectionOnly the empty list is written, which gives the tables and style sheet but no
  // paragraphs.
  RtfWriter(*Style, stream).Write(selectionOnly ? kNoSelection : Paragraphs);
}

}  // namespace platform::rtf
