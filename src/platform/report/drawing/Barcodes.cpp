#include "platform/report/drawing/Barcodes.h"

#include <zint.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/report/Limits.h"

namespace platform::report {
namespace {

using Symbol = std::unique_ptr<zint_symbol, Releaser<ZBarcode_Delete>>;

// zint's colour of the bars it leaves to the caller (foreground), and its own black.
constexpr int kZintForeground = -1, kZintBlack = 7;
// The line the human-readable text takes, as a share of the font's height.
constexpr double kTextLineFactor = 1.25;

bool IsMatrix(BarcodeType type) {
  return type == BarcodeType::Qr || type == BarcodeType::DataMatrix ||
         type == BarcodeType::Pdf417 || type == BarcodeType::Aztec;
}

// GS1 texts name their application identifiers in parentheses or brackets; without them
// an EAN-128 is plain Code 128.
bool IsGs1Text(const std::string& text) {
  return text.starts_with("(") || text.starts_with("[");
}

int SymbologyOf(BarcodeType type, const std::string& text) {
  switch (type) {
    case BarcodeType::Code128:
      return BARCODE_CODE128;
    case BarcodeType::Ean:
      return BARCODE_EANX;
    case BarcodeType::UpcA:
      return BARCODE_UPCA;
    case BarcodeType::UpcE:
      return BARCODE_UPCE;
    case BarcodeType::Ean128:
      return IsGs1Text(text) ? BARCODE_GS1_128 : BARCODE_CODE128;
    case BarcodeType::Code39:
      return BARCODE_CODE39;
    case BarcodeType::Code39Extended:
      return BARCODE_EXCODE39;
    case BarcodeType::Code93:
      return BARCODE_CODE93;
    case BarcodeType::Interleaved2of5:
      return BARCODE_C25INTER;
    case BarcodeType::Industrial2of5:
      return BARCODE_C25IND;
    case BarcodeType::Matrix2of5:
      return BARCODE_C25STANDARD;
    case BarcodeType::Codabar:
      return BARCODE_CODABAR;
    case BarcodeType::Msi:
      return BARCODE_MSI_PLESSEY;
    case BarcodeType::PostNet:
      return BARCODE_POSTNET;
    case BarcodeType::Qr:
      return BARCODE_QRCODE;
    case BarcodeType::DataMatrix:
      return BARCODE_DATAMATRIX;
    case BarcodeType::Pdf417:
      return BARCODE_PDF417;
    case BarcodeType::Aztec:
      return BARCODE_AZTEC;
  }
  return BARCODE_CODE128;
}

// The symbol with its vector drawing; none when zint refuses the text.
Symbol Encode(const ReportObject& barcode, const std::string& text, BarcodeModules& modules) {
  if (text.size() > Limits::MaxBarcodeTextBytes) {
    throw ReportError("the barcode " + barcode.Name + " encodes more than " +
                      std::to_string(Limits::MaxBarcodeTextBytes) + " bytes");
  }
  Symbol symbol(ZBarcode_Create());
  if (!symbol) throw ReportError("the barcode " + barcode.Name + " cannot be encoded");
  symbol->symbology = SymbologyOf(barcode.Barcode, text);
  symbol->input_mode = symbol->symbology == BARCODE_GS1_128
                           ? GS1_MODE | (text.starts_with("(") ? GS1PARENS_MODE : 0)
                           : UNICODE_MODE;
  symbol->show_hrt = 0;  // drawn here, in the object's font
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  if (ZBarcode_Encode(symbol.get(), bytes, static_cast<int>(text.size())) >= ZINT_ERROR) {
    return nullptr;
  }
  modules.Take(static_cast<std::size_t>(std::max(symbol->rows, 0)) *
               static_cast<std::size_t>(std::max(symbol->width, 0)));
  if (ZBarcode_Buffer_Vector(symbol.get(), 0) >= ZINT_ERROR || !symbol->vector ||
      symbol->vector->width <= 0 || symbol->vector->height <= 0) {
    return nullptr;
  }
  return symbol;
}

void DrawHumanReadableText(cairo_t* cr, PangoContext* context, const ReportObject& barcode,
                           const char* text, BoxSize box, double top) {
  const Layout layout = FontLayout(context, barcode.TextFont);
  pango_layout_set_width(layout.get(), static_cast<int>(box.Width * PANGO_SCALE));
  pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
  pango_layout_set_text(layout.get(), text, -1);
  SetColor(cr, barcode.TextFont.TextColor);
  cairo_move_to(cr, 0, top);
  pango_cairo_show_layout(cr, layout.get());
}

}  // namespace

void BarcodeModules::Take(std::size_t modules) {
  modules_ += modules;
  if (modules_ > Limits::MaxBarcodeModulesPerPage) {
    throw ReportError("the barcodes of one page have more than " +
                      std::to_string(Limits::MaxBarcodeModulesPerPage) + " modules");
  }
}

void DrawBarcode(cairo_t* cr, PangoContext* context, const PlacedObject& placed,
                 BarcodeModules& modules) {
  const ReportObject& barcode = *placed.Object;
  if (placed.Text.empty()) return;
  const Symbol symbol = Encode(barcode, placed.Text, modules);
  if (!symbol) return;

  SavedState state(cr);
  const BoxSize box = EnterRotatedBox(cr, placed);
  const char* humanReadable = reinterpret_cast<const char*>(symbol->text);
  const bool matrix = IsMatrix(barcode.Barcode);
  const double textHeight = barcode.TextFont.PixelHeight * kTextLineFactor;
  const bool showText =
      barcode.ShowText && !matrix && *humanReadable != '\0' && box.Height > 2 * textHeight;
  const double barsHeight = showText ? box.Height - textHeight : box.Height;

  const zint_vector& vector = *symbol->vector;
  double scaleX = box.Width / vector.width, scaleY = barsHeight / vector.height;
  double left = 0;
  if (matrix) {
    // Square modules: the smaller scale for both, the symbol centred across.
    scaleX = scaleY = std::min(scaleX, scaleY);
    left = (box.Width - vector.width * scaleX) / 2;
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const zint_vector_rect* bar = vector.rectangles; bar; bar = bar->next) {
    if (bar->colour != kZintForeground && bar->colour != kZintBlack) continue;
    cairo_rectangle(cr, left + bar->x * scaleX, bar->y * scaleY, bar->width * scaleX,
                    bar->height * scaleY);
  }
  cairo_fill(cr);
  if (showText) DrawHumanReadableText(cr, context, barcode, humanReadable, box, barsHeight);
}

}  // namespace platform::report
