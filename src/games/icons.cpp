/*
 * Brings icons of any size to one fixed tile and keeps them as a file per game id.
 * extract_game_icon leads: it stops at a valid cached file, else tries the executable and then the
 * window, and stores what it gets. In between, icon_to_rgba draws the icon with cairo on black and
 * on white, and rebuild_alpha works out colour and coverage from the pair. Storing and loading
 * share the same file name and exact size rule; nothing is kept in memory between calls.
 */
#include "games/icons.hpp"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>

#include "platform/atomic_file.hpp"
#include "games/detection.hpp"
#include "games/pe_icon.hpp"

namespace reelvane {
namespace {

// cairo reports a failed creation through an error object and not a null pointer. That is why a
// status check follows each creation here, and why the object is released in either case.
struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;
using Context = std::unique_ptr<cairo_t, ContextFree>;

// The icon as a premultiplied cairo surface.
Surface icon_surface(const platform::RgbaPixels& icon) {
    Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, icon.width, icon.height));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    unsigned char* data = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    for (int y = 0; y < icon.height; ++y) {
        for (int x = 0; x < icon.width; ++x) {
            const std::uint8_t* p = &icon.rgba[(static_cast<std::size_t>(y) * icon.width + x) * 4];
            const std::uint32_t a = p[3];
            // ARGB32 wants colours already multiplied by alpha. Adding 127 rounds to nearest:
            // colour 200 at alpha 128 gives (25600 + 127) / 255 = 100.
            auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            const std::uint32_t v = a << 24 | pre(p[0]) << 16 | pre(p[1]) << 8 | pre(p[2]);
            // Rows start at multiples of the stride, which cairo chooses. The whole word is copied
            // because the format is defined as a 32-bit value in the machine's byte order.
            std::memcpy(data + static_cast<std::size_t>(y) * stride + x * 4, &v, 4);
        }
    }
    // Pixels written past cairo's drawing calls must be announced, or it may go on using older
    // contents.
    cairo_surface_mark_dirty(s.get());
    return s;
}

// One rendering of the icon, scaled to the tile, over an opaque grey.
std::optional<std::vector<std::uint8_t>> render_on(cairo_surface_t* icon, int w, int h, std::uint8_t background) {
    Surface target(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kGameIconSide, kGameIconSide));
    if (cairo_surface_status(target.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    Context cr(cairo_create(target.get()));
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    const double bg = background / 255.0;
    cairo_set_source_rgb(cr.get(), bg, bg, bg);
    cairo_paint(cr.get());
    // Set after the background is painted, so it affects the icon alone. Width and height scale
    // separately: a 128 x 32 icon is drawn with factors 0.5 and 2 and fills the tile.
    cairo_scale(cr.get(), static_cast<double>(kGameIconSide) / w, static_cast<double>(kGameIconSide) / h);
    cairo_set_source_surface(cr.get(), icon, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr.get());
    // PAD keeps the edges of an enlarged icon from fading into the background.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    cairo_paint(cr.get());
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    // Pending drawing must be finished before the pixels are read directly.
    cairo_surface_flush(target.get());
    const unsigned char* data = cairo_image_surface_get_data(target.get());
    const int stride = cairo_image_surface_get_stride(target.get());
    std::vector<std::uint8_t> out(kGameIconBytes);
    for (int y = 0; y < kGameIconSide; ++y) {
        for (int x = 0; x < kGameIconSide; ++x) {
            std::uint32_t v;
            std::memcpy(&v, data + static_cast<std::size_t>(y) * stride + x * 4, 4);
            std::uint8_t* o = &out[(static_cast<std::size_t>(y) * kGameIconSide + x) * 4];
            // Shifting the word gives blue, green, red on any byte order, the layout rebuild_alpha
            // expects.
            o[0] = static_cast<std::uint8_t>(v), o[1] = static_cast<std::uint8_t>(v >> 8);
            o[2] = static_cast<std::uint8_t>(v >> 16), o[3] = 0;
        }
    }
    return out;
}

// Any error counts as not cached, including one from reading the size after the type was checked.
bool is_cached(const std::filesystem::path& file) {
    std::error_code ec;
    const auto st = std::filesystem::status(file, ec);
    return !ec && std::filesystem::is_regular_file(st) && std::filesystem::file_size(file, ec) == kGameIconBytes && !ec;
}

std::optional<std::vector<std::uint8_t>> window_icon(std::uint32_t pid) {
    if (pid == 0) return std::nullopt;
    const auto windows = platform::list_top_windows();
    std::optional<std::uint32_t> window;
    if (const auto w = largest_window_of_process(windows, pid)) window = w->id;
    else window = last_visible_window_of_process(windows, pid);
    if (!window) return std::nullopt;
    const auto icon = platform::read_window_icon(*window);
    return icon ? icon_to_rgba(*icon) : std::nullopt;
}

}  // namespace

