#include "platform/report/template/TemplateXml.h"

#include <string>

#include "platform/report/Limits.h"
#include "platform/report/Report.h"

namespace platform::report {
namespace {

// Stops at the first element nested deeper than the limit; the walk itself keeps its own
// stack, so any depth is safe to look at.
class NestingCheck : public pugi::xml_tree_walker {
 public:
  bool for_each(pugi::xml_node& node) override {
    if (node.type() == pugi::node_element &&
        static_cast<std::size_t>(depth()) + 1 > Limits::MaxNestingDepth) {
      tooDeep_ = true;
      return false;
    }
    return true;
  }
  bool TooDeep() const { return tooDeep_; }

 private:
  bool tooDeep_ = false;
};

}  // namespace

void LoadTemplateXml(pugi::xml_document& document, std::string_view xml) {
  if (xml.size() > Limits::MaxTemplateBytes) {
    throw ReportError("the template has more than " + std::to_string(Limits::MaxTemplateBytes) +
                      " bytes");
  }
  const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
  if (!parsed) {
    throw ReportError(std::string(parsed.description()) + " at offset " +
                      std::to_string(parsed.offset));
  }
  CheckNesting(document);
}

void CheckNesting(pugi::xml_node document) {
  NestingCheck nesting;
  document.traverse(nesting);
  if (nesting.TooDeep()) {
    throw ReportError("the template's elements are nested more than " +
                      std::to_string(Limits::MaxNestingDepth) + " deep");
  }
}

}  // namespace platform::report
