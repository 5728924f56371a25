/*
 * Gives cairo and pango objects unique_ptr owners that release them with the library's own
 * function. An owner gives up one reference when it goes, so a borrowed pointer needs a reference
 * of its own before it is put in one.
 */
#pragma once
// Owners of cairo and pango objects.

#include <cairo.h>
#include <glib-object.h>
#include <pango/pangocairo.h>

#include <memory>

namespace reelvane::platform {

// Drops one reference. A cairo_t holds its own on the surface it draws to, so the two owners may
// go in either order.
struct CairoSurfaceFree {
    void operator()(cairo_surface_t* s) const noexcept { cairo_surface_destroy(s); }
};
struct CairoFree {
    void operator()(cairo_t* c) const noexcept { cairo_destroy(c); }
};
struct CairoPatternFree {
    void operator()(cairo_pattern_t* p) const noexcept { cairo_pattern_destroy(p); }
};
struct CairoFontOptionsFree {
    void operator()(cairo_font_options_t* o) const noexcept { cairo_font_options_destroy(o); }
};
// Serves both PangoContext and PangoLayout, which are GObjects.
struct GObjectUnref {
    void operator()(gpointer o) const noexcept { g_object_unref(o); }
};
struct PangoFontDescriptionFree {
    void operator()(PangoFontDescription* f) const noexcept { pango_font_description_free(f); }
};

using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceFree>;
using CairoPtr = std::unique_ptr<cairo_t, CairoFree>;
using CairoPatternPtr = std::unique_ptr<cairo_pattern_t, CairoPatternFree>;
using CairoFontOptionsPtr = std::unique_ptr<cairo_font_options_t, CairoFontOptionsFree>;
using PangoContextPtr = std::unique_ptr<PangoContext, GObjectUnref>;
using PangoLayoutPtr = std::unique_ptr<PangoLayout, GObjectUnref>;
using PangoFontDescriptionPtr = std::unique_ptr<PangoFontDescription, PangoFontDescriptionFree>;

}  // namespace reelvane::platform
