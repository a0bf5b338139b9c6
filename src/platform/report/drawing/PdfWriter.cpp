// Drawing in the engine's units: the page is scaled from PDF points to 96-dpi pixels, so
// positions, sizes and font heights go to cairo and pango as the template states them.
#include "platform/report/drawing/PdfWriter.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/report/Limits.h"
#include "platform/report/drawing/Barcodes.h"
#include "platform/report/drawing/Cairo.h"
#include "platform/report/drawing/HtmlTags.h"
#include "platform/report/drawing/Pictures.h"

namespace platform::report {
namespace {

constexpr double kPointsPerPixel = 72.0 / 96.0;
constexpr double kPi = 3.14159265358979323846;
// A rounded rectangle's corners: their radius as a share of the shorter side.
constexpr double kRoundCornerShare = 0.125;

// ---- lines, frames and fills ---------------------------------------------------------

// The dashes of a line style, in multiples of the line's width.
void SetLineStyle(cairo_t* cr, LineStyle style, double width) {
  cairo_set_line_width(cr, width);
  const auto dashes = [&](std::initializer_list<double> pattern) {
    double lengths[6];
    int count = 0;
    for (const double length : pattern) lengths[count++] = length * width;
    cairo_set_dash(cr, lengths, count, 0);
  };
  switch (style) {
    case LineStyle::Dash:
      dashes({3, 1});
      break;
    case LineStyle::Dot:
      dashes({1, 1});
      break;
    case LineStyle::DashDot:
      dashes({3, 1, 1, 1});
      break;
    case LineStyle::DashDotDot:
      dashes({3, 1, 1, 1, 1, 1});
      break;
    case LineStyle::Solid:
    case LineStyle::Double:
      cairo_set_dash(cr, nullptr, 0, 0);
      break;
  }
}

// A double line is two lines of the width, one width apart on either side of the middle.
void StrokeLine(cairo_t* cr, double x1, double y1, double x2, double y2, double width, Color color,
                LineStyle style = LineStyle::Solid) {
  // Every stroke sets its own dashes, so none needs the state saved.
  SetColor(cr, color);
  SetLineStyle(cr, style, width);
  const auto stroke = [&](double dx, double dy) {
    cairo_move_to(cr, x1 + dx, y1 + dy);
    cairo_line_to(cr, x2 + dx, y2 + dy);
    cairo_stroke(cr);
  };
  const double length = std::hypot(x2 - x1, y2 - y1);
  if (style != LineStyle::Double || length == 0) return stroke(0, 0);
  const double normalX = -(y2 - y1) / length * width, normalY = (x2 - x1) / length * width;
  stroke(normalX, normalY);
  stroke(-normalX, -normalY);
}

void DrawFrame(cairo_t* cr, const PlacedObject& placed) {
  const ReportObject& o = *placed.Object;
  const double left = placed.X, top = placed.Y, right = left + o.Width, bottom = top + o.Height;
  const auto side = [&](int bit, double x1, double y1, double x2, double y2) {
    if (o.FrameTyp & bit) StrokeLine(cr, x1, y1, x2, y2, o.FrameWidth, o.FrameColor, o.FrameStyle);
  };
  side(kFrameLeft, left, top, left, bottom);
  side(kFrameRight, right, top, right, bottom);
  side(kFrameTop, left, top, right, top);
  side(kFrameBottom, left, bottom, right, bottom);
}

void AddStop(cairo_pattern_t* pattern, double offset, Color color) {
  cairo_pattern_add_color_stop_rgb(pattern, offset, (color & 0xFF) / 255.0,
                                   ((color >> 8) & 0xFF) / 255.0, ((color >> 16) & 0xFF) / 255.0);
}

// From the begin colour at (x1, y1) to the end colour at (x2, y2); with mirrored, back to
// the begin colour as far beyond.
Pattern LinearGradient(const Gradient& gradient, double x1, double y1, double x2, double y2,
                       bool mirrored = false) {
  Pattern pattern(mirrored ? cairo_pattern_create_linear(x1, y1, 2 * x2 - x1, 2 * y2 - y1)
                           : cairo_pattern_create_linear(x1, y1, x2, y2));
  AddStop(pattern.get(), 0, gradient.Begin);
  AddStop(pattern.get(), mirrored ? 0.5 : 1, gradient.End);
  if (mirrored) AddStop(pattern.get(), 1, gradient.Begin);
  return pattern;
}

void FillWith(cairo_t* cr, const Pattern& pattern) {
  cairo_set_source(cr, pattern.get());
  cairo_fill(cr);
}

// The gradient over the path's bounds (x, y, width, height); the path is filled.
void FillGradient(cairo_t* cr, const Gradient& gradient, double x, double y, double width,
                  double height) {
  const double middleX = x + width / 2, middleY = y + height / 2;
  switch (gradient.Style) {
    case GradientStyle::Horizontal:
      return FillWith(cr, LinearGradient(gradient, x, y, x + width, y));
    case GradientStyle::Vertical:
      return FillWith(cr, LinearGradient(gradient, x, y, x, y + height));
    case GradientStyle::HorizCenter:
      return FillWith(cr, LinearGradient(gradient, x, y, middleX, y, true));
    case GradientStyle::VertCenter:
      return FillWith(cr, LinearGradient(gradient, x, y, x, middleY, true));
    case GradientStyle::Elliptic: {
      // A circle of radius 1 stretched over the box: the end colour in the middle.
      Pattern pattern(cairo_pattern_create_radial(0, 0, 0, 0, 0, 1));
      AddStop(pattern.get(), 0, gradient.End);
      AddStop(pattern.get(), 1, gradient.Begin);
      cairo_matrix_t matrix;
      cairo_matrix_init_scale(&matrix, 2 / std::max(width, 1e-3), 2 / std::max(height, 1e-3));
      cairo_matrix_translate(&matrix, -middleX, -middleY);
      cairo_pattern_set_matrix(pattern.get(), &matrix);
      return FillWith(cr, pattern);
    }
    case GradientStyle::Rectangle: {
      // Four triangles from the sides to the middle, each shading towards it: the colours
      // run along rectangles that shrink to the middle.
      SavedState state(cr);
      cairo_clip(cr);
      const double corners[5][2] = {
          {x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}, {x, y}};
      for (int side = 0; side < 4; ++side) {
        const double sideMiddleX = (corners[side][0] + corners[side + 1][0]) / 2;
        const double sideMiddleY = (corners[side][1] + corners[side + 1][1]) / 2;
        cairo_move_to(cr, corners[side][0], corners[side][1]);
        cairo_line_to(cr, corners[side + 1][0], corners[side + 1][1]);
        cairo_line_to(cr, middleX, middleY);
        cairo_close_path(cr);
        FillWith(cr, LinearGradient(gradient, side % 2 ? sideMiddleX : middleX,
                                    side % 2 ? middleY : sideMiddleY, middleX, middleY));
      }
      return;
    }
  }
}

// The path filled with the object's fill: its gradient, else its colour; kept otherwise.
void FillPath(cairo_t* cr, const ReportObject& o, double x, double y) {
  if (o.GradientFill) return FillGradient(cr, *o.GradientFill, x, y, o.Width, o.Height);
  if (o.Fill == kColorNone) return cairo_new_path(cr);
  SetColor(cr, o.Fill);
  cairo_fill(cr);
}

void FillBox(cairo_t* cr, const PlacedObject& placed) {
  const ReportObject& o = *placed.Object;
  if (!o.GradientFill && o.Fill == kColorNone) return;
  cairo_rectangle(cr, placed.X, placed.Y, o.Width, o.Height);
  FillPath(cr, o, placed.X, placed.Y);
}

// ---- shapes ------------------------------------------------------------------------

void ShapePath(cairo_t* cr, ShapeKind shape, double x, double y, double width, double height) {
  const double right = x + width, bottom = y + height;
  const double middleX = x + width / 2, middleY = y + height / 2;
  switch (shape) {
    case ShapeKind::Rectangle:
    case ShapeKind::Diagonal1:  // filled as the rectangle they cross
    case ShapeKind::Diagonal2:
      cairo_rectangle(cr, x, y, width, height);
      return;
    case ShapeKind::RoundRectangle: {
      const double r = std::min(std::abs(width), std::abs(height)) * kRoundCornerShare;
      cairo_new_sub_path(cr);
      cairo_arc(cr, right - r, y + r, r, -kPi / 2, 0);
      cairo_arc(cr, right - r, bottom - r, r, 0, kPi / 2);
      cairo_arc(cr, x + r, bottom - r, r, kPi / 2, kPi);
      cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
      cairo_close_path(cr);
      return;
    }
    case ShapeKind::Ellipse: {
      if (width == 0 || height == 0) return;
      SavedState state(cr);
      cairo_translate(cr, middleX, middleY);
      cairo_scale(cr, width / 2, height / 2);
      cairo_new_sub_path(cr);
      cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
      cairo_close_path(cr);
      return;  // the path keeps its shape when the scale is restored
    }
    case ShapeKind::Triangle:
      cairo_move_to(cr, middleX, y);
      cairo_line_to(cr, right, bottom);
      cairo_line_to(cr, x, bottom);
      cairo_close_path(cr);
      return;
    case ShapeKind::Diamond:
      cairo_move_to(cr, middleX, y);
      cairo_line_to(cr, right, middleY);
      cairo_line_to(cr, middleX, bottom);
      cairo_line_to(cr, x, middleY);
      cairo_close_path(cr);
      return;
  }
}

void DrawShape(cairo_t* cr, const PlacedObject& placed) {
  const ReportObject& o = *placed.Object;
  ShapePath(cr, o.Shape, placed.X, placed.Y, o.Width, o.Height);
  FillPath(cr, o, placed.X, placed.Y);
  if (o.Shape == ShapeKind::Diagonal1) {
    StrokeLine(cr, placed.X, placed.Y + o.Height, placed.X + o.Width, placed.Y, o.FrameWidth,
               o.FrameColor, o.FrameStyle);
  } else if (o.Shape == ShapeKind::Diagonal2) {
    StrokeLine(cr, placed.X, placed.Y, placed.X + o.Width, placed.Y + o.Height, o.FrameWidth,
               o.FrameColor, o.FrameStyle);
  } else {
    SavedState state(cr);
    ShapePath(cr, o.Shape, placed.X, placed.Y, o.Width, o.Height);
    SetColor(cr, o.FrameColor);
    SetLineStyle(cr, o.FrameStyle, o.FrameWidth);
    cairo_stroke(cr);
  }
}

// ---- memos -------------------------------------------------------------------------

Layout TextLayout(PangoContext* context, const ReportObject& memo, const std::string& text,
                  BoxSize box) {
  Layout layout = FontLayout(context, memo.TextFont);
  if (memo.WordWrap) {
    pango_layout_set_width(
        layout.get(), static_cast<int>(std::max(box.Width - 2 * memo.GapX, 0.0) * PANGO_SCALE));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout.get(), memo.HorzAlign == HAlign::Center  ? PANGO_ALIGN_CENTER
                                             : memo.HorzAlign == HAlign::Right ? PANGO_ALIGN_RIGHT
                                                                               : PANGO_ALIGN_LEFT);
    pango_layout_set_justify(layout.get(), memo.HorzAlign == HAlign::Block);
  }
  if (memo.AllowHTMLTags) {
    const std::string markup = PangoMarkupFromHtmlTags(text);
    pango_layout_set_markup(layout.get(), markup.c_str(), static_cast<int>(markup.size()));
    AddFontAttributes(layout.get(), memo.TextFont);
  } else {
    pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));
  }
  return layout;
}

