// A template's XML tree, within the limits of Limits.h: what the reader and the merging of
// inherited templates load a file's text into.
#pragma once

#include <pugixml.hpp>

#include <string_view>

namespace platform::report {

// The XML text parsed into document: ReportError (the cause alone) when it is no XML,
// has more than Limits::MaxTemplateBytes or is nested deeper than Limits::MaxNestingDepth.
void LoadTemplateXml(pugi::xml_document& document, std::string_view xml);

// ReportError when the document's tree is nested deeper than Limits::MaxNestingDepth.
void CheckNesting(pugi::xml_node document);

}  // namespace platform::report
