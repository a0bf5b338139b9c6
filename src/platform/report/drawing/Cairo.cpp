#include "platform/report/drawing/Cairo.h"

namespace platform::report {

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

void SetColor(cairo_t* cr, Color color) {
  cairo_set_source_rgb(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                       ((color >> 16) & 0xFF) / 255.0);
}

PangoContext* PixelTextContext() {
  // The same context for measuring and drawing a text, so that both break its lines alike.
  thread_local const TextContext context = [] {
    TextContext made(pango_font_map_create_context(pango_cairo_font_map_get_default()));
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(made.get(), options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(made.get(), true);
    return made;
  }();
  return context.get();
}

Layout FontLayout(PangoContext* context, const Font& font) {
  Layout layout(pango_layout_new(context));
  FontDescription description(pango_font_description_new());
  pango_font_description_set_family(description.get(), font.Name.c_str());
  pango_font_description_set_absolute_size(description.get(), font.PixelHeight * PANGO_SCALE);
  pango_font_description_set_weight(description.get(),
                                    font.Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(description.get(),
                                   font.Italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout.get(), description.get());
  AddFontAttributes(layout.get(), font);
  return layout;
}

void AddFontAttributes(PangoLayout* layout, const Font& font) {
  PangoAttrList* present = pango_layout_get_attributes(layout);
  AttributeList attributes(present ? pango_attr_list_copy(present) : pango_attr_list_new());
  // A word broken inside itself breaks without a hyphen, as the designer prints it.
  pango_attr_list_insert_before(attributes.get(), pango_attr_insert_hyphens_new(false));
  if (font.Underline) {
    pango_attr_list_insert_before(attributes.get(),
                                  pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  }
  if (font.StrikeOut) {
    pango_attr_list_insert_before(attributes.get(), pango_attr_strikethrough_new(true));
  }
  pango_layout_set_attributes(layout, attributes.get());
}

BoxSize TextBoxSize(const ReportObject& o) {
  const bool turned = o.Rotation == 90 || o.Rotation == 270;
  return {turned ? o.Height : o.Width, turned ? o.Width : o.Height};
}

BoxSize EnterRotatedBox(cairo_t* cr, const PlacedObject& placed) {
  const ReportObject& o = *placed.Object;
  switch (o.Rotation) {
    case 90:  // reads upwards: the bottom left corner is the box's start
      cairo_translate(cr, placed.X, placed.Y + o.Height);
      cairo_rotate(cr, -kPi / 2);
      return {o.Height, o.Width};
    case 180:
      cairo_translate(cr, placed.X + o.Width, placed.Y + o.Height);
      cairo_rotate(cr, kPi);
      return {o.Width, o.Height};
    case 270:  // reads downwards from the top right corner
      cairo_translate(cr, placed.X + o.Width, placed.Y);
      cairo_rotate(cr, kPi / 2);
      return {o.Height, o.Width};
    default:
      cairo_translate(cr, placed.X, placed.Y);
      return {o.Width, o.Height};
  }
}

}  // namespace platform::report
