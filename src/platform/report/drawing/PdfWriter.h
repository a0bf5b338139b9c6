// The drawing room: prepared pages drawn as a PDF document with cairo and pango.
//
// What the other rooms may rely on:
// - positions, sizes and font heights go to cairo and pango as the pages state them (the
//   page is scaled from PDF points to 96-dpi pixels); fonts are embedded; the document
//   carries author and subject and has no outline and no password;
// - a picture is PNG (decoded), JPEG (passed on as it is) or BMP (decoded here, Pictures.h),
//   from the template or from its dataset's field; its pixels are read from its header
//   before anything is decoded: beyond Limits::MaxPicturePixels, or pictures of one page
//   beyond Limits::MaxPicturePixelsPerPage, raise ReportError; a picture that is none of
//   these or that cannot be read is left out;
// - fills (colour or gradient) lie under an object's content and its frame over it; memos
//   and barcodes turn by their rotation; shapes and gradient views as Template.h lists;
// - a check box draws the mark of its state (CheckMark) in its check colour over its fill and
//   under its frame, its lines a tenth of the box's shorter side wide (LineCross a twentieth);
// - barcodes are encoded by libzint and drawn as vector rectangles (Barcodes.h); one page's
//   barcodes have at most Limits::MaxBarcodeModulesPerPage modules;
// - texts are valid UTF-8 (the rooms before see to it); a memo that allows HTML tags is
//   drawn through HtmlTags;
// - a failure of cairo raises ReportError naming cairo's status, never a partial document.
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
