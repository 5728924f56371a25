/*
 * Makes a JPEG preview from a picture about one second into a clip. snapshot decodes from the
 * start while holding a reference to the latest picture only, then derives the height, scales to
 * RGB, encodes and writes the file atomically. Each stage returns its error as text and ends the
 * run, and snapshot_jpg puts a common prefix before it.
 */
#include "media/thumbnails.hpp"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}
#include <turbojpeg.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "media/media_decode.hpp"
#include "platform/ffmpeg.hpp"
#include "platform/ffmpeg_demux.hpp"

namespace reelvane {

namespace fs = std::filesystem;

// Keeps the aspect ratio at the fixed width, in 64 bits so that the product cannot overflow. The
// result is rounded down to an even number of at least 2: 271 becomes 270, and a very flat
// picture's 1 becomes 0 and then 2. The upper bound is even too. A zero side gives nullopt.
std::optional<std::uint32_t> thumbnail_height(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return std::nullopt;
    const std::uint64_t h = std::uint64_t{kThumbnailWidth} * height / width;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(h & ~std::uint64_t{1}, 2, UINT32_MAX - 1));
}

namespace {

// Bounds the work when timestamps advance slowly or not at all: at 120 pictures per second it
// stops at about 0.74 s.
constexpr int kMaxPictures = 90;
constexpr std::int64_t kThumbnailTime = 10000000;  // 1 s
constexpr int kJpegQuality = 90;

struct TjFree {
    void operator()(void* h) const { tjDestroy(h); }
};
// The JPEG buffer is allocated by TurboJPEG and has to be released by its own function, not by
// delete.
struct TjBufferFree {
    void operator()(unsigned char* b) const { tjFree(b); }
};

std::string failed(std::string_view cause) { return fmt::format("Vorschaubild: {}", cause); }

// Straight from the decoder's format to RGB at the thumbnail size, averaging
// over the source area, in the picture's own colour matrix and range.
Result<std::vector<std::uint8_t>> scale_to_rgb(const AVFrame& picture, std::uint32_t out_h) {
    const auto format = static_cast<AVPixelFormat>(picture.format);
    platform::SwsPtr sws(sws_getContext(picture.width, picture.height, format, static_cast<int>(kThumbnailWidth),
                                        static_cast<int>(out_h), AV_PIX_FMT_RGB24, SWS_AREA, nullptr, nullptr, nullptr));
    if (!sws) {
        const char* name = av_get_pix_fmt_name(format);
        return std::unexpected(stage_error("RGB24 anfordern", fmt::format("keine Umrechnung von {}", name ? name : "?")));
    }
    const bool yuv = !(av_pix_fmt_desc_get(format)->flags & AV_PIX_FMT_FLAG_RGB);
    if (yuv) {
        // An untagged picture is judged by its height: 1080 rows are taken as BT.709, 576 rows as
        // BT.601 (BT470BG).
        const int space = picture.colorspace != AVCOL_SPC_UNSPECIFIED ? picture.colorspace
                          : picture.height >= 720                   ? AVCOL_SPC_BT709
                                                                    : AVCOL_SPC_BT470BG;
        // The YUVJ formats mean full range by themselves, even where the range tag is not set.
        const int full = picture.color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
                         format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
        // The 1 after the second table asks for full-range output; brightness 0 and 1 << 16 (1.0
        // in 16.16 fixed point) leave the picture's brightness, contrast and saturation as they
        // are.
        sws_setColorspaceDetails(sws.get(), sws_getCoefficients(space), full, sws_getCoefficients(AVCOL_SPC_BT709), 1, 0,
                                 1 << 16, 1 << 16);
    }
    // Rows are packed without padding, which is the pitch encode_jpeg passes on.
    std::vector<std::uint8_t> rgb(std::size_t{kThumbnailWidth} * 3 * out_h);
    std::uint8_t* dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
    const int dst_stride[4] = {static_cast<int>(kThumbnailWidth * 3), 0, 0, 0};
    const int rows = sws_scale(sws.get(), picture.data, picture.linesize, 0, picture.height, dst, dst_stride);
    // Fewer rows than requested would leave the bottom of the zero-filled buffer black.
    if (rows != static_cast<int>(out_h)) return std::unexpected(stage_error("RGB24 anfordern", "Skalierung unvollständig"));
    return rgb;
}

Result<std::string> encode_jpeg(const std::vector<std::uint8_t>& rgb, std::uint32_t height) {
    std::unique_ptr<void, TjFree> tj(tjInitCompress());
    if (!tj) return std::unexpected(stage_error("JPG Bild", tjGetErrorStr2(nullptr)));
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj.get(), rgb.data(), static_cast<int>(kThumbnailWidth), static_cast<int>(kThumbnailWidth * 3),
                               static_cast<int>(height), TJPF_RGB, &out, &size, TJSAMP_420, kJpegQuality, 0);
    // Takes ownership before the result is checked, so a buffer allocated by a failed call is
    // freed too.
    std::unique_ptr<unsigned char, TjBufferFree> owned(out);
    if (rc != 0) return std::unexpected(stage_error("JPG Bild", tjGetErrorStr2(tj.get())));
    return std::string(reinterpret_cast<const char*>(out), size);
}

Status snapshot(const fs::path& clip, const fs::path& target) {
    platform::FramePtr kept(av_frame_alloc());
    if (!kept) return std::unexpected(std::string("kein Speicher"));
    int count = 0;
    bool have = false;
    auto read = decode_first_video(clip, [&](const AVFrame& picture, std::int64_t time) {
        // The earlier reference has to be dropped first, since av_frame_ref would overwrite it and
        // leak its buffers. Holding a reference keeps the picture's data valid after the callback
        // returns.
        av_frame_unref(kept.get());
        have = av_frame_ref(kept.get(), &picture) >= 0;
        ++count;
        // The first picture at or past 1 s is kept and ends the decoding; at 30 pictures per
        // second that is the 31st. A shorter clip leaves its last picture.
        return time < kThumbnailTime && count < kMaxPictures;
    });
    if (!read) return std::unexpected(read.error());
    if (!have) return std::unexpected(std::string("kein Bild dekodiert"));

    // A negative size would turn into a huge unsigned one; as 0 it is rejected by
    // thumbnail_height.
    const auto height = thumbnail_height(static_cast<std::uint32_t>(std::max(0, kept->width)),
                                         static_cast<std::uint32_t>(std::max(0, kept->height)));
    if (!height) return std::unexpected(fmt::format("Bildgröße {}×{} unbrauchbar", kept->width, kept->height));
    auto rgb = scale_to_rgb(*kept, *height);
    if (!rgb) return std::unexpected(rgb.error());
    auto jpeg = encode_jpeg(*rgb, *height);
    if (!jpeg) return std::unexpected(jpeg.error());
    if (auto ok = write_file_atomic(target, *jpeg); !ok) return std::unexpected(stage_error("JPG speichern", ok.error()));
    return {};
}

}  // namespace

Status snapshot_jpg(const fs::path& clip, const fs::path& target) {
    auto r = snapshot(clip, target);
    if (!r) return std::unexpected(failed(r.error()));
    return r;
}

}  // namespace reelvane
