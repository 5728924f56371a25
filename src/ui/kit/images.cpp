/*
 * Decodes JPEG and PNG bytes into straight-alpha RGBA no larger than a given side, for files, the
 * embedded logo and raw buffers. The input passes a size limit, then its leading bytes pick the
 * decoder, which checks the dimensions in the header before it decodes pixels. Both decoders end
 * in the same area average, which produces the exact target size. Failures travel back as error
 * values, and handles and buffers are released by their owners on each early return. A separate
 * helper turns premultiplied pixels back into straight alpha.
 */
#include "ui/kit/images.hpp"

#include <stb_image.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "base/log.hpp"
#include "core/resources.hpp"
#include "platform/regular_file.hpp"
#include "ui/kit/color.hpp"

namespace reelvane::ui {
namespace {

constexpr std::string_view kUndecodable = "Bild nicht lesbar";

// A TurboJPEG handle is a plain void pointer, so unique_ptr needs this deleter to close it on the
// error returns.
struct TjDestroy {
    void operator()(void* h) const { tjDestroy(h); }
};
// stb_image's buffer has to go back through its own free function, not delete.
struct StbiFree {
    void operator()(unsigned char* p) const { stbi_image_free(p); }
};

std::unexpected<std::string> image_error(std::string_view cause) {
    return std::unexpected(stage_error(kUndecodable, cause));
}

// The size test comes first, so input shorter than the signature is rejected without reading past
// its end.
bool is_jpeg(std::span<const std::uint8_t> b) { return b.size() >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff; }
bool is_png(std::span<const std::uint8_t> b) {
    static constexpr std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    return b.size() >= 8 && std::equal(std::begin(kSig), std::end(kSig), b.begin());
}

// Takes signed values wide enough for what the decoders report, so a zero or negative side is
// caught before the casts to unsigned. The side limits are tested before the pixel product.
Status check_dimensions(long long w, long long h) {
    if (w <= 0 || h <= 0) return image_error("leeres Bild");
    if (w > kMaxImageSide || h > kMaxImageSide ||
        static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxImagePixels)
        return image_error(fmt::format("{}×{} ist zu groß", w, h));
    return {};
}

// The source span [start, end) of one target pixel along an axis, with the
// share of each source pixel it covers; used once per axis and reused for
// every row or column.
struct Tap {
    std::uint32_t first = 0;
    std::vector<float> weights;  // for first, first + 1, ...; they sum to 1
};

// Example for 5 source and 2 target pixels: the step is 2.5, pixel 0 covers 0 to 2.5 with weights
// 0.4, 0.4, 0.2, and pixel 1 covers 2.5 to 5 from first = 2 with weights 0.2, 0.4, 0.4. Source
// pixel 2 is shared by both.
std::vector<Tap> area_taps(std::uint32_t src, std::uint32_t dst) {
    std::vector<Tap> taps(dst);
    const double step = static_cast<double>(src) / dst;
    for (std::uint32_t i = 0; i < dst; ++i) {
        const double start = i * step;
        // The minimum keeps a rounding error from pushing the last span beyond the source.
        const double end = std::min<double>((i + 1) * step, src);
        Tap& t = taps[i];
        t.first = static_cast<std::uint32_t>(start);
        for (std::uint32_t s = t.first; s < src && s < end; ++s) {
            const double cover = std::min<double>(end, s + 1.0) - std::max<double>(start, s);
            // A zero is stored rather than skipped, because weights[k] must belong to source pixel
            // first + k.
            if (cover > 0) t.weights.push_back(static_cast<float>(cover / (end - start)));
            else t.weights.push_back(0.0f);
        }
    }
    return taps;
}

// Averages the source area under each target pixel (a box filter with
// partial coverage at the edges). Colours are weighted by their alpha so a
// transparent neighbour does not darken an edge; straight alpha in and out.
DecodedImage area_scale(const std::uint8_t* src, std::uint32_t sw, std::uint32_t sh, std::uint32_t dw, std::uint32_t dh) {
    DecodedImage out{dw, dh, std::vector<std::uint8_t>(std::size_t(dw) * dh * 4)};
    // Equal sizes are copied byte for byte, which also keeps the colour of fully transparent
    // pixels; the averaging path below would set it to 0.
    if (sw == dw && sh == dh) {
        std::copy(src, src + out.rgba.size(), out.rgba.begin());
        return out;
    }
    const auto xs = area_taps(sw, dw);
    const auto ys = area_taps(sh, dh);
    // One source row already reduced to the target width; it is reused for each source row, while
    // `acc` collects the weighted sums of the whole target.
    std::vector<float> row(std::size_t(dw) * 4);
    std::vector<float> acc(std::size_t(dw) * dh * 4, 0.0f);
    // Source rows in order; each one lands in the (at most two) target rows it overlaps.
    std::uint32_t ty = 0;
    for (std::uint32_t sy = 0; sy < sh; ++sy) {
        const std::uint8_t* line = src + std::size_t(sy) * sw * 4;
        for (std::uint32_t x = 0; x < dw; ++x) {
            float r = 0, g = 0, b = 0, a = 0;
            const Tap& t = xs[x];
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const std::uint8_t* p = line + (std::size_t(t.first) + k) * 4;
                // Colours are summed times alpha and divided by the summed alpha at the end. An
                // opaque white and a transparent black pixel at weight 0.5 each give r = 127.5 and
                // a = 0.5, so the result is white (255) with alpha 128, not grey.
                const float wa = t.weights[k] * (p[3] / 255.0f);
                r += wa * p[0];
                g += wa * p[1];
                b += wa * p[2];
                a += wa;
            }
            float* o = &row[std::size_t(x) * 4];
            o[0] = r;
            o[1] = g;
            o[2] = b;
            o[3] = a;
        }
        while (ty < dh && ys[ty].first + ys[ty].weights.size() <= sy) ++ty;
        // `ty` has moved past the target rows that ended before this source row, so the scan
        // starts at the first one still open. In the 5 to 2 example, source row 2 is added to
        // target row 0 with k = 2 and to row 1 with k = 0, at weight 0.2 each.
        for (std::uint32_t y = ty; y < dh && ys[y].first <= sy; ++y) {
            const std::size_t k = sy - ys[y].first;
            if (k >= ys[y].weights.size()) continue;
            const float w = ys[y].weights[k];
            float* o = &acc[std::size_t(y) * dw * 4];
            for (std::size_t i = 0; i < row.size(); ++i) o[i] += w * row[i];
        }
    }
    for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
        const float a = acc[i + 3];
        auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
        // With no alpha the division is skipped and the colour stays at the 0 the buffer was
        // filled with.
        if (a > 0.0f) {
            out.rgba[i] = byte(acc[i] / a);
            out.rgba[i + 1] = byte(acc[i + 1] / a);
            out.rgba[i + 2] = byte(acc[i + 2] / a);
        }
        out.rgba[i + 3] = byte(a * 255.0f);
    }
    return out;
}

