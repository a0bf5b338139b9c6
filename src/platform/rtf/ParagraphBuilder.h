// Lays text, breaks and block boundaries out into the paragraphs of a RichText with the
// white-space rules of HTML; used by the importer, not part of the layer's contract.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/rtf/Rtf.h"

namespace platform::rtf {

class ParagraphBuilder {
 public:
  explicit ParagraphBuilder(RichText& document) : document_(document) {}

  // The paragraph style of paragraphs that open from now on.
  void SetParaNo(int paraNo) { paraNo_ = paraNo; }
  // Ends the current paragraph; the next content opens a new one. A line break that ends
  // a paragraph adds no line, as in a browser.
  void BreakParagraph();
  // Text whose white space collapses: a run of it becomes one blank, none at the start or
  // the end of a line.
  void AddText(std::string_view text, int styleNo, const std::string& target);
  // Text kept as written: LF becomes a line break and TAB a tab.
  void AddPreformattedText(std::string_view text, int styleNo, const std::string& target);
  // A blank that collapses with the white space around it.
  void AddSpace(int styleNo);
  void AddLineBreak(int styleNo);
  // A tab that begins a column: white space after it is dropped as at a line's start.
  void AddTab(int styleNo);
  // The bullet or number of a list item: the next paragraph opens with it and a tab, in
  // the marker's paragraph style.
  void SetMarker(std::string marker, int styleNo, int paraNo);
  // A marker that no content has taken becomes a paragraph of its own.
  void FlushMarker();

 private:
  struct Marker {
    std::string Text;
    int StyleNo;
    int ParaNo;
  };

  Paragraph& OpenParagraph();
  void AppendText(std::string_view text, int styleNo, const std::string& target);
  void AppendItem(ItemKind kind, int styleNo);
  void NoteSpace(int styleNo, const std::string& target);
  void FlushSpace();

  RichText& document_;
  int paraNo_ = 0;
  bool open_ = false;
  bool lineStart_ = true;
  bool pendingSpace_ = false;
  int spaceStyleNo_ = 0;
  std::string spaceTarget_;
  std::optional<Marker> marker_;
};

}  // namespace platform::rtf
