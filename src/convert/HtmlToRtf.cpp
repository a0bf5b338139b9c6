#include <istream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "convert/RTFConvertForm.h"
#include "service/KestrixServer.h"

using platform::rtf::Alignment;
using platform::rtf::Colour;
using platform::rtf::ParaStyle;
using platform::rtf::TextStyle;

namespace {

TextStyle ArialStyle(const char* name, bool bold, bool italic, bool underline,
                     std::optional<Colour> colour, bool jump) {
  TextStyle style;
  style.StyleName = name;
  style.FontName = "Arial";
  style.Size = 10;
  style.Bold = bold;
  style.Italic = italic;
  style.Underline = underline;
  style.Color = colour;
  style.Jump = jump;
  style.Unicode = true;
  return style;
}

// The styles that every conversion starts with.
void SetInitialStyles(platform::rtf::StyleSheet& style) {
  const std::optional<Colour> windowText;
  style.TextStyles = {
      ArialStyle("Normal text", false, false, false, windowText, false),
      ArialStyle("Heading", true, false, false, Colour{0, 0, 255}, false),
      ArialStyle("Subheading", true, false, false, Colour{0, 0, 128}, false),
      ArialStyle("Keywords", false, true, false, Colour{128, 0, 0}, false),
      ArialStyle("Jump 1", false, false, true, Colour{0, 128, 0}, true),
      ArialStyle("Jump 2", false, false, true, Colour{0, 128, 0}, true),
  };
  style.ParaStyles = {
      ParaStyle{"Paragraph Style", Alignment::Left, 0, 0},
      ParaStyle{"Centered", Alignment::Center, 0, 0},
  };
}

// The lines of a text that breaks them at CR LF, CR or LF; a break at the end of the text
// starts no further line.
void LoadLines(platform::text::StringList& list, std::istream& stream) {
  const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  list.Clear();
  std::string line;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    list.Add(std::move(line));
    line.clear();
  }
  if (!line.empty()) list.Add(std::move(line));
}

}  // namespace

TfrmRTFConvert::TfrmRTFConvert() {
  richView.Style = &RVStyle1;
  HtmlViewer1.DefaultFontName = "Arial";
  HtmlViewer1.DefaultPreFontName = "Courier New";
  SetInitialStyles(RVStyle1);
}

std::string TKestrixServer::HTMLToRTF(const std::string& html) {
  // Declared so that they are freed as list, stream, form, also when a step throws.
  TfrmRTFConvert frmRTFConvert;
  std::stringstream stream;
  platform::text::StringList list;

  frmRTFConvert.HtmlViewer1.LoadFromString(html, "", platform::rtf::DocumentType::HTMLType);
  frmRTFConvert.hvi.ImportHtmlView(frmRTFConvert.HtmlViewer1, frmRTFConvert.richView, "");

  stream.str("");
  stream.seekp(0);
  frmRTFConvert.richView.SaveRTFToStream(stream, false);
  stream.seekg(0);

  LoadLines(list, stream);
  return list.Text();
}
