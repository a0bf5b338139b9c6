/*
 * Turns a stream of text, blanks, breaks, tabs and list markers into the paragraphs and items of a
 * RichText, following HTML white-space rules. State carries between calls. open_ says whether the
 * last paragraph still takes content, and lineStart_ drops blanks at a line's start. pendingSpace_
 * holds one collapsed blank until text follows it, so a blank just before a break, tab or
 * paragraph end is dropped. A marker set by SetMarker waits in marker_ until the next paragraph
 * opens; that paragraph then starts with the marker text and a tab.
 */
#include "platform/rtf/ParagraphBuilder.h"

namespace platform::rtf {

namespace {

// Bytes of multi-byte UTF-8 characters never match, so they stay inside words.
bool IsHtmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace

void ParagraphBuilder::BreakParagraph() {
  if (open_) {
    std::vector<Item>& items = document_.Paragraphs.back().Items;
    // Only the one closing line break is removed, so "a<br><br>" followed by a paragraph end keeps
    // one break.
    if (!items.empty() && items.back().Kind == ItemKind::LineBreak) items.pop_back();
  }
  open_ = false;
  lineStart_ = true;
  pendingSpace_ = false;
}

void ParagraphBuilder::AddText(std::string_view text, int styleNo, const std::string& target) {
  std::string word;
  for (const char c : text) {
    if (IsHtmlSpace(c)) {
      if (!word.empty()) AppendText(word, styleNo, target);
      word.clear();
      // Each white-space byte reports a blank, but NoteSpace keeps only the first of a run, so "a
      // \t b" yields "a b".
      NoteSpace(styleNo, target);
    } else {
      word += c;
    }
  }
  if (!word.empty()) AppendText(word, styleNo, target);
}

void ParagraphBuilder::AddPreformattedText(std::string_view text, int styleNo,
                                           const std::string& target) {
  std::string line;
  for (const char c : text) {
    if (c == '\n' || c == '\t') {
      if (!line.empty()) AppendText(line, styleNo, target);
      line.clear();
      // A preformatted LF or TAB also cancels a pending blank, through AppendItem.
      AppendItem(c == '\n' ? ItemKind::LineBreak : ItemKind::Tab, styleNo);
      // Spaces at the start of a preformatted line are kept.
      lineStart_ = false;
    } else {
      line += c;
    }
  }
  if (!line.empty()) AppendText(line, styleNo, target);
}

void ParagraphBuilder::AddSpace(int styleNo) {
  NoteSpace(styleNo, {});
}

void ParagraphBuilder::AddLineBreak(int styleNo) {
  AppendItem(ItemKind::LineBreak, styleNo);
  lineStart_ = true;
}

void ParagraphBuilder::AddTab(int styleNo) {
  AppendItem(ItemKind::Tab, styleNo);
  lineStart_ = true;
}

void ParagraphBuilder::SetMarker(std::string marker, int styleNo, int paraNo) {
  FlushMarker();
  marker_ = Marker{std::move(marker), styleNo, paraNo};
}

void ParagraphBuilder::FlushMarker() {
  if (!marker_) return;
  BreakParagraph();
  OpenParagraph();
  BreakParagraph();
}

Paragraph& ParagraphBuilder::OpenParagraph() {
  if (open_) return document_.Paragraphs.back();
  Paragraph& paragraph = document_.Paragraphs.emplace_back();
  open_ = true;
  lineStart_ = true;
  paragraph.ParaNo = paraNo_;
  if (marker_) {
    // The marker is moved out and reset before use, so it goes to this paragraph only.
    const Marker marker = std::move(*marker_);
    marker_.reset();
    paragraph.ParaNo = marker.ParaNo;
    // lineStart_ stays true after the marker's tab, so blanks that follow it are dropped as at a
    // line's start.
    paragraph.Items.push_back({ItemKind::Text, marker.StyleNo, marker.Text, {}});
    paragraph.Items.push_back({ItemKind::Tab, marker.StyleNo, {}, {}});
  }
  return paragraph;
}

void ParagraphBuilder::AppendText(std::string_view text, int styleNo, const std::string& target) {
  FlushSpace();
  Paragraph& paragraph = OpenParagraph();
  Item* last = paragraph.Items.empty() ? nullptr : &paragraph.Items.back();
  // Adjacent text with the same style and link target grows one item instead of adding another, so
  // a collapsed blank joins its neighbours: "a", a blank and "b" give the single item "a b".
  if (last != nullptr && last->Kind == ItemKind::Text && last->StyleNo == styleNo &&
      last->Target == target) {
    last->Text += text;
  } else {
    paragraph.Items.push_back({ItemKind::Text, styleNo, std::string(text), target});
  }
  lineStart_ = false;
}

void ParagraphBuilder::AppendItem(ItemKind kind, int styleNo) {
  pendingSpace_ = false;
  OpenParagraph().Items.push_back({kind, styleNo, {}, {}});
}

void ParagraphBuilder::NoteSpace(int styleNo, const std::string& target) {
  // A run of blanks keeps the style and target of its first blank.
  if (lineStart_ || pendingSpace_) return;
  pendingSpace_ = true;
  spaceStyleNo_ = styleNo;
  spaceTarget_ = target;
}

void ParagraphBuilder::FlushSpace() {
  if (!pendingSpace_) return;
  // The flag is cleared before AppendText, which calls FlushSpace again; that second call then
  // returns at once.
  pendingSpace_ = false;
  AppendText(" ", spaceStyleNo_, spaceTarget_);
}

}  // namespace platform::rtf
