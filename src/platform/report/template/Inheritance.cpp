/*
 * Replaces a derived template, whose root element is "inherited" and names its parent by
 * ParentReport, with its parent's tree and the derived changes merged in. Resolve reads the parent
 * through ReadParent, resolves that parent's own parents first through LoadParent, then has Merge
 * lay the derived attributes and children over the parent's TfrxReport element, matching
 * components by name regardless of case. One Chain is shared down the recursion, so the depth
 * limit, the byte budget and the set of files seen count the whole chain of parents.
 */
#include "platform/report/template/Inheritance.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/report/Limits.h"
#include "platform/report/template/LinkedFiles.h"
#include "platform/report/template/TemplateXml.h"
#include "platform/text/Text.h"

namespace platform::report {
namespace {

namespace fs = std::filesystem;

// Both the root of a derived document and each child element that changes a parent component carry
// this name.
constexpr std::string_view kInherited = "inherited";

// How much of a file name a message quotes.
constexpr std::size_t kShownNameBytes = 200;

// Component names, like Delphi's, regardless of case.
std::string Key(std::string_view name) {
  return text::LowerCase(name);
}

bool IsElement(const pugi::xml_node& node) {
  return node.type() == pugi::node_element;
}

// The derived element's attributes over the target's, but for those named in skip.
void SetAttributes(const pugi::xml_node& from, pugi::xml_node to,
                   std::initializer_list<std::string_view> skip) {
  for (const pugi::xml_attribute& attribute : from.attributes()) {
    const std::string_view name = attribute.name();
    // With skip {"ParentReport"}, every attribute but ParentReport is copied, overwriting a value
    // the target already has.
    if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
    pugi::xml_attribute target = to.attribute(attribute.name());
    if (!target) target = to.append_attribute(attribute.name());
    target.set_value(attribute.value());
  }
}

pugi::xml_node ChildOrNew(pugi::xml_node parent, const char* name) {
  pugi::xml_node child = parent.child(name);
  return child ? child : parent.append_child(name);
}

// The name a variable item goes by: a derived item names the parent's by InheritedName.
std::string_view VariableName(const pugi::xml_node& item) {
  const pugi::xml_attribute inherited = item.attribute("InheritedName");
  return inherited ? inherited.value() : item.attribute("Name").value();
}

// An item whose name starts with a blank is a category; items of the same name are the
// same variable, so the derived template sets values without repeating names.
void MergeVariables(const pugi::xml_node& derived, pugi::xml_node into) {
  // The parent's items are indexed first; if two share a name, emplace keeps the first.
  std::unordered_map<std::string, pugi::xml_node> byName;
  for (const pugi::xml_node& item : into.children("item")) {
    byName.emplace(Key(VariableName(item)), item);
  }
  for (const pugi::xml_node& item : derived.children("item")) {
    const std::string name(VariableName(item));
    // operator[] adds a null node for an unknown name, so a new item is appended and stored there,
    // and a later derived item of the same name updates it rather than adding another.
    pugi::xml_node& target = byName[Key(name)];
    if (!target) {
      target = into.append_child("item");
      target.append_attribute("Name").set_value(name.c_str());
    }
    // Name and InheritedName are left out so the target keeps the name it is matched by.
    SetAttributes(item, target, {"InheritedName", "Name"});
  }
}

std::string_view DatasetName(const pugi::xml_node& item) {
  const std::string_view name = item.attribute("DataSetName").value();
  return name.empty() ? item.attribute("DataSet").value() : name;
}

void MergeDatasets(const pugi::xml_node& derived, pugi::xml_node into) {
  std::set<std::string> names;
  // A derived dataset the parent already lists is ignored; only new names are appended as copies.
  for (const pugi::xml_node& item : into.children("item")) names.insert(Key(DatasetName(item)));
  for (const pugi::xml_node& item : derived.children("item")) {
    if (names.insert(Key(DatasetName(item))).second) into.append_copy(item);
  }
}

// One derived document merged onto its parent's tree.
class Merge {
 public:
  // The index is built once from the parent's tree, so an inherited element can only target
  // components the parent already had, not ones this merge appends.
  Merge(pugi::xml_node parentRoot, std::string parentLink) : parentLink_(std::move(parentLink)) {
    IndexComponents(parentRoot);
  }

  // The derived element's attributes and children onto the parent's component.
  void Element(const pugi::xml_node& derived, pugi::xml_node into) {
    SetAttributes(derived, into, {"ParentReport"});
    for (const pugi::xml_node& child : derived.children()) {
      if (!IsElement(child)) continue;
      const std::string_view name = child.name();
      if (name == kInherited) {
        // The target is looked up anywhere in the parent's tree, not only under into, so nesting
        // in the derived file need not follow the parent's.
        Element(child, Component(child));
      } else if (name == "Variables") {
        MergeVariables(child, ChildOrNew(into, "Variables"));
      } else if (name == "Datasets") {
        MergeDatasets(child, ChildOrNew(into, "Datasets"));
      } else if (child.attribute("Name")) {
        into.append_copy(child);
      } else {
        // A property the designer stores as an element (a query's SQL or Params).
        while (into.remove_child(child.name())) {
        }
        into.append_copy(child);
      }
    }
  }

