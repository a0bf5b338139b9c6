#include <algorithm>

#include "platform/pe/LittleEndian.h"
#include "platform/pe/VersionResource.h"
#include "platform/text/Text.h"

namespace platform::pe {

namespace {

// Every node of the block (VS_VERSIONINFO, StringFileInfo, StringTable, String,
// VarFileInfo, Var) starts with wLength, wValueLength and wType, then its key as
// NUL-terminated UTF-16, then its value and its children, each on a 32-bit boundary.
constexpr std::size_t kNodeHeaderSize = 6;
constexpr std::uint16_t kTextType = 1;  // wValueLength counts UTF-16 units, not bytes
constexpr std::size_t kFixedFileInfoSize = 52;
constexpr std::size_t kFileFlagsOffset = 28;
constexpr std::size_t kTranslationSize = 4;

std::size_t Align4(std::size_t offset) {
  return (offset + 3) & ~std::size_t{3};
}

// The bytes of the UTF-16LE code units before the first NUL unit (an odd last byte
// dropped).
std::size_t BytesBeforeNul(std::string_view bytes) {
  std::size_t end = 0;
  while (end + 1 < bytes.size() && (bytes[end] != '\0' || bytes[end + 1] != '\0')) end += 2;
  return end;
}

std::string TextOfUnits(std::string_view bytes) {
  return text::BytesToText(bytes.substr(0, BytesBeforeNul(bytes)), "UTF-16LE");
}

// One node, from its start up to End; every offset lies at or before End, and End inside
// the block.
struct Node {
  std::size_t End = 0;
  std::string Key;
  std::size_t ValueBegin = 0;
  std::size_t ValueEnd = 0;  // as declared by wValueLength, cut at End
  std::size_t ChildrenBegin = 0;
};

// The node at `at` inside [at, limit); nothing when not even its header fits.
std::optional<Node> NodeAt(std::string_view block, std::size_t at, std::size_t limit) {
  if (at >= limit || limit - at < kNodeHeaderSize) return std::nullopt;
  Node node;
  node.End = std::min<std::size_t>(limit, at + U16(block, at));
  if (node.End - at < kNodeHeaderSize) return std::nullopt;

  const std::size_t keyBegin = at + kNodeHeaderSize;
  const std::size_t keyBytes = BytesBeforeNul(block.substr(keyBegin, node.End - keyBegin));
  node.Key = text::BytesToText(block.substr(keyBegin, keyBytes), "UTF-16LE");
  node.ValueBegin = std::min(node.End, Align4(keyBegin + keyBytes + 2));

  const std::uint16_t valueLength = U16(block, at + 2);
  const std::size_t valueBytes = U16(block, at + 4) == kTextType ? valueLength * 2u : valueLength;
  node.ValueEnd = std::min(node.End, node.ValueBegin + valueBytes);
  node.ChildrenBegin = std::min(node.End, Align4(node.ValueEnd));
  return node;
}

std::vector<Node> ChildrenOf(std::string_view block, const Node& parent) {
  std::vector<Node> children;
  std::size_t at = parent.ChildrenBegin;
  while (std::optional<Node> child = NodeAt(block, at, parent.End)) {
    at = Align4(child->End);
    children.push_back(std::move(*child));
  }
  return children;
}

std::optional<Node> ChildNamed(std::string_view block, const Node& parent, std::string_view key) {
  for (Node& child : ChildrenOf(block, parent)) {
    if (text::SameText(child.Key, key)) return std::move(child);
  }
  return std::nullopt;
}

// The node that a path such as "\StringFileInfo\040704B0\FileVersion" names.
std::optional<Node> FindNode(std::string_view block, std::string_view path) {
  std::optional<Node> node = NodeAt(block, 0, block.size());
  while (node && !path.empty()) {
    const std::size_t separator = path.find('\\');
    const std::string_view key = path.substr(0, separator);
    path = separator == std::string_view::npos ? std::string_view() : path.substr(separator + 1);
    if (!key.empty()) node = ChildNamed(block, *node, key);
  }
  return node;
}

std::string_view ValueOf(std::string_view block, const Node& node) {
  return block.substr(node.ValueBegin, node.ValueEnd - node.ValueBegin);
}

}  // namespace

std::optional<FixedFileInfo> VersionBlock::QueryFixedFileInfo() const {
  const std::optional<Node> root = FindNode(bytes_, "\\");
  if (!root) return std::nullopt;
  const std::string_view value = ValueOf(bytes_, *root);
  if (value.size() < kFixedFileInfoSize) return std::nullopt;
  return FixedFileInfo{U32(value, kFileFlagsOffset)};
}

std::vector<Translation> VersionBlock::QueryTranslations() const {
  std::vector<Translation> translations;
  const std::optional<Node> node = FindNode(bytes_, "\\VarFileInfo\\Translation");
  if (!node) return translations;
  const std::string_view value = ValueOf(bytes_, *node);
  for (std::size_t at = 0; at + kTranslationSize <= value.size(); at += kTranslationSize) {
    translations.push_back({U16(value, at), U16(value, at + 2)});
  }
  return translations;
}

std::optional<std::string> VersionBlock::QueryText(std::string_view subBlock) const {
  const std::optional<Node> node = FindNode(bytes_, subBlock);
  if (!node) return std::nullopt;
  // Read up to the NUL rather than by wValueLength, which tools fill inconsistently
  // (units or bytes, with or without the NUL).
  return TextOfUnits(
      std::string_view(bytes_).substr(node->ValueBegin, node->End - node->ValueBegin));
}

}  // namespace platform::pe