// The layouts of the short texts drawn so far, so that a text that repeats (a heading on
// every page, a town in a list) is laid out once; forgotten when there are too many.
class TextLayouts {
 public:
  explicit TextLayouts(PangoContext* context) : context_(context) {}

  PangoLayout* For(const ReportObject& memo, const std::string& text, BoxSize box) {
    if (text.size() > kMaxKeptTextBytes) {
      uncached_ = TextLayout(context_, memo, text, box);
      return uncached_.get();
    }
    std::string key = KeyOf(memo, box);
    key += text;
    if (const auto found = layouts_.find(key); found != layouts_.end()) return found->second.get();
    if (layouts_.size() >= kMaxKeptLayouts) layouts_.clear();
    return layouts_.emplace(std::move(key), TextLayout(context_, memo, text, box))
        .first->second.get();
  }

 private:
  static constexpr std::size_t kMaxKeptTextBytes = 256;
  static constexpr std::size_t kMaxKeptLayouts = 2048;

  // What a layout depends on besides its text.
  static std::string KeyOf(const ReportObject& memo, BoxSize box) {
    const Font& font = memo.TextFont;
    const int width = memo.WordWrap
                          ? static_cast<int>(std::max(box.Width - 2 * memo.GapX, 0.0) * PANGO_SCALE)
                          : -1;
    return font.Name + '\0' + std::to_string(font.PixelHeight) + '\0' +
           char('0' + font.Bold + 2 * font.Italic + 4 * font.Underline + 8 * font.StrikeOut) +
           char('0' + static_cast<int>(memo.HorzAlign)) + char('0' + memo.AllowHTMLTags) +
           std::to_string(width) + '\0';
  }

