/*
 * Turns the embedded logo into cairo surfaces and raw pixels, and draws the shapes and texts of a
 * card onto a caller's cairo context. The icon path starts at load_program_icon, whose surface can
 * go through scaled_icon and then straight_argb; a null surface passes through as null or an empty
 * vector, so a missing logo needs no check in between. The drawing helpers keep no state of their
 * own but change the context's source colour, path or current point.
 */
#include "desktop/card_drawing.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "core/resources.hpp"

namespace reelvane {
namespace {

struct PngSource {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
};

// Cairo wants exactly length bytes or an error, so a short rest is refused whole: with 4 bytes
// left, a request for 8 fails and pos stays. Since pos never passes the size, the subtraction
// cannot wrap.
cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length) {
    auto* src = static_cast<PngSource*>(closure);
    if (src->bytes.size() - src->pos < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, src->bytes.data() + src->pos, length);
    src->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

SurfacePtr load_program_icon() {
    const auto png = resource_bytes("logo.png");
    if (!png) return nullptr;
    PngSource src{*png};
    SurfacePtr icon(cairo_image_surface_create_from_png_stream(read_png, &src));
    // Cairo reports failure through an error surface, not a null pointer, hence the status check.
    if (cairo_surface_status(icon.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return icon;
}

SurfacePtr scaled_icon(cairo_surface_t* icon, int side) {
    if (!icon || side <= 0) return nullptr;
    SurfacePtr out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side));
    if (cairo_surface_status(out.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    // At least 1, so that a surface reporting no size cannot cause a division by zero below.
    const int w = std::max(1, cairo_image_surface_get_width(icon));
    const int h = std::max(1, cairo_image_surface_get_height(icon));
    cairo_t* cr = cairo_create(out.get());
    // Each axis has its own factor, so a 64 × 32 icon drawn at side 32 is stretched to a square
    // (0.5 and 1.0). The scale must precede the source, which is placed with the matrix in force
    // at that moment.
    cairo_scale(cr, static_cast<double>(side) / w, static_cast<double>(side) / h);
    cairo_set_source_surface(cr, icon, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(out.get());
    return out;
}

// The surface must hold 4-byte ARGB32 pixels, as the result of scaled_icon does.
std::vector<std::uint32_t> straight_argb(cairo_surface_t* icon) {
    if (!icon) return {};
    cairo_surface_flush(icon);
    const int w = cairo_image_surface_get_width(icon);
    const int h = cairo_image_surface_get_height(icon);
    const int stride = cairo_image_surface_get_stride(icon);
    const unsigned char* data = cairo_image_surface_get_data(icon);
    std::vector<std::uint32_t> out = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t px = 0;
            // Rows are stride bytes apart, which may be more than w * 4.
            std::memcpy(&px, data + y * stride + x * 4, 4);
            const std::uint32_t a = px >> 24;
            // Undoes the premultiplication with rounding: alpha 128 and stored 64 give (16320 +
            // 64) / 128 = 128. Alpha 0 has no colour to recover.
            auto un = [a](std::uint32_t c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
            out.push_back((a << 24) | (un((px >> 16) & 0xff) << 16) | (un((px >> 8) & 0xff) << 8) | un(px & 0xff));
        }
    return out;
}

void set_rgb(cairo_t* cr, std::uint32_t rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0);
}

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // A radius above half a side would make the arcs overlap: 100 × 20 with r 16 is drawn with r
    // 10. The path is only built; the caller fills or strokes it.
    r = std::min({r, w / 2, h / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void draw_text_line(cairo_t* cr, const std::string& text, bool bold, double pixel_height, std::uint32_t rgb, int left,
                    int top, int right, int bottom, TextAlign align) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, "Inter");
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(font, pixel_height * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    // Clamped because Pango reads a negative width as no limit, which would switch off the
    // ellipsis and the centring.
    pango_layout_set_width(layout, std::max(0, right - left) * PANGO_SCALE);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_alignment(layout, align == TextAlign::centre ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    set_rgb(cr, rgb);
    // With top 10, bottom 50 and a text 20 high, drawing starts at y = 20.
    cairo_move_to(cr, left, top + (bottom - top - h) / 2.0);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

}  // namespace reelvane