 private:
  void IndexComponents(const pugi::xml_node& node) {
    for (const pugi::xml_node& child : node.children()) {
      // Items inside Variables or Datasets are entries, not components, and are neither indexed
      // nor searched.
      if (!IsElement(child) || std::string_view(child.name()) == "item") continue;
      if (const pugi::xml_attribute name = child.attribute("Name")) {
        components_.emplace(Key(name.value()), child);
      }
      IndexComponents(child);
    }
  }

  pugi::xml_node Component(const pugi::xml_node& inherited) {
    const std::string name = text::BytesToTextAuto(inherited.attribute("Name").value());
    const auto found = components_.find(Key(name));
    if (found == components_.end()) {
      throw ReportError("the parent template " + parentLink_ + " has no component named \"" + name +
                        "\"");
    }
    return found->second;
  }

  std::string parentLink_;
  std::unordered_map<std::string, pugi::xml_node> components_;
};

// The files of one chain of parents, as far as it has been read.
struct Chain {
  std::string DocumentFolder;
  // Bytes the template and its parents may still take; each parent read lowers it.
  std::size_t BytesLeft = 0;
  std::size_t Parents = 0;
  std::set<fs::path> Files;
};

void Resolve(pugi::xml_document& document, const std::string& baseFolder, Chain& chain);

// link as written, and as messages show it.
LinkedFile ReadParent(const std::string& written, const std::string& link,
                      const std::string& baseFolder, Chain& chain) {
  // Checked before opening, so a chain stops at exactly MaxInheritanceDepth parents.
  if (chain.Parents == Limits::MaxInheritanceDepth) {
    throw ReportError("the template has more than " + std::to_string(Limits::MaxInheritanceDepth) +
                      " parent templates");
  }
  std::optional<LinkedFile> parent;
  try {
    parent =
        OpenLinkedFile(written, TemplateFiles{baseFolder, chain.DocumentFolder}, chain.BytesLeft);
  } catch (const LinkedFileTooLarge&) {
    throw ReportError("the template and its parent templates have more than " +
                      std::to_string(Limits::MaxTemplateBytes) + " bytes");
  }
  if (!parent) {
    throw ReportError("the parent template " + link +
                      " cannot be read (missing, no regular file, or outside the document "
                      "folder)");
  }
  // The real path catches a cycle even when two links spell the same file differently.
  if (!chain.Files.insert(parent->RealPath).second) {
    throw ReportError("the parent template " + link + " is among its own parents");
  }
  chain.BytesLeft -= parent->Bytes.size();
  ++chain.Parents;
  return std::move(*parent);
}

// The parent's tree, its own parents merged in; errors of its chain name it.
void LoadParent(pugi::xml_document& parent, const std::string& link, const LinkedFile& file,
                Chain& chain) {
  try {
    LoadTemplateXml(parent, file.Bytes);
    // A parent's own links are resolved from the folder it lies in, while the Chain keeps counting
    // for the whole chain.
    Resolve(parent, file.RealPath.parent_path().string(), chain);
  } catch (const ReportError& cause) {
    // Each level adds its link, so an error two parents up reads "the parent template A: the
    // parent template B: ...".
    throw ReportError("the parent template " + link + ": " + cause.what());
  }
  // Checked after Resolve, since a parent that inherits has only then been replaced by its merged
  // tree.
  if (!parent.child("TfrxReport")) {
    throw ReportError("the parent template " + link + " is no report template");
  }
}

void Resolve(pugi::xml_document& document, const std::string& baseFolder, Chain& chain) {
  const pugi::xml_node derived = document.document_element();
  // A document that does not inherit is left as it is.
  if (derived.name() != kInherited) return;
  const std::string_view written = derived.attribute("ParentReport").value();
  // The link is cut to 200 bytes only for messages; the full written value is what is opened.
  const std::string link = text::BytesToTextAuto(written.substr(0, kShownNameBytes));
  if (link.empty()) throw ReportError("the inherited template names no parent (ParentReport)");
  const LinkedFile file = ReadParent(std::string(written), link, baseFolder, chain);
  pugi::xml_document parent;
  LoadParent(parent, link, file, chain);
  const pugi::xml_node root = parent.child("TfrxReport");
  Merge(root, link).Element(derived, root);
  // The nesting check runs on the merged tree, after the derived elements have been added.
  CheckNesting(parent);
  document = std::move(parent);
}

}  // namespace

void ResolveInheritance(pugi::xml_document& document, std::size_t templateBytes,
                        const TemplateFiles& files) {
  Chain chain;
  chain.DocumentFolder = files.DocumentFolder;
  // With a limit of 1000 and a 300-byte template, parents may take 700 bytes; a template above the
  // limit leaves 0 instead of wrapping around.
  chain.BytesLeft = Limits::MaxTemplateBytes - std::min(templateBytes, Limits::MaxTemplateBytes);
  Resolve(document, files.BaseFolder, chain);
}

}  // namespace platform::report