// Reads the header first, so the limits apply before a pixel buffer is allocated.
Result<DecodedImage> decode_jpeg(std::span<const std::uint8_t> bytes, std::int32_t max_side) {
    std::unique_ptr<void, TjDestroy> tj(tjInitDecompress());
    // Without a handle, the error text has to be asked for with a null one.
    if (!tj) return image_error(tjGetErrorStr2(nullptr));
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), &w, &h, &subsamp,
                            &colorspace) != 0)
        return image_error(tjGetErrorStr2(tj.get()));
    if (auto ok = check_dimensions(w, h); !ok) return std::unexpected(ok.error());
    const auto [dw, dh] = scaled_size(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), max_side);

    // The smallest of the decoder's own scalings that still covers the
    // target; the area average makes the exact size from it.
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    // Full size is the starting choice and remains if no factor fits or the list is null.
    int sw = w, sh = h;
    for (int i = 0; factors && i < count; ++i) {
        const int cw = TJSCALED(w, factors[i]);
        const int ch = TJSCALED(h, factors[i]);
        // For 1920 x 1080 and a side of 480 the target is 480 x 270: 3/8 gives 720 x 405 and
        // covers it, 1/4 gives exactly 480 x 270 and wins, 1/8 is too small. The comparison with w
        // and h leaves out enlarging factors.
        if (cw >= static_cast<int>(dw) && ch >= static_cast<int>(dh) && cw <= w && ch <= h &&
            std::int64_t(cw) * ch < std::int64_t(sw) * sh) {
            sw = cw;
            sh = ch;
        }
    }
    std::vector<std::uint8_t> px(std::size_t(sw) * sh * 4);
    // A warning (a file cut short, a corrupt segment) fails too: a half-grey
    // picture is no thumbnail.
    if (tjDecompress2(tj.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), px.data(), sw, sw * 4, sh,
                      TJPF_RGBA, TJFLAG_STOPONWARNING) != 0)
        return image_error(tjGetErrorStr2(tj.get()));
    return area_scale(px.data(), static_cast<std::uint32_t>(sw), static_cast<std::uint32_t>(sh), dw, dh);
}

