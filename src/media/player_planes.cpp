// Decoded pictures handed to the window as YUV planes with the matrix that
// turns them into RGB, so that the window's GPU does the conversion and
// scaling instead of libswscale on the decode thread.

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <vector>

#include "media/player_internal.hpp"
#include "media/player_media.hpp"

namespace reelvane {

std::array<std::array<float, 4>, 3> player_yuv_matrix(int colorspace, bool full_range) {
    // libswscale's own table (16.16 fixed point: V→R, U→B, U→G, V→G, for
    // studio-range chroma) and its range rules, so that the picture looks as
    // its RGBA conversion does.
    const int* table = sws_getCoefficients(colorspace);
    double crv = table[0] / 65536.0;
    double cbu = table[1] / 65536.0;
    double cgu = table[2] / 65536.0;
    double cgv = table[3] / 65536.0;
    double cy = 1.0;
    double oy = 0.0;
    if (full_range) {
        for (double* c : {&crv, &cbu, &cgu, &cgv}) *c = *c * 224.0 / 255.0;
    } else {
        cy = 255.0 / 219.0;
        oy = 16.0 / 255.0;
    }
    constexpr double mid = 128.0 / 255.0;
    const double base = -cy * oy;
    const auto f = [](double v) { return static_cast<float>(v); };
    return {{
        {f(cy), 0.0f, f(crv), f(base - crv * mid)},
        {f(cy), f(-cgu), f(-cgv), f(base + (cgu + cgv) * mid)},
        {f(cy), f(cbu), 0.0f, f(base - cbu * mid)},
    }};
}

namespace {

// 8-bit Y, U, V without alpha, each sample on its own (three planes) or U
// and V in pairs in the second plane (NV12 and its kin).
std::optional<bool> yuv_layout(const AVPixFmtDescriptor& d) {
    if (d.flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                   AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_ALPHA))
        return std::nullopt;
    if (d.nb_components != 3) return std::nullopt;
    for (int i = 0; i < 3; ++i)
        if (d.comp[i].depth != 8 || d.comp[i].shift != 0) return std::nullopt;
    const AVComponentDescriptor &y = d.comp[0], &u = d.comp[1], &v = d.comp[2];
    if (y.plane != 0 || y.step != 1 || y.offset != 0) return std::nullopt;
    if (u.plane == 1 && v.plane == 2 && u.step == 1 && v.step == 1 && u.offset == 0 && v.offset == 0) return false;
    if (u.plane == 1 && v.plane == 1 && u.step == 2 && v.step == 2 && u.offset == 0 && v.offset == 1) return true;
    return std::nullopt;
}

// What the planes point into: the decoder's frame, and the interleaved
// chroma of a three-plane picture.
struct PlaneBytes {
    PlaneBytes() = default;
    PlaneBytes(const PlaneBytes&) = delete;
    PlaneBytes& operator=(const PlaneBytes&) = delete;
    ~PlaneBytes() { av_frame_free(&frame); }
    AVFrame* frame = nullptr;
    std::vector<std::uint8_t> pairs;
};

}  // namespace

std::optional<PlayerPlanes> player_planes(const AVFrame& picture) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format));
    if (d == nullptr || picture.width <= 0 || picture.height <= 0) return std::nullopt;
    const std::optional<bool> interleaved = yuv_layout(*d);
    if (!interleaved) return std::nullopt;
    for (int i = 0; i < (*interleaved ? 2 : 3); ++i)
        // A picture stored bottom-up, or U, V pairs that do not start a row
        // on a pair, is left to libswscale.
        if (picture.data[i] == nullptr || picture.linesize[i] <= 0 || (*interleaved && i == 1 && picture.linesize[i] % 2 != 0))
            return std::nullopt;
    auto bytes = std::make_shared<PlaneBytes>();
    bytes->frame = av_frame_clone(&picture);
    if (bytes->frame == nullptr) return std::nullopt;
    PlayerPlanes p;
    p.width = static_cast<std::uint32_t>(picture.width);
    p.height = static_cast<std::uint32_t>(picture.height);
    p.chroma_width = static_cast<std::uint32_t>(AV_CEIL_RSHIFT(picture.width, d->log2_chroma_w));
    p.chroma_height = static_cast<std::uint32_t>(AV_CEIL_RSHIFT(picture.height, d->log2_chroma_h));
    p.luma = bytes->frame->data[0];
    p.luma_stride = static_cast<std::uint32_t>(bytes->frame->linesize[0]);
    if (*interleaved) {
        p.chroma = bytes->frame->data[1];
        p.chroma_stride = static_cast<std::uint32_t>(bytes->frame->linesize[1]);
    } else {
        const std::size_t cw = p.chroma_width, ch = p.chroma_height;
        bytes->pairs.resize(cw * 2 * ch);
        for (std::size_t y = 0; y < ch; ++y) {
            const std::uint8_t* u = picture.data[1] + y * static_cast<std::size_t>(picture.linesize[1]);
            const std::uint8_t* v = picture.data[2] + y * static_cast<std::size_t>(picture.linesize[2]);
            std::uint8_t* out = bytes->pairs.data() + y * cw * 2;
            for (std::size_t x = 0; x < cw; ++x) {
                out[2 * x] = u[x];
                out[2 * x + 1] = v[x];
            }
        }
        p.chroma = bytes->pairs.data();
        p.chroma_stride = static_cast<std::uint32_t>(cw * 2);
    }
    // The same choice as the RGBA conversion's: the frame's own tags.
    p.to_rgb = player_yuv_matrix(picture.colorspace, picture.color_range == AVCOL_RANGE_JPEG);
    p.owner = std::move(bytes);
    return p;
}

PlayerFrame player_picture(const AVFrame& picture, PlayerRgbaScaler& fallback) {
    auto planes = player_planes(picture);
    if (!planes) return fallback.to_rgba(picture);
    const auto [w, h] = player_requested_size(planes->width, planes->height);
    PlayerFrame out;
    // A picture so flat that its scaled height is 0 keeps its own size, as
    // the RGBA conversion does.
    out.width = h > 0 ? w : planes->width;
    out.height = h > 0 ? h : planes->height;
    out.planes = std::move(planes);
    return out;
}

}  // namespace reelvane
