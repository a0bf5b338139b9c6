// Drawing in the engine's units: the page is scaled from PDF points to 96-dpi pixels, so
// positions, sizes and font heights go to cairo and pango as the template states them.
#include "platform/report/drawing/PdfWriter.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/report/Limits.h"
#include "platform/report/drawing/HtmlTags.h"
#include "platform/report/drawing/Pictures.h"

namespace platform::report {
namespace {

constexpr double kPointsPerPixel = 72.0 / 96.0;

template <auto Release>
struct Releaser {
  template <typename T>
  void operator()(T* resource) const {
    Release(resource);
  }
};
using Surface = std::unique_ptr<cairo_surface_t, Releaser<cairo_surface_destroy>>;
using Context = std::unique_ptr<cairo_t, Releaser<cairo_destroy>>;
using Layout = std::unique_ptr<PangoLayout, Releaser<g_object_unref>>;
using TextContext = std::unique_ptr<PangoContext, Releaser<g_object_unref>>;
using FontDescription =
    std::unique_ptr<PangoFontDescription, Releaser<pango_font_description_free>>;
using AttributeList = std::unique_ptr<PangoAttrList, Releaser<pango_attr_list_unref>>;

// Restores the cairo state on leaving a scope.
class SavedState {
 public:
  explicit SavedState(cairo_t* cr) : cr_(cr) { cairo_save(cr_); }
  ~SavedState() { cairo_restore(cr_); }
  SavedState(const SavedState&) = delete;
  SavedState& operator=(const SavedState&) = delete;

 private:
  cairo_t* cr_;
};

void SetColor(cairo_t* cr, Color color) {
  cairo_set_source_rgb(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                       ((color >> 16) & 0xFF) / 255.0);
}

void FillRectangle(cairo_t* cr, double x, double y, double width, double height, Color color) {
  if (color == kColorNone) return;
  SetColor(cr, color);
  cairo_rectangle(cr, x, y, width, height);
  cairo_fill(cr);
}

void StrokeLine(cairo_t* cr, double x1, double y1, double x2, double y2, double width,
                Color color) {
  SetColor(cr, color);
  cairo_set_line_width(cr, width);
  cairo_move_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  cairo_stroke(cr);
}

void DrawFrame(cairo_t* cr, const PlacedObject& placed) {
  const ReportObject& o = *placed.Object;
  const double left = placed.X, top = placed.Y, right = left + o.Width, bottom = top + o.Height;
  const auto side = [&](int bit, double x1, double y1, double x2, double y2) {
    if (o.FrameTyp & bit) StrokeLine(cr, x1, y1, x2, y2, o.FrameWidth, o.FrameColor);
  };
  side(kFrameLeft, left, top, left, bottom);
  side(kFrameRight, right, top, right, bottom);
  side(kFrameTop, left, top, right, top);
  side(kFrameBottom, left, bottom, right, bottom);
}

Layout TextLayout(PangoContext* context, const ReportObject& memo, const std::string& text) {
  Layout layout(pango_layout_new(context));
  const Font& font = memo.TextFont;
  FontDescription description(pango_font_description_new());
  pango_font_description_set_family(description.get(), font.Name.c_str());
  pango_font_description_set_absolute_size(description.get(), font.PixelHeight * PANGO_SCALE);
  pango_font_description_set_weight(description.get(),
                                    font.Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(description.get(),
                                   font.Italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout.get(), description.get());
  if (font.Underline) {
    AttributeList attributes(pango_attr_list_new());
    pango_attr_list_insert(attributes.get(), pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout.get(), attributes.get());
  }
  if (memo.WordWrap) {
    pango_layout_set_width(layout.get(),
                           static_cast<int>((memo.Width - 2 * memo.GapX) * PANGO_SCALE));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout.get(), memo.HorzAlign == HAlign::Center  ? PANGO_ALIGN_CENTER
                                             : memo.HorzAlign == HAlign::Right ? PANGO_ALIGN_RIGHT
                                                                               : PANGO_ALIGN_LEFT);
    pango_layout_set_justify(layout.get(), memo.HorzAlign == HAlign::Block);
  }
  if (memo.AllowHTMLTags) {
    const std::string markup = PangoMarkupFromHtmlTags(text);
    pango_layout_set_markup(layout.get(), markup.c_str(), static_cast<int>(markup.size()));
  } else {
    pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));
  }
  return layout;
}