Result<DecodedImage> decode_png(std::span<const std::uint8_t> bytes, std::int32_t max_side) {
    // stb_image takes the length as an int, so a larger size must be refused before the cast.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return image_error("Datei zu groß");
    const int len = static_cast<int>(bytes.size());
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), len, &w, &h, &channels)) return image_error("kein PNG");
    if (auto ok = check_dimensions(w, h); !ok) return std::unexpected(ok.error());
    // The final 4 asks for RGBA whatever the file holds, which is the layout area_scale reads. The
    // call writes w and h again, so they are checked once more before they are used as the
    // buffer's size.
    std::unique_ptr<unsigned char, StbiFree> px(stbi_load_from_memory(bytes.data(), len, &w, &h, &channels, 4));
    if (!px) return image_error("PNG beschädigt");
    if (auto ok = check_dimensions(w, h); !ok) return std::unexpected(ok.error());
    const auto [dw, dh] = scaled_size(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), max_side);
    return area_scale(px.get(), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), dw, dh);
}

}  // namespace

// Never enlarges: an image that already fits keeps its size. Otherwise the longer side shrinks to
// max_side and the other follows in proportion, cut to whole pixels: 1000 x 500 with 250 gives 250
// x 125.
std::pair<std::uint32_t, std::uint32_t> scaled_size(std::uint32_t w, std::uint32_t h, std::int32_t max_side) {
    // Widened to 64 bits so the comparison with unsigned sides is not done on a wrapped negative
    // value.
    const auto max = static_cast<std::int64_t>(max_side);
    if (max >= w && max >= h) return {w, h};
    const float f = static_cast<float>(max_side) / static_cast<float>(std::max(w, h));
    const auto side = [f](std::uint32_t v) {
        const float s = static_cast<float>(v) * f;
        // A thin strip keeps at least one pixel: 4096 x 2 with 256 has f = 0.0625, and the height
        // 0.125 becomes 1.
        return s < 1.0f ? 1u : static_cast<std::uint32_t>(s);
    };
    return {side(w), side(h)};
}

// The format is chosen by content, not by file name. A max_side below 1 is refused here, so the
// decoders can count on a positive target.
Result<DecodedImage> decode_image_scaled(std::span<const std::uint8_t> bytes, std::int32_t max_side) {
    if (max_side < 1) return image_error("keine Zielgröße");
    if (bytes.size() > kMaxImageFileBytes) return image_error("Datei zu groß");
    if (is_jpeg(bytes)) return decode_jpeg(bytes, max_side);
    if (is_png(bytes)) return decode_png(bytes, max_side);
    return image_error("weder JPEG noch PNG");
}

Result<DecodedImage> decode_image_file_scaled(const std::filesystem::path& path, std::int32_t max_side) {
    // Thumbnails are side files of ours: never a link, a FIFO or a device.
    auto bytes = platform::read_regular_file(path, {.max_bytes = kMaxImageFileBytes, .links = platform::Links::refuse});
    if (!bytes) {
        // A file that does not exist is an ordinary case and is not logged; other read failures
        // are. The caller gets an error in both cases.
        if (!bytes.error().missing()) log_line(platform::skipped_file_line(path, bytes.error()));
        return image_error(bytes.error().text);
    }
    return decode_image_scaled(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), max_side);
}

// A missing resource and one that fails to decode both come back as none, without the cause.
std::optional<DecodedImage> decode_app_icon(std::int32_t max_side) {
    const auto bytes = resource_bytes("logo.png");
    if (!bytes) return std::nullopt;
    auto image = decode_image_scaled(*bytes, max_side);
    if (!image) return std::nullopt;
    return std::move(*image);
}

std::vector<std::uint8_t> straight_rgba_from_premultiplied(std::span<const std::uint8_t> premultiplied) {
    // Rounds down to whole pixels: 10 input bytes give 8 output bytes.
    std::vector<std::uint8_t> out(premultiplied.size() / 4 * 4, 0);
    for (std::size_t i = 0; i + 3 < premultiplied.size(); i += 4) {
        const float a = premultiplied[i + 3] / 255.0f;
        out[i + 3] = static_cast<std::uint8_t>(std::clamp(std::lround(std::fabs(a) * 255.0f), 0L, 255L));
        // Alpha 0 would divide by zero; the pixel stays transparent black from the initial fill.
        if (premultiplied[i + 3] == 0) continue;
        // The division by alpha happens in linear light, so the byte is decoded from sRGB first
        // and encoded again afterwards.
        for (int c = 0; c < 3; ++c)
            out[i + c] = srgb_byte_from_linear(linear_from_srgb_byte(premultiplied[i + c]) / a);
    }
    return out;
}

}  // namespace reelvane::ui
