// The parsed HTML document of an HtmlView, shared by the layer's own files; not part of
// its contract.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::rtf {

struct HtmlNode {
  std::string Tag;   // lower-case element name; empty for text
  std::string Text;  // the characters of a text node (UTF-8, references resolved)
  std::vector<std::pair<std::string, std::string>> Attributes;  // names in lower case
  std::vector<std::unique_ptr<HtmlNode>> Children;

  HtmlNode() = default;
  HtmlNode(const HtmlNode&) = delete;
  HtmlNode& operator=(const HtmlNode&) = delete;
  // The descendants go one at a time, each without children left, so depth costs no stack.
  ~HtmlNode() {
    std::vector<std::unique_ptr<HtmlNode>> doomed = std::move(Children);
    while (!doomed.empty()) {
      std::unique_ptr<HtmlNode> node = std::move(doomed.back());
      doomed.pop_back();
      for (auto& child : node->Children) doomed.push_back(std::move(child));
      node->Children.clear();
    }
  }

  bool IsText() const { return Tag.empty(); }
  // The attribute's value; empty when the element has none.
  std::string Attribute(std::string_view name) const {
    for (const auto& [attributeName, value] : Attributes) {
      if (attributeName == name) return value;
    }
    return {};
  }
};

}  // namespace platform::rtf