void DrawMemo(cairo_t* cr, PangoContext* context, const PlacedObject& placed) {
  const ReportObject& memo = *placed.Object;
  FillRectangle(cr, placed.X, placed.Y, memo.Width, memo.Height, memo.Fill);
  if (!placed.Text.empty()) {
    SavedState state(cr);
    cairo_rectangle(cr, placed.X, placed.Y, memo.Width, memo.Height);
    cairo_clip(cr);
    const Layout layout = TextLayout(context, memo, placed.Text);
    PangoRectangle extent;
    pango_layout_get_extents(layout.get(), nullptr, &extent);
    const double textWidth = extent.width / double(PANGO_SCALE);
    const double textHeight = extent.height / double(PANGO_SCALE);
    double x = placed.X + memo.GapX;
    // A wrapped layout aligns itself within its width; an unwrapped one is placed here.
    if (!memo.WordWrap && memo.HorzAlign == HAlign::Center) {
      x = placed.X + (memo.Width - textWidth) / 2;
    } else if (!memo.WordWrap && memo.HorzAlign == HAlign::Right) {
      x = placed.X + memo.Width - memo.GapX - textWidth;
    }
    const double y = memo.VertAlign == VAlign::Center ? placed.Y + (memo.Height - textHeight) / 2
                     : memo.VertAlign == VAlign::Bottom
                         ? placed.Y + memo.Height - memo.GapY - textHeight
                         : placed.Y + memo.GapY;
    SetColor(cr, memo.TextFont.TextColor);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout.get());
  }
  DrawFrame(cr, placed);
}

// ---- pictures ----------------------------------------------------------------------

struct ByteReader {
  std::string_view bytes;
  static cairo_status_t Read(void* closure, unsigned char* data, unsigned length) {
    auto* reader = static_cast<ByteReader*>(closure);
    if (reader->bytes.size() < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes.data(), length);
    reader->bytes.remove_prefix(length);
    return CAIRO_STATUS_SUCCESS;
  }
};

// A surface for the image of that size; a JPEG travels into the PDF as it is, so cairo
// needs only a surface of its size that carries the file. None for an image cairo cannot
// read.
Surface ImageSurface(const std::string& image, PixelSize size) {
  if (IsPng(image)) {
    ByteReader reader{image};
    Surface surface(cairo_image_surface_create_from_png_stream(&ByteReader::Read, &reader));
    if (cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS) return surface;
    return nullptr;
  }
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(size.Width),
                                             static_cast<int>(size.Height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  // cairo takes ownership of the glib copy and frees it with the surface.
  void* copy = g_memdup2(image.data(), image.size());
  if (cairo_surface_set_mime_data(surface.get(), CAIRO_MIME_TYPE_JPEG,
                                  static_cast<unsigned char*>(copy), image.size(), g_free,
                                  copy) != CAIRO_STATUS_SUCCESS) {
    g_free(copy);
    return nullptr;
  }
  return surface;
}

// The pictures of one page, counted by the pixels their headers state before any is
// decoded.
class PicturePixels {
 public:
  void Take(const ReportObject& picture, PixelSize size) {
    if (size.Pixels() > Limits::MaxPicturePixels) {
      throw ReportError("the picture " + picture.Name + " has " + std::to_string(size.Width) +
                        " x " + std::to_string(size.Height) + " pixels, more than " +
                        std::to_string(Limits::MaxPicturePixels));
    }
    pixels_ += size.Pixels();
    if (pixels_ > Limits::MaxPicturePixelsPerPage) {
      throw ReportError("the pictures of one page have more than " +
                        std::to_string(Limits::MaxPicturePixelsPerPage) + " pixels");
    }
  }

 private:
  std::uint64_t pixels_ = 0;
};

// A picture that is no PNG or JPEG, or that cairo cannot read, is left out.
void DrawPicture(cairo_t* cr, const PlacedObject& placed, PicturePixels& pixels) {
  const ReportObject& picture = *placed.Object;
  FillRectangle(cr, placed.X, placed.Y, picture.Width, picture.Height, picture.Fill);
  const std::optional<PixelSize> size = PictureSize(picture.Picture);
  if (size) pixels.Take(picture, *size);
  if (const Surface image = size ? ImageSurface(picture.Picture, *size) : nullptr) {
    const double width = cairo_image_surface_get_width(image.get());
    const double height = cairo_image_surface_get_height(image.get());
    double scaleX = 1, scaleY = 1;
    if (picture.Stretched) {
      scaleX = picture.Width / width;
      scaleY = picture.Height / height;
      if (picture.KeepAspectRatio) scaleX = scaleY = std::min(scaleX, scaleY);
    }
    double x = placed.X, y = placed.Y;
    if (picture.Center) {
      x += (picture.Width - width * scaleX) / 2;
      y += (picture.Height - height * scaleY) / 2;
    }
    SavedState state(cr);
    cairo_rectangle(cr, placed.X, placed.Y, picture.Width, picture.Height);
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, scaleX, scaleY);
    cairo_set_source_surface(cr, image.get(), 0, 0);
    cairo_paint(cr);
  }
  DrawFrame(cr, placed);
}

