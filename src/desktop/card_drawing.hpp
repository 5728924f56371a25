#pragma once
// Drawing shared by the program's small cards (the update splash, the
// on-screen notice) and the tray icon: the program logo, colours, rounded
// rectangles and one-line texts with cairo and pango.

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace reelvane {

struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceFree>;

// The embedded "logo.png" as a premultiplied ARGB32 image; none when the
// build holds no logo or it does not decode.
SurfacePtr load_program_icon();
// The same scaled to side × side pixels.
SurfacePtr scaled_icon(cairo_surface_t* icon, int side);

// Width, height, then straight (not premultiplied) ARGB pixels row by row,
// as _NET_WM_ICON and the tray's icon pixmaps want them.
std::vector<std::uint32_t> straight_argb(cairo_surface_t* icon);

void set_rgb(cairo_t* cr, std::uint32_t rgb);
void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r);

enum class TextAlign { left, centre };
// One line, centred vertically in the rectangle, cut with an ellipsis.
void draw_text_line(cairo_t* cr, const std::string& text, bool bold, double pixel_height, std::uint32_t rgb, int left,
                    int top, int right, int bottom, TextAlign align);

}  // namespace reelvane
