// What the drawing room's files share: cairo and pango resources held by RAII, colours,
// and the box an object is drawn in, turned by its rotation.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>

#include "platform/report/layout/Layout.h"

namespace platform::report {

template <auto Release>
struct Releaser {
  template <typename T>
  void operator()(T* resource) const {
    Release(resource);
  }
};
using Surface = std::unique_ptr<cairo_surface_t, Releaser<cairo_surface_destroy>>;
using Context = std::unique_ptr<cairo_t, Releaser<cairo_destroy>>;
using Pattern = std::unique_ptr<cairo_pattern_t, Releaser<cairo_pattern_destroy>>;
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

void SetColor(cairo_t* cr, Color color);

// The thread's text context, in pixels at 96 dpi: each character as wide as the designer
// measures it on Windows, its advance rounded to whole pixels (outlines unhinted), so that
// a text that fits its memo there fits here; measuring and drawing both use it.
PangoContext* PixelTextContext();

// A layout of the text in the font, without width or alignment.
Layout FontLayout(PangoContext* context, const Font& font);
// The font's underline and strike-out, and no hyphens at breaks inside a word, added to the
// layout's attributes (a layout given markup has the markup's).
void AddFontAttributes(PangoLayout* layout, const Font& font);

struct BoxSize {
  double Width = 0, Height = 0;
};

// Moves cairo's origin to the placed object's corner that its rotation turns to the top
// left, and turns the axes with it (counter-clockwise, as the template states it): what is
// drawn from (0, 0) into the returned box fills the object. 90 and 270 swap width and
// height.
BoxSize EnterRotatedBox(cairo_t* cr, const PlacedObject& placed);
// The box a memo's text runs in: turned by a right angle, it runs along the memo's height.
BoxSize TextBoxSize(const ReportObject& memo);

}  // namespace platform::report