// ---- objects and pages ------------------------------------------------------------

void DrawObject(cairo_t* cr, PangoContext* context, const PlacedObject& placed,
                PicturePixels& pixels) {
  const ReportObject& o = *placed.Object;
  switch (o.Kind) {
    case ObjectKind::Memo:
      DrawMemo(cr, context, placed);
      break;
    case ObjectKind::Line:
      StrokeLine(cr, placed.X, placed.Y, placed.X + o.Width, placed.Y + o.Height, o.FrameWidth,
                 o.FrameColor);
      break;
    case ObjectKind::Shape:
      FillRectangle(cr, placed.X, placed.Y, o.Width, o.Height, o.Fill);
      SetColor(cr, o.FrameColor);
      cairo_set_line_width(cr, o.FrameWidth);
      cairo_rectangle(cr, placed.X, placed.Y, o.Width, o.Height);
      cairo_stroke(cr);
      break;
    case ObjectKind::Picture:
      DrawPicture(cr, placed, pixels);
      break;
  }
}

cairo_status_t AppendToText(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

[[noreturn]] void RaiseDrawingError(cairo_status_t status) {
  throw ReportError(std::string("the PDF cannot be drawn: ") + cairo_status_to_string(status));
}

void DrawPage(cairo_t* cr, const PreparedPage& page) {
  SavedState state(cr);
  cairo_scale(cr, kPointsPerPixel, kPointsPerPixel);
  // One text context a page: made per memo, it cost more than the text itself.
  const TextContext context(pango_cairo_create_context(cr));
  PicturePixels pixels;
  for (const PlacedObject& placed : page.Objects) DrawObject(cr, context.get(), placed, pixels);
}

}  // namespace

std::string DrawPdf(const PreparedPages& pages, const PdfSettings& settings) {
  if (pages.Pages.empty()) throw ReportError("the report has no page");
  std::string document;
  const PreparedPage& first = pages.Pages.front();
  Surface surface(cairo_pdf_surface_create_for_stream(
      &AppendToText, &document, first.Width * kPointsPerPixel, first.Height * kPointsPerPixel));
  if (const cairo_status_t status = cairo_surface_status(surface.get())) RaiseDrawingError(status);
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_AUTHOR, settings.Author.c_str());
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_SUBJECT,
                                 settings.Subject.c_str());
  {
    Context cr(cairo_create(surface.get()));
    for (const PreparedPage& page : pages.Pages) {
      cairo_pdf_surface_set_size(surface.get(), page.Width * kPointsPerPixel,
                                 page.Height * kPointsPerPixel);
      DrawPage(cr.get(), page);
      cairo_show_page(cr.get());
      if (const cairo_status_t status = cairo_status(cr.get())) RaiseDrawingError(status);
    }
  }
  cairo_surface_finish(surface.get());
  if (const cairo_status_t status = cairo_surface_status(surface.get())) RaiseDrawingError(status);
  return document;
}

double TextHeight(const ReportObject& memo, const std::string& text) {
  // One text context a thread, as for a page: made per memo, it costs more than the text.
  thread_local const TextContext context(
      pango_font_map_create_context(pango_cairo_font_map_get_default()));
  const Layout layout = TextLayout(context.get(), memo, text);
  PangoRectangle extent;
  pango_layout_get_extents(layout.get(), nullptr, &extent);
  return extent.height / double(PANGO_SCALE);
}

}  // namespace platform::report
