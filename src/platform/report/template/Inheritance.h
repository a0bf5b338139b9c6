// Inherited templates: a designer derives reports from a base template (company header,
// page footer, page setup), and the derived file (root <inherited ParentReport="Base.fr3">)
// states only what differs from its parent:
// - <inherited Name="Page1" .../> sets attributes of the parent's component of that name
//   (names are unique in a report) and may hold children; any other component inside it
//   (an element with a Name) is a new one, added to that component after its own;
// - <Variables> items set the value of the parent's variable of their Name or InheritedName
//   (an item without a Value keeps it), or are added; <Datasets> items are added when the
//   parent lacks them; any other property stored as an element replaces the parent's.
//
// What ResolveInheritance guarantees:
// - afterwards the document's root is a TfrxReport element: the parent's tree, its own
//   parents merged first, with the derived document merged onto it; a document whose
//   root is not <inherited> is left as it is;
// - a parent file is read only through OpenLinkedFile (inside files.DocumentFolder, a
//   regular file), relative to the folder of the template that names it;
// - at most Limits::MaxInheritanceDepth parents, no file twice in the chain; the derived
//   template and its parents together have at most Limits::MaxTemplateBytes bytes, each
//   of them and the merged tree are nested at most Limits::MaxNestingDepth deep;
// - anything else (a parent missing, refused, no template, or a name the parent lacks)
//   raises ReportError whose cause names the parent file as the template names it.
#pragma once

#include <pugixml.hpp>

#include <cstddef>

#include "platform/report/template/Template.h"

namespace platform::report {

// document holds the template's XML, of templateBytes bytes, loaded by LoadTemplateXml.
void ResolveInheritance(pugi::xml_document& document, std::size_t templateBytes,
                        const TemplateFiles& files);

}  // namespace platform::report
