// Barcodes drawn as vector rectangles: libzint encodes the text, cairo fills the bars.
#pragma once

#include <cstddef>

#include "platform/report/drawing/Cairo.h"

namespace platform::report {

// The modules of one page's barcodes so far.
class BarcodeModules {
 public:
  // ReportError beyond Limits::MaxBarcodeModulesPerPage.
  void Take(std::size_t modules);

 private:
  std::size_t modules_ = 0;
};

// The placed barcode's text (placed.Text) encoded and drawn into its box: linear codes
// stretch over the box with the human-readable text below when the barcode shows it,
// two-dimensional ones keep square modules and stand centred. A text libzint refuses (a
// letter in an EAN, a wrong check digit) leaves the barcode out; one beyond
// Limits::MaxBarcodeTextBytes, or symbols of the page beyond their modules, raise
// ReportError.
void DrawBarcode(cairo_t* cr, PangoContext* context, const PlacedObject& placed,
                 BarcodeModules& modules);

}  // namespace platform::report
