// The drawing room: prepared pages drawn as a PDF document with cairo and pango.
//
// What the other rooms may rely on:
// - positions, sizes and font heights go to cairo and pango as the pages state them (the
//   page is scaled from PDF points to 96-dpi pixels); fonts are embedded; the document
//   carries author and subject and has no outline and no password;
// - a picture is PNG (decoded) or JPEG (passed on as it is); its pixels are read from its
//   header before anything is decoded: beyond Limits::MaxPicturePixels, or pictures of one
//   page beyond Limits::MaxPicturePixelsPerPage, raise ReportError; a picture that is
//   neither or that cairo cannot read is left out;
// - texts are valid UTF-8 (the rooms before see to it); a memo that allows HTML tags is
//   drawn through HtmlTags;
// - a failure of cairo raises ReportError naming cairo's status, never a partial document.
// A later step adds shapes, barcodes, gradients and rotation here.
#pragma once

#include <string>

#include "platform/report/layout/Layout.h"

namespace platform::report {

// The whole document's bytes.
std::string DrawPdf(const PreparedPages& pages, const PdfSettings& settings);

// The height in pixels the memo's text takes as DrawPdf lays it out (the layout's measure
// for memos that stretch).
double TextHeight(const ReportObject& memo, const std::string& text);

}  // namespace platform::report
