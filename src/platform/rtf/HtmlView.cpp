#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <unordered_set>

#include "platform/rtf/HtmlTree.h"
#include "platform/rtf/Rtf.h"
#include "platform/text/Text.h"

namespace platform::rtf {

namespace {

// Browsers stop nesting there too; deeper elements hang at the deepest level.
constexpr int kMaxTreeDepth = 512;

// Hands gumbo its memory and takes all of it back at once. Gumbo frees its tree
// recursively, which overflows the stack for a document nested a few hundred thousand
// levels deep; this way the tree is never walked to free it.
class ParseMemory {
 public:
  ParseMemory() = default;
  ParseMemory(const ParseMemory&) = delete;
  ParseMemory& operator=(const ParseMemory&) = delete;
  ~ParseMemory() {
    for (void* block : blocks_) std::free(block);
  }

  GumboOptions Options() {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Allocate;
    options.deallocator = &Deallocate;
    options.userdata = this;
    // Gumbo copies the stack of open elements into every error it records, which costs
    // memory by the square of the nesting depth; nothing here reads the errors.
    options.max_errors = 0;
    return options;
  }

 private:
  static void* Allocate(void* self, size_t size) {
    void* block = std::malloc(size);
    static_cast<ParseMemory*>(self)->blocks_.insert(block);
    return block;
  }
  static void Deallocate(void* self, void* block) {
    if (block == nullptr) return;
    static_cast<ParseMemory*>(self)->blocks_.erase(block);
    std::free(block);
  }

  std::unordered_set<void*> blocks_;
};

std::string TagName(const GumboElement& element) {
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  GumboStringPiece original = element.original_tag;
  gumbo_tag_from_original_text(&original);
  const std::string name = platform::text::LowerCase(std::string(original.data, original.length));
  return name.empty() ? std::string("unknown") : name;
}

std::unique_ptr<HtmlNode> TextNode(const GumboText& text) {
  auto node = std::make_unique<HtmlNode>();
  node->Text = text.text;
  return node;
}

std::unique_ptr<HtmlNode> ElementNode(const GumboElement& element) {
  auto node = std::make_unique<HtmlNode>();
  node->Tag = TagName(element);
  for (unsigned int index = 0; index < element.attributes.length; ++index) {
    const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[index]);
    node->Attributes.emplace_back(platform::text::LowerCase(attribute->name), attribute->value);
  }
  return node;
}

const GumboVector* ChildrenOf(const GumboNode& node) {
  switch (node.type) {
    case GUMBO_NODE_DOCUMENT:
      return &node.v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      return &node.v.element.children;
    default:
      return nullptr;
  }
}

struct PendingNode {
  const GumboNode* Source;
  HtmlNode* Parent;
  int Depth;
};

void PushChildren(std::vector<PendingNode>& pending, const GumboNode& source, HtmlNode* parent,
                  int depth) {
  const GumboVector* children = ChildrenOf(source);
  if (children == nullptr) return;
  for (unsigned int index = children->length; index-- > 0;) {
    pending.push_back({static_cast<const GumboNode*>(children->data[index]), parent, depth});
  }
}

// Copies gumbo's tree without recursion, since its depth is the sender's to choose.
std::unique_ptr<HtmlNode> CopyTree(const GumboNode& document) {
  auto root = std::make_unique<HtmlNode>();
  root->Tag = "#document";
  std::vector<PendingNode> pending;
  PushChildren(pending, document, root.get(), 1);
  while (!pending.empty()) {
    const PendingNode next = pending.back();
    pending.pop_back();
    const GumboNode& source = *next.Source;
    switch (source.type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        next.Parent->Children.push_back(TextNode(source.v.text));
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        if (next.Depth < kMaxTreeDepth) {
          next.Parent->Children.push_back(ElementNode(source.v.element));
          PushChildren(pending, source, next.Parent->Children.back().get(), next.Depth + 1);
        } else {
          PushChildren(pending, source, next.Parent, next.Depth);
        }
        break;
      default:  // comments
        break;
    }
  }
  return root;
}

// Parsing takes time that grows with the square of the nesting depth and memory of about
// ninety times the text: a text beyond these limits is refused rather than allowed to
// hold a connection thread for minutes.
constexpr std::size_t kMaxHtmlBytes = 4 * 1024 * 1024;
constexpr std::size_t kMaxHtmlTags = 20000;

void RefuseOversizedHtml(const std::string& html) {
  const auto tags = static_cast<std::size_t>(std::count(html.begin(), html.end(), '<'));
  if (html.size() > kMaxHtmlBytes || tags > kMaxHtmlTags) {
    throw std::length_error("Der HTML-Text ist zu groß für die Umwandlung in RTF");
  }
}

}  // namespace

HtmlView::HtmlView() = default;
HtmlView::~HtmlView() = default;

void HtmlView::LoadFromString(const std::string& html, const std::string& /*reference*/,
                              DocumentType /*type*/) {
  RefuseOversizedHtml(html);
  ParseMemory memory;
  const GumboOptions options = memory.Options();
  const GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  document_ = CopyTree(*output->document);
}

}  // namespace platform::rtf
