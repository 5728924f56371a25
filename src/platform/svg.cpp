#include "platform/svg.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace reelvane::platform {
namespace {

struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct ObjectUnref {
    void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};

std::string error_text(GError* e) { return e && e->message ? e->message : "unbekannter Fehler"; }

}  // namespace

Result<std::vector<std::uint8_t>> rasterize_svg(std::string_view document, int width, int height) {
    constexpr int kMaxSide = 4096;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return std::unexpected(fmt::format("SVG: ungültige Bildgröße {}×{}", width, height));

    GError* raw_error = nullptr;
    std::unique_ptr<RsvgHandle, ObjectUnref> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(document.data()), document.size(), &raw_error));
    std::unique_ptr<GError, ErrorFree> error(raw_error);
    if (!handle) return std::unexpected(stage_error("SVG lesen", error_text(error.get())));

    std::unique_ptr<cairo_surface_t, SurfaceFree> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return std::unexpected(stage_error("SVG-Bild anlegen", cairo_status_to_string(cairo_surface_status(surface.get()))));
    {
        std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(surface.get()));
        const RsvgRectangle viewport{0, 0, double(width), double(height)};
        raw_error = nullptr;
        const gboolean ok = rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &raw_error);
        error.reset(raw_error);
        if (!ok) return std::unexpected(stage_error("SVG zeichnen", error_text(error.get())));
    }
    cairo_surface_flush(surface.get());

    // cairo's ARGB32 is a native-endian 0xAARRGGBB word per pixel, already premultiplied.
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    std::vector<std::uint8_t> rgba(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t px;
            std::memcpy(&px, data + std::size_t(y) * stride + std::size_t(x) * 4, 4);
            std::uint8_t* out = &rgba[(std::size_t(y) * width + x) * 4];
            out[0] = std::uint8_t(px >> 16);
            out[1] = std::uint8_t(px >> 8);
            out[2] = std::uint8_t(px);
            out[3] = std::uint8_t(px >> 24);
        }
    }
    return rgba;
}

}  // namespace reelvane::platform