PathResult game_icon_dir() {
    auto data = data_dir();
    if (!data) return data;
    std::filesystem::path dir = *data / "game-icons";
    std::error_code ec;
    // The error code is dropped and the path returned regardless, so callers must cope with a
    // folder that does not exist.
    std::filesystem::create_directories(dir, ec);
    return dir;
}

std::string game_icon_file_name(std::string_view id) {
    std::string name;
    for (const char c : id) {
        // Slashes and dots are replaced as well, so an id can never name another folder. The test
        // works on bytes: a letter of two UTF-8 bytes becomes two underscores.
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        name += keep ? c : '_';
    }
    return name + ".rgba";
}

PathResult game_icon_cache_file(std::string_view id) {
    auto dir = game_icon_dir();
    if (!dir) return dir;
    return *dir / game_icon_file_name(id);
}

std::optional<std::vector<std::uint8_t>> load_cached_game_icon(std::string_view id) {
    const auto file = game_icon_cache_file(id);
    if (!file || !is_cached(*file)) return std::nullopt;
    const auto bytes = read_file_capped(*file, kGameIconBytes);
    // Checked again after reading, since the file may have been replaced since is_cached looked at
    // it.
    if (!bytes || bytes->size() != kGameIconBytes) return std::nullopt;
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

std::optional<std::vector<std::uint8_t>> rebuild_alpha(std::span<const std::uint8_t> on_black,
                                                       std::span<const std::uint8_t> on_white) {
    if (on_black.size() != kGameIconBytes || on_white.size() != kGameIconBytes) return std::nullopt;
    std::vector<std::uint8_t> out(kGameIconBytes);
    bool drawn = false;
    for (std::size_t i = 0; i < kGameIconBytes; i += 4) {
        int e = 0;
        // On black a pixel shows colour times coverage; on white, 255 minus alpha is added to
        // that. The difference is therefore 255 - alpha in each channel, and the largest one is
        // taken because rounding can make them differ slightly.
        for (int c = 0; c < 3; ++c) e = std::max(e, static_cast<int>(on_white[i + c]) - static_cast<int>(on_black[i + c]));
        const int alpha = e <= 0 ? 255 : e >= 255 ? 0 : 255 - e;
        if (alpha == 0) continue;  // four zero bytes
        drawn = true;
        // Undoes the multiplication and turns blue, green, red into red, green, blue. With 100 on
        // black and 227 on white, alpha is 128 and the colour 100 * 255 / 128 = 199. The cap
        // catches rounding that would exceed a byte.
        for (int c = 0; c < 3; ++c)
            out[i + c] = static_cast<std::uint8_t>(std::min(255, on_black[i + 2 - c] * 255 / alpha));
        out[i + 3] = static_cast<std::uint8_t>(alpha);
    }
    // A fully transparent icon counts as none, which lets extract_game_icon go on to the window
    // after a blank executable icon.
    if (!drawn) return std::nullopt;
    return out;
}

std::optional<std::vector<std::uint8_t>> icon_to_rgba(const platform::RgbaPixels& icon) {
    // icon_surface indexes the pixels without checks of its own and depends on this size being
    // exact.
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4)
        return std::nullopt;
    const Surface surface = icon_surface(icon);
    if (!surface) return std::nullopt;
    const auto black = render_on(surface.get(), icon.width, icon.height, 0);
    const auto white = render_on(surface.get(), icon.width, icon.height, 255);
    if (!black || !white) return std::nullopt;
    return rebuild_alpha(*black, *white);
}

bool store_game_icon(std::string_view id, std::span<const std::uint8_t> rgba) {
    // Refusing other sizes keeps the files written here acceptable to is_cached.
    if (rgba.size() != kGameIconBytes) return false;
    const auto file = game_icon_cache_file(id);
    if (!file) return false;
    return write_file_atomic(*file, std::string_view(reinterpret_cast<const char*>(rgba.data()), rgba.size()))
        .has_value();
}

void extract_game_icon(std::string_view id, const std::optional<std::filesystem::path>& exe, std::uint32_t pid) {
    if (id.empty() || id == "desktop") return;
    const auto file = game_icon_cache_file(id);
    // One query for a game that has its icon already. A file of the wrong
    // size is no icon: it is replaced, not kept forever.
    if (!file || is_cached(*file)) return;
    std::optional<std::vector<std::uint8_t>> pixels;
    std::error_code ec;
    if (exe && std::filesystem::is_regular_file(*exe, ec))
        if (const auto icon = pe_file_icon(*exe, kGameIconSide)) pixels = icon_to_rgba(*icon);
    // Reached with no executable, with one that holds no icon, and with an icon that could not be
    // converted.
    if (!pixels) pixels = window_icon(pid);
    // The result is ignored: after a failed write the file is still not cached, so the next call
    // tries again.
    if (pixels) store_game_icon(id, *pixels);
}

}  // namespace reelvane
