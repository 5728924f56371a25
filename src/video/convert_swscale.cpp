// The "Videoprozessor" mode of the converter: libswscale turns the captured
// B,G,R,X picture into NV12 in memory (BT.709, full range in, limited range
// out), scaling it to the output size. No overlay is drawn in this mode.

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/log.hpp"
#include "platform/ffmpeg.hpp"
#include "video/convert_internal.hpp"

namespace reelvane::video::detail {

struct SwsPath::Context {
    SwsContext* sws = nullptr;
    std::uint32_t source_width = 0;
    std::uint32_t source_height = 0;
    ~Context() { sws_freeContext(sws); }
};

SwsPath::SwsPath(std::uint32_t output_width, std::uint32_t output_height)
    : width_(output_width), height_(output_height) {}

SwsPath::~SwsPath() = default;

namespace {

void keep(void*, std::uint8_t*) {}

// A frame over memory we own: libswscale must neither copy it nor allocate
// a buffer of its own in its place.
platform::FramePtr borrowed_frame(AVPixelFormat format, std::uint32_t width, std::uint32_t height,
                                  std::initializer_list<std::pair<std::uint8_t*, std::uint32_t>> planes) {
    platform::FramePtr f(av_frame_alloc());
    f->format = format;
    f->width = static_cast<int>(width);
    f->height = static_cast<int>(height);
    int i = 0;
    for (const auto& [data, pitch] : planes) {
        f->data[i] = data;
        f->linesize[i] = static_cast<int>(pitch);
        f->buf[i] = av_buffer_create(data, 1, &keep, nullptr, 0);
        ++i;
    }
    return f;
}

}  // namespace

Status SwsPath::convert(const CapturedFrame& frame, PoolPicture& picture, const std::filesystem::path& log_path) {
    if (!ctx_ || ctx_->source_width != frame.width || ctx_->source_height != frame.height) {
        auto ctx = std::make_unique<Context>();
        // TW_VP_SPEED asks for speed over quality, as it did of the driver's processor.
        const int flags = env_set("TW_VP_SPEED") ? SWS_FAST_BILINEAR : SWS_BICUBIC;
        ctx->sws = sws_alloc_context();
        const bool made =
            ctx->sws != nullptr && av_opt_set_int(ctx->sws, "srcw", frame.width, 0) >= 0 &&
            av_opt_set_int(ctx->sws, "srch", frame.height, 0) >= 0 &&
            av_opt_set_int(ctx->sws, "src_format", AV_PIX_FMT_BGR0, 0) >= 0 &&
            av_opt_set_int(ctx->sws, "dstw", width_, 0) >= 0 && av_opt_set_int(ctx->sws, "dsth", height_, 0) >= 0 &&
            av_opt_set_int(ctx->sws, "dst_format", AV_PIX_FMT_NV12, 0) >= 0 &&
            av_opt_set_int(ctx->sws, "sws_flags", flags | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, 0) >= 0 &&
            // Slices on every core, as the driver's processor would use the GPU.
            av_opt_set_int(ctx->sws, "threads", 0, 0) >= 0 && sws_init_context(ctx->sws, nullptr, nullptr) >= 0;
        if (!made)
            return std::unexpected(fmt::format("libswscale {}×{} -> {}×{} nicht möglich", frame.width, frame.height,
                                               width_, height_));
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        if (sws_setColorspaceDetails(ctx->sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16) < 0)
            return std::unexpected(std::string("libswscale: BT.709 nicht einstellbar"));
        ctx->source_width = frame.width;
        ctx->source_height = frame.height;
        ctx_ = std::move(ctx);
        recorder_log(log_path, fmt::format("Umrechnung: libswscale {}×{} -> {}×{}", frame.width, frame.height, width_, height_));
    }
    auto src = borrowed_frame(AV_PIX_FMT_BGR0, frame.width, frame.height,
                              {{const_cast<std::uint8_t*>(frame.pixels), frame.stride}});
    auto dst = borrowed_frame(AV_PIX_FMT_NV12, width_, height_,
                              {{picture.cpu_luma(), width_}, {picture.cpu_chroma(), picture.chroma_width() * 2}});
    if (const int rc = sws_scale_frame(ctx_->sws, dst.get(), src.get()); rc < 0)
        return std::unexpected(fmt::format("libswscale: Bild {}×{} nicht umgerechnet: {}", frame.width, frame.height,
                                           platform::av_error_text(rc)));
    picture.mark_cpu();
    return {};
}

}  // namespace reelvane::video::detail