  PangoContext* context_;
  std::unordered_map<std::string, Layout> layouts_;
  Layout uncached_;
};

// A ruled line under each line of text, and on at the same spacing down to the bottom.
void DrawUnderlines(cairo_t* cr, const ReportObject& memo, PangoLayout* layout, double top,
                    BoxSize box) {
  PangoRectangle extent;
  pango_layout_get_extents(layout, nullptr, &extent);
  const int lines = std::max(pango_layout_get_line_count(layout), 1);
  const double spacing = extent.height / double(PANGO_SCALE) / lines;
  if (!(spacing > 0)) return;
  for (double y = top + spacing; y <= box.Height; y += spacing) {
    StrokeLine(cr, 0, y, box.Width, y, memo.FrameWidth, memo.FrameColor, memo.FrameStyle);
  }
}

bool Inside(const PangoRectangle& extent, double x, double y, BoxSize box) {
  const double left = x + extent.x / double(PANGO_SCALE);
  const double top = y + extent.y / double(PANGO_SCALE);
  return left >= 0 && top >= 0 && left + extent.width / double(PANGO_SCALE) <= box.Width &&
         top + extent.height / double(PANGO_SCALE) <= box.Height;
}

void DrawMemoText(cairo_t* cr, TextLayouts& layouts, const PlacedObject& placed) {
  const ReportObject& memo = *placed.Object;
  const BoxSize box = TextBoxSize(memo);
  PangoLayout* layout = layouts.For(memo, placed.Text, box);
  PangoRectangle extent;
  pango_layout_get_extents(layout, nullptr, &extent);
  const double textWidth = extent.width / double(PANGO_SCALE);
  const double textHeight = extent.height / double(PANGO_SCALE);
  double x = memo.GapX;
  // A wrapped layout aligns itself within its width; an unwrapped one is placed here.
  if (!memo.WordWrap && memo.HorzAlign == HAlign::Center) {
    x = (box.Width - textWidth) / 2;
  } else if (!memo.WordWrap && memo.HorzAlign == HAlign::Right) {
    x = box.Width - memo.GapX - textWidth;
  }
  const double y = memo.VertAlign == VAlign::Center   ? (box.Height - textHeight) / 2
                   : memo.VertAlign == VAlign::Bottom ? box.Height - memo.GapY - textHeight
                                                      : memo.GapY;
  SetColor(cr, memo.TextFont.TextColor);
  // Most memos' lines lie upright inside their box: a state of their own (saved, turned,
  // clipped) costs the PDF surface more than their text.
  const bool inside = Inside(extent, x, y, box);
  if (inside && memo.Rotation == 0 && !memo.Underlines) {
    cairo_move_to(cr, placed.X + x, placed.Y + y);
    pango_cairo_show_layout(cr, layout);
    return;
  }
  SavedState state(cr);
  EnterRotatedBox(cr, placed);
  if (!inside) {
    cairo_rectangle(cr, 0, 0, box.Width, box.Height);
    cairo_clip(cr);
  }
  if (memo.Underlines) {
    DrawUnderlines(cr, memo, layout, y, box);
    SetColor(cr, memo.TextFont.TextColor);
  }
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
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

Surface PngSurface(std::string_view png) {
  ByteReader reader{png};
  Surface surface(cairo_image_surface_create_from_png_stream(&ByteReader::Read, &reader));
  if (cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS) return surface;
  return nullptr;
}

// A JPEG travels into the PDF as it is, so cairo needs only a surface of its size that
// carries the file.
Surface JpegSurface(std::string_view jpeg, PixelSize size) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(size.Width),
                                             static_cast<int>(size.Height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  // cairo takes ownership of the glib copy and frees it with the surface.
  void* copy = g_memdup2(jpeg.data(), jpeg.size());
  if (cairo_surface_set_mime_data(surface.get(), CAIRO_MIME_TYPE_JPEG,
                                  static_cast<unsigned char*>(copy), jpeg.size(), g_free,
                                  copy) != CAIRO_STATUS_SUCCESS) {
    g_free(copy);
    return nullptr;
  }
  return surface;
}

Surface BmpSurface(std::string_view bmp, PixelSize size) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(size.Width),
                                             static_cast<int>(size.Height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(surface.get());
  if (!DecodeBmp(bmp, size, cairo_image_surface_get_data(surface.get()),
                 cairo_image_surface_get_stride(surface.get()))) {
    return nullptr;
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

// A surface for the image of that size; none for an image cairo or the BMP decoder cannot
// read.
Surface ImageSurface(std::string_view image, PixelSize size) {
  switch (*FormatOf(image)) {
    case PictureFormat::Png:
      return PngSurface(image);
    case PictureFormat::Jpeg:
      return JpegSurface(image, size);
    case PictureFormat::Bmp:
      return BmpSurface(image, size);
  }
  return nullptr;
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

// The picture's image: from its dataset's field, where the image may follow a graphic's
// class name, else from the template.
std::string_view ImageOf(const PlacedObject& placed) {
  if (placed.Picture) return ImageIn(*placed.Picture);
  return placed.Object->Picture;
}

// A picture that is no PNG, JPEG or BMP, or that cannot be read, is left out.
void DrawPicture(cairo_t* cr, const PlacedObject& placed, PicturePixels& pixels) {
  const ReportObject& picture = *placed.Object;
  const std::string_view image = ImageOf(placed);
  const std::optional<PixelSize> size = PictureSize(image);
  if (size) pixels.Take(picture, *size);
  const Surface surface = size ? ImageSurface(image, *size) : nullptr;
  if (!surface) return;
  const double width = cairo_image_surface_get_width(surface.get());
  const double height = cairo_image_surface_get_height(surface.get());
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
  cairo_set_source_surface(cr, surface.get(), 0, 0);
  cairo_paint(cr);
}

// ---- check boxes --------------------------------------------------------------------

// The square the marks other than LineCross stand in, centred in the box: this share of the
// box's shorter side, and their lines this share of it wide (thinner for LineCross, which
// runs the whole box).
constexpr double kCheckMarkShare = 0.6;
constexpr double kCheckLineShare = 0.1;
constexpr double kCheckThinLineShare = 0.05;

struct MarkSquare {
  double Left = 0, Top = 0, Side = 0;
  // A point of the square given as shares of its side from its top left corner.
  double X(double share) const { return Left + share * Side; }
  double Y(double share) const { return Top + share * Side; }
};

// Round ends and joins, as a pen draws the mark; the other strokes keep cairo's defaults.
void StrokeMarkPath(cairo_t* cr, Color color, double width) {
  SavedState state(cr);
  SetColor(cr, color);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

// The mark of the box's state, in its check colour; nothing for CheckMark::None.
void DrawCheckBox(cairo_t* cr, const PlacedObject& placed) {
  const ReportObject& box = *placed.Object;
  const CheckMark mark = placed.Checked ? box.CheckedMark : box.UncheckedMark;
  const double shorter = std::min(box.Width, box.Height);
  if (mark == CheckMark::None || !(shorter > 0)) return;
  const MarkSquare square{placed.X + (box.Width - shorter * kCheckMarkShare) / 2,
                          placed.Y + (box.Height - shorter * kCheckMarkShare) / 2,
                          shorter * kCheckMarkShare};
  double width = shorter * kCheckLineShare;
  switch (mark) {
    case CheckMark::None:
      return;
    case CheckMark::Cross:
      cairo_move_to(cr, square.X(0), square.Y(0));
      cairo_line_to(cr, square.X(1), square.Y(1));
      cairo_move_to(cr, square.X(1), square.Y(0));
      cairo_line_to(cr, square.X(0), square.Y(1));
      break;
    case CheckMark::Check:
      cairo_move_to(cr, square.X(0.05), square.Y(0.55));
      cairo_line_to(cr, square.X(0.4), square.Y(0.9));
      cairo_line_to(cr, square.X(0.95), square.Y(0.1));
      break;
    case CheckMark::LineCross:
      cairo_move_to(cr, placed.X, placed.Y);
      cairo_line_to(cr, placed.X + box.Width, placed.Y + box.Height);
      cairo_move_to(cr, placed.X + box.Width, placed.Y);
      cairo_line_to(cr, placed.X, placed.Y + box.Height);
      width = shorter * kCheckThinLineShare;
      break;
    case CheckMark::Plus:
      cairo_move_to(cr, square.X(0.5), square.Y(0));
      cairo_line_to(cr, square.X(0.5), square.Y(1));
      [[fallthrough]];
    case CheckMark::Minus:
      cairo_move_to(cr, square.X(0), square.Y(0.5));
      cairo_line_to(cr, square.X(1), square.Y(0.5));
      break;
  }
  StrokeMarkPath(cr, box.CheckColor, width);
}

// ---- objects and pages ------------------------------------------------------------

// Boxed objects: the fill under what they show, the frame over it.
// What one page's objects cost so far.
struct PageCosts {
  PicturePixels Pixels;
  BarcodeModules Modules;
};

void DrawObject(cairo_t* cr, TextLayouts& layouts, const PlacedObject& placed, PageCosts& costs) {
  const ReportObject& o = *placed.Object;
  switch (o.Kind) {
    case ObjectKind::Line:
      return StrokeLine(cr, placed.X, placed.Y, placed.X + o.Width, placed.Y + o.Height,
                        o.FrameWidth, o.FrameColor, o.FrameStyle);
    case ObjectKind::Shape:
      return DrawShape(cr, placed);
    case ObjectKind::Memo:
      FillBox(cr, placed);
      if (!placed.Text.empty()) DrawMemoText(cr, layouts, placed);
      break;
    case ObjectKind::Picture:
      FillBox(cr, placed);
      DrawPicture(cr, placed, costs.Pixels);
      break;
    case ObjectKind::Gradient:
      FillBox(cr, placed);
      break;
    case ObjectKind::Barcode:
      FillBox(cr, placed);
      DrawBarcode(cr, PixelTextContext(), placed, costs.Modules);
      break;
    case ObjectKind::CheckBox:
      FillBox(cr, placed);
      DrawCheckBox(cr, placed);
      break;
  }
  DrawFrame(cr, placed);
}

cairo_status_t AppendToText(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

[[noreturn]] void RaiseDrawingError(cairo_status_t status) {
  throw ReportError(std::string("the PDF cannot be drawn: ") + cairo_status_to_string(status));
}

// The PDF surface keeps a region of the areas its operations cover, each added to it: for
// a page of many small memos that region grows costly (a tenth of the drawing's time on a
// list). One operation that spans the whole page first keeps it a single rectangle: two
// white dots too small to see in the page's corners, so the page stays transparent (a
// PDF laid over stationery shows it).
void CoverThePage(cairo_t* cr, const PreparedPage& page) {
  SavedState state(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 0.001);
  cairo_move_to(cr, 0, 0);
  cairo_close_path(cr);
  cairo_move_to(cr, page.Width, page.Height);
  cairo_close_path(cr);
  cairo_stroke(cr);
}

void DrawPage(cairo_t* cr, const PreparedPage& page, TextLayouts& layouts) {
  SavedState state(cr);
  cairo_scale(cr, kPointsPerPixel, kPointsPerPixel);
  CoverThePage(cr, page);
  PageCosts costs;
  for (const PlacedObject& placed : page.Objects) DrawObject(cr, layouts, placed, costs);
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
    TextLayouts layouts(PixelTextContext());
    for (const PreparedPage& page : pages.Pages) {
      cairo_pdf_surface_set_size(surface.get(), page.Width * kPointsPerPixel,
                                 page.Height * kPointsPerPixel);
      DrawPage(cr.get(), page, layouts);
      cairo_show_page(cr.get());
      if (const cairo_status_t status = cairo_status(cr.get())) RaiseDrawingError(status);
    }
  }
  cairo_surface_finish(surface.get());
  if (const cairo_status_t status = cairo_surface_status(surface.get())) RaiseDrawingError(status);
  return document;
}

double TextHeight(const ReportObject& memo, const std::string& text) {
  PangoContext* context = PixelTextContext();
  const Layout layout = TextLayout(context, memo, text, TextBoxSize(memo));
  PangoRectangle extent;
  pango_layout_get_extents(layout.get(), nullptr, &extent);
  return extent.height / double(PANGO_SCALE);
}

}  // namespace platform::report
