/*
 * Turns an HtmlView's parsed tree into paragraphs and text runs through a ParagraphBuilder,
 * looking up or adding each needed text and paragraph style in the rich text's style sheet. An
 * Importer walks the tree with an explicit stack of tasks and no recursion. Each element receives
 * a Look copied from its parent, adjusts it, and pushes its closing work before its children, so
 * that work runs after them. ImportHtmlView needs a style sheet, clears the target, and leaves it
 * empty when the view holds no document.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/rtf/HtmlTree.h"
#include "platform/rtf/ParagraphBuilder.h"
#include "platform/rtf/Rtf.h"
#include "platform/text/Text.h"

namespace platform::rtf {

namespace {

// A list level indents by this much; its marker hangs in the indent.
constexpr int kListIndent = 360;
// Added to Look.Indent for each enclosing blockquote or dd, so a blockquote inside a blockquote
// indents by 1440; twice a list level.
constexpr int kBlockQuoteIndent = 720;
// Heading sizes relative to the default font, as browsers draw h1..h6.
constexpr std::array<double, 6> kHeadingScale = {2.0, 1.5, 1.17, 1.0, 0.83, 0.67};

// Elements whose content a browser does not show as text (iframe and its kin hold a
// fallback that only old browsers showed; images and drawings are no text).
constexpr std::array<std::string_view, 11> kSilentElements = {
    "head",    "script",   "style", "template", "title", "iframe",
    "noembed", "noframes", "img",   "svg",      "math"};
// Elements that Element sends to Block so their content forms paragraphs of its own; headings,
// preformatted elements, table, caption and html are sent there by separate checks.
constexpr std::array<std::string_view, 26> kBlockElements = {
    "address", "article", "aside", "blockquote", "body",   "center",   "dd",
    "details", "dialog",  "div",   "dl",         "dt",     "fieldset", "figcaption",
    "figure",  "footer",  "form",  "header",     "hgroup", "hr",       "legend",
    "main",    "nav",     "p",     "section",    "summary"};

// A linear, exact, case-sensitive search, which works because HtmlNode keeps tags in lower case.
template <std::size_t N>
bool IsOneOf(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// What the elements around a node ask of its text and paragraphs.
struct Look {
  // Every field is inherited by value, so a change one element makes reaches only its own
  // descendants and never its siblings.
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool Monospace = false;
  // Multiplies the view's default font size in StyleNo.
  double Scale = 1.0;
  bool InLink = false;
  std::string Target;
  Alignment Align = Alignment::Left;
  // Summed over the enclosing indents and used as the paragraph style's left indent.
  int Indent = 0;
  bool Preformatted = false;
  bool InRow = false;  // inside a table row: blocks and breaks do not end the line
  int ListDepth = 0;
};

std::string_view TrimAscii(std::string_view text) {
  // The cast to unsigned char keeps bytes above 127 from reaching isspace as negative values; only
  // ASCII blanks are removed.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

int HeadingLevel(std::string_view tag) {
  // "h1" through "h6" give 1 to 6; "hr" or "h7" give 0, because the second character must be a
  // digit from 1 to 6.
  if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') return tag[1] - '0';
  return 0;
}

bool ReadAlignment(std::string_view value, Alignment& align) {
  // An empty or unknown value returns false and leaves align untouched, so the inherited alignment
  // stands; no caller reads the result.
  const std::string lower = platform::text::LowerCase(TrimAscii(value));
  if (lower == "left" || lower == "start") {
    align = Alignment::Left;
  } else if (lower == "center" || lower == "middle") {
    align = Alignment::Center;
  } else if (lower == "right" || lower == "end") {
    align = Alignment::Right;
  } else if (lower == "justify") {
    align = Alignment::Justify;
  } else {
    return false;
  }
  return true;
}

bool IsBoldWeight(const std::string& weight) {
  int number = 0;
  // The whole string must be a number: "700" is bold and "500" is not, while "700px" falls through
  // to the keyword test and is not bold.
  const auto [end, error] = std::from_chars(weight.data(), weight.data() + weight.size(), number);
  if (error == std::errc() && end == weight.data() + weight.size()) return number >= 600;
  return weight == "bold" || weight == "bolder";
}

// The few declarations of a style attribute that web editors use for what this layout
// can show: weight, slant, underline and alignment.
void ApplyStyleAttribute(std::string_view declarations, Look& look) {
  while (!declarations.empty()) {
    // When no ';' is left, find gives npos and end becomes the size, so the last declaration needs
    // no trailing semicolon. The remove_prefix bound lets the loop end there.
    const std::size_t end = std::min(declarations.find(';'), declarations.size());
    const std::string_view declaration = declarations.substr(0, end);
    declarations.remove_prefix(std::min(end + 1, declarations.size()));
    const std::size_t colon = declaration.find(':');
    // A declaration without a colon, such as an empty one between two semicolons, is skipped; a
    // later declaration of the same property overrides an earlier one.
    if (colon == std::string_view::npos) continue;
    const std::string property = platform::text::LowerCase(TrimAscii(declaration.substr(0, colon)));
    const std::string value = platform::text::LowerCase(TrimAscii(declaration.substr(colon + 1)));
    if (property == "font-weight") {
      // Assigned, not ORed: "font-weight: normal" clears bold inherited from a b element, and
      // "text-decoration: none" likewise clears underline.
      look.Bold = IsBoldWeight(value);
    } else if (property == "font-style") {
      look.Italic = value == "italic" || value == "oblique";
    } else if (property == "text-decoration" || property == "text-decoration-line") {
      look.Underline = value.find("underline") != std::string::npos;
    } else if (property == "text-align") {
      ReadAlignment(value, look.Align);
    }
  }
}

// Disc, circle and square, by the depth of the list, as browsers draw them.
std::string BulletFor(int depth) {
  static const char* const kBullets[] = {"\u2022", "\u25e6", "\u25aa"};
  // Depth must be at least 1, which both callers ensure; depths 3 and deeper all get the square.
  return kBullets[std::min(depth, 3) - 1];
}

// Counted in 64 bits: a list that starts at the largest int still numbers its next item.
std::int64_t ListStart(const HtmlNode& list) {
  const std::string start = std::string(TrimAscii(list.Attribute("start")));
  int number = 1;
  const auto [end, error] = std::from_chars(start.data(), start.data() + start.size(), number);
  // An empty, non-numeric, out-of-range or partly numeric start gives 1; a leading minus is
  // accepted, so "-2" numbers the items -2, -1, 0 and so on.
  if (error != std::errc() || end != start.data() + start.size()) return 1;
  return number;
}

// Walks the tree without recursion, since its depth is the sender's to choose: the work
// still to do waits on a stack, last first; what an element does after its content is
// pushed below the content, so it runs once the content is done.
class Importer {
 public:
  // The builder writes into document; style_ is the sheet that StyleNo and ParaNo search and
  // extend.
  Importer(const HtmlView& view, StyleSheet& style, RichText& document)
      : view_(view), style_(style), builder_(document) {}

  void Run(const HtmlNode& root) {
    PushChildren(root, Look{});
    while (!pending_.empty()) {
      // The task is taken off the stack before it runs, because running it pushes new tasks onto
      // pending_.
      const Task next = std::move(pending_.back());
      pending_.pop_back();
      next();
    }
    // Text at the top level belongs to no block whose closing task would end its paragraph, so the
    // last paragraph is closed here.
    builder_.BreakParagraph();
    builder_.FlushMarker();
  }

 private:
  using Task = std::function<void()>;

  void Later(Task task) { pending_.push_back(std::move(task)); }
  // Tasks that are to run in the given order, after everything pushed before them.
  void LaterInOrder(std::vector<Task> tasks) {
    // Pushed in reverse so the first task sits on top: tasks a, b, c pushed as c, b, a pop as a,
    // b, c, all before anything pushed earlier.
    for (auto task = tasks.rbegin(); task != tasks.rend(); ++task) Later(std::move(*task));
  }
  void PushChildren(const HtmlNode& node, const Look& look);

  void Walk(const HtmlNode& node, const Look& outer);
  void Element(const HtmlNode& element, const Look& outer);
  void Block(const HtmlNode& element, const Look& look, const Look& outer);
  void List(const HtmlNode& list, Look look, const Look& outer);
  void ListItem(const HtmlNode& item, const std::string& marker, const Look& look);
  void Row(const HtmlNode& row, Look look);
  void LineBreak(const Look& look);

  int StyleNo(const Look& look);
  int ParaNo(const Look& look, int firstIndent = 0);

  const HtmlView& view_;
  StyleSheet& style_;
  ParagraphBuilder builder_;
  std::vector<Task> pending_;
};

void Importer::PushChildren(const HtmlNode& node, const Look& look) {
  std::vector<Task> children;
  children.reserve(node.Children.size());
  for (const auto& child : node.Children) {
    // The task holds a raw pointer into the tree, which view.document_ keeps alive for the whole
    // of Run.
    children.push_back([this, child = child.get(), look] { Walk(*child, look); });
  }
  LaterInOrder(std::move(children));
}

void Importer::Walk(const HtmlNode& node, const Look& outer) {
  if (!node.IsText()) {
    // Text nodes take their style from the Look built by their enclosing elements.
    Element(node, outer);
  } else if (outer.Preformatted) {
    builder_.AddPreformattedText(node.Text, StyleNo(outer), outer.Target);
  } else {
    builder_.AddText(node.Text, StyleNo(outer), outer.Target);
  }
}

void Importer::Element(const HtmlNode& element, const Look& outer) {
  const std::string& tag = element.Tag;
  // A silent element drops its whole subtree, text included.
  if (IsOneOf(kSilentElements, tag)) return;
  // A br changes no look, so it returns before any look is derived.
  if (tag == "br") return LineBreak(outer);

  Look look = outer;
  if (tag == "b" || tag == "strong" || tag == "th") look.Bold = true;
  if (tag == "i" || tag == "em" || tag == "cite" || tag == "var" || tag == "dfn" ||
      tag == "address") {
    look.Italic = true;
  }
  if (tag == "u" || tag == "ins") look.Underline = true;
  if (tag == "code" || tag == "tt" || tag == "kbd" || tag == "samp") look.Monospace = true;
  // An a without href, such as a bare anchor, leaves the link state unchanged.
  if (tag == "a" && !element.Attribute("href").empty()) {
    look.InLink = true;
    look.Target = element.Attribute("href");
  }
  if (tag == "pre" || tag == "listing" || tag == "xmp" || tag == "plaintext") {
    // Preformatted is inherited, so every element inside a pre also passes the block check below.
    look.Preformatted = true;
    look.Monospace = true;
  }
  if (const int level = HeadingLevel(tag); level > 0) {
    look.Bold = true;
    look.Scale = kHeadingScale[level - 1];
  }
  if (tag == "center" || tag == "caption") look.Align = Alignment::Center;
  if (tag == "blockquote" || tag == "dd") look.Indent += kBlockQuoteIndent;
  // Tag defaults come first, then the align attribute, then the style attribute, so <center
  // style="text-align:right"> ends up right-aligned.
  ReadAlignment(element.Attribute("align"), look.Align);
  ApplyStyleAttribute(element.Attribute("style"), look);

  if (tag == "ul" || tag == "ol" || tag == "menu" || tag == "dir") {
    // The list also receives outer, so its closing task can restore the paragraph style of the
    // surrounding text.
    return List(element, look, outer);
  }
  // Reached only for an li outside any list, whose depth 0 is raised to 1 for the bullet. An li
  // directly inside a list never gets here, because List calls ListItem for it directly.
  if (tag == "li") return ListItem(element, BulletFor(std::max(look.ListDepth, 1)), look);
  if (tag == "tr") return Row(element, look);
  if (IsOneOf(kBlockElements, tag) || HeadingLevel(tag) > 0 || look.Preformatted ||
      tag == "table" || tag == "caption" || tag == "html") {
    return Block(element, look, outer);
  }
  // Inline elements change only the look of their content.
  PushChildren(element, look);
}

// A block's content forms paragraphs of its own; inside a table row it only keeps a
// blank to the text around it.
void Importer::Block(const HtmlNode& element, const Look& look, const Look& outer) {
  if (look.InRow) {
    builder_.AddSpace(StyleNo(look));
    // Pushed before the content, so the trailing blank follows the block's text.
    Later([this, look] { builder_.AddSpace(StyleNo(look)); });
    PushChildren(element, look);
    return;
  }
  builder_.BreakParagraph();
  builder_.SetParaNo(ParaNo(look));
  // Pushed below the children: once the content is done, the paragraph is broken and the outer
  // style is set for the text that follows.
  Later([this, outer] {
    builder_.BreakParagraph();
    builder_.SetParaNo(ParaNo(outer));
  });
  PushChildren(element, look);
}

void Importer::List(const HtmlNode& list, Look look, const Look& outer) {
  ++look.ListDepth;
  // Inside a table row a list adds neither indent nor paragraphs; its items stay on the row's
  // line.
  if (!look.InRow) look.Indent += kListIndent;
  // Only ol is numbered; menu and dir get bullets like ul.
  const bool numbered = list.Tag == "ol";
  std::int64_t number = ListStart(list);
  if (!look.InRow) {
    builder_.BreakParagraph();
    builder_.SetParaNo(ParaNo(look));
    Later([this, outer] {
      builder_.BreakParagraph();
      builder_.SetParaNo(ParaNo(outer));
    });
  }
  std::vector<Task> children;
  children.reserve(list.Children.size());
  for (const auto& child : list.Children) {
    const HtmlNode* node = child.get();
    if (node->Tag != "li") {
      // Non-item children, such as whitespace between items, are walked with the list's look.
      children.push_back([this, node, look] { Walk(*node, look); });
      continue;
    }
    Look itemLook = look;
    ReadAlignment(node->Attribute("align"), itemLook.Align);
    ApplyStyleAttribute(node->Attribute("style"), itemLook);
    // Markers are fixed before any item runs, and only li children advance the number: start="3"
    // gives "3." and then "4.".
    std::string marker = numbered ? std::to_string(number++) + "." : BulletFor(look.ListDepth);
    children.push_back(
        [this, node, marker = std::move(marker), itemLook] { ListItem(*node, marker, itemLook); });
  }
  LaterInOrder(std::move(children));
}

void Importer::ListItem(const HtmlNode& item, const std::string& marker, const Look& look) {
  if (look.InRow) {
    builder_.AddSpace(StyleNo(look));
    builder_.AddText(marker, StyleNo(look), {});
    builder_.AddSpace(StyleNo(look));
    PushChildren(item, look);
    return;
  }
  builder_.BreakParagraph();
  // The marker's paragraph style hangs back by one list level, so at the first level (indent 360)
  // the marker line starts at 0 while the body stays at 360.
  builder_.SetMarker(marker, StyleNo(look), ParaNo(look, -kListIndent));
  builder_.SetParaNo(ParaNo(look));
  // This task does not restore the paragraph style; the enclosing list's closing task does that.
  Later([this] {
    builder_.FlushMarker();
    builder_.BreakParagraph();
  });
  PushChildren(item, look);
}

// A row is one line with a tab before every cell but the first.
void Importer::Row(const HtmlNode& row, Look look) {
  const bool nested = look.InRow;
  look.InRow = true;
  // A row nested inside another row's cell opens no paragraph of its own, and its cells are
  // separated by blanks.
  if (!nested) {
    builder_.BreakParagraph();
    builder_.SetParaNo(ParaNo(look));
    Later([this] { builder_.BreakParagraph(); });
  }
  std::vector<Task> cells;
  for (const auto& cell : row.Children) {
    // Children other than td and th are dropped together with their content, such as whitespace
    // text between cells.
    if (cell->Tag != "td" && cell->Tag != "th") continue;
    // Read before the push, so it is true only for the row's first cell, which gets no tab.
    const bool firstCell = cells.empty();
    cells.push_back([this, cell = cell.get(), look, nested, firstCell] {
      if (nested) {
        builder_.AddSpace(StyleNo(look));
      } else if (!firstCell) {
        builder_.AddTab(StyleNo(look));
      }
      // The cell goes through Element with InRow set, so any blocks, lists and breaks inside it
      // add only blanks.
      Element(*cell, look);
    });
  }
  LaterInOrder(std::move(cells));
}

void Importer::LineBreak(const Look& look) {
  if (look.InRow) {
    builder_.AddSpace(StyleNo(look));
  } else {
    builder_.AddLineBreak(StyleNo(look));
  }
}

int Importer::StyleNo(const Look& look) {
  const TextStyle* jump = nullptr;
  // The sheet's first style marked as a jump serves as the template for every link.
  for (const TextStyle& candidate : style_.TextStyles) {
    if (candidate.Jump) {
      jump = &candidate;
      break;
    }
  }
  TextStyle wanted;
  if (look.InLink && jump != nullptr) {
    wanted = *jump;
    // The copy loses its name, so the style added or found for a link is not the named style
    // itself.
    wanted.StyleName.clear();
  } else if (look.InLink) {
    wanted.Underline = true;
    wanted.Color = Colour{0, 0, 255};
    wanted.Jump = true;
  }
  wanted.FontName = look.Monospace ? view_.DefaultPreFontName : view_.DefaultFontName;
  // Rounded half up: a default size of 12 with the h3 scale 1.17 gives 14.04 + 0.5, which
  // truncates to 14.
  wanted.Size = static_cast<int>(view_.DefaultFontSize * look.Scale + 0.5);
  // ORed, so a jump template that is already bold stays bold.
  wanted.Bold = wanted.Bold || look.Bold;
  wanted.Italic = wanted.Italic || look.Italic;
  wanted.Underline = wanted.Underline || look.Underline;
  return style_.FindOrAddTextStyle(wanted);
}

int Importer::ParaNo(const Look& look, int firstIndent) {
  // Only the alignment and the two indents are set; every other paragraph field keeps its default.
  ParaStyle wanted;
  wanted.Align = look.Align;
  wanted.LeftIndent = look.Indent;
  wanted.FirstIndent = firstIndent;
  return style_.FindOrAddParaStyle(wanted);
}

}  // namespace

void HtmlViewImporter::ImportHtmlView(const HtmlView& view, RichText& richText,
                                      const std::string& /*basePath*/) {
  // Thrown before Clear, so the rich text is left unchanged when it has no style sheet.
  if (richText.Style == nullptr) throw std::logic_error("the rich text has no style sheet");
  richText.Clear();
  // When no document has been loaded, the cleared rich text stays empty.
  if (view.document_ == nullptr) return;
  Importer(view, *richText.Style, richText).Run(*view.document_);
}

}  // namespace platform::rtf
