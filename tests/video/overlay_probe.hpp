#pragma once
// Looking into the overlay atlas from the tests: pixels by video-frame
// position, and where the W key of the style-1 keyboard lies.

#include <cstdint>
#include <filesystem>

#include <cairo.h>

#include "platform/cairo.hpp"
#include "video/overlay.hpp"
#include "video/overlay_internal.hpp"

namespace reelvane::video::probe {

struct Bgra {
    std::uint8_t b = 0, g = 0, r = 0, a = 0;
};

// The atlas pixel that shows video pixel (x, y) of a region.
inline Bgra atlas_pixel(const OverlayAtlasView& atlas, const OverlayRegion& region, double x, double y) {
    const auto ax = static_cast<std::int64_t>(x) - region.left;
    const auto ay = static_cast<std::int64_t>(y) - region.top + region.atlas_top;
    const auto* p = atlas.pixels + ay * atlas.stride + ax * 4;
    return {p[0], p[1], p[2], p[3]};
}

// A point on the W key of style 1 away from its label: its lower left.
inline std::pair<double, double> w_key_probe(const OverlayLayout& l) {
    const auto& m = l.metrics;
    const double x = l.input->x + m.v + 1.5 * m.u + m.g + m.u + m.g;
    const double y = l.input->y + m.v + 0.15 * m.u;
    return {x + 0.2 * m.u, y + 0.8 * m.u};
}

// The atlas as a PNG file.
inline void write_atlas_png(const OverlayAtlasView& atlas, const std::filesystem::path& path) {
    platform::CairoSurfacePtr copy(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(atlas.width), static_cast<int>(atlas.height)));
    auto* dst = cairo_image_surface_get_data(copy.get());
    const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(copy.get()));
    for (std::uint32_t y = 0; y < atlas.height; ++y)
        std::copy_n(atlas.pixels + y * atlas.stride, atlas.width * 4, dst + y * stride);
    cairo_surface_mark_dirty(copy.get());
    cairo_surface_write_to_png(copy.get(), path.c_str());
}

}  // namespace reelvane::video::probe
