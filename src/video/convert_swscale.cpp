// The "Videoprozessor" mode of the converter: libswscale turns the captured
// B,G,R,X picture into NV12 in memory (BT.709, full range in, limited range
// out), scaling it to the output size. No overlay is drawn in this mode.

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <fmt/format.h>

#include "core/env.hpp"
#include "core/log.hpp"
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

Status SwsPath::convert(const CapturedFrame& frame, PoolPicture& picture, const std::filesystem::path& log_path) {
    if (!ctx_ || ctx_->source_width != frame.width || ctx_->source_height != frame.height) {
        auto ctx = std::make_unique<Context>();
        // TW_VP_SPEED asks for speed over quality, as it did of the driver's processor.
        const int flags = env_set("TW_VP_SPEED") ? SWS_FAST_BILINEAR : SWS_BICUBIC;
        ctx->sws = sws_getContext(static_cast<int>(frame.width), static_cast<int>(frame.height), AV_PIX_FMT_BGR0,
                                  static_cast<int>(width_), static_cast<int>(height_), AV_PIX_FMT_NV12,
                                  flags | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
        if (ctx->sws == nullptr)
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
    const std::uint8_t* src[4] = {frame.pixels, nullptr, nullptr, nullptr};
    const int src_stride[4] = {static_cast<int>(frame.stride), 0, 0, 0};
    std::uint8_t* dst[4] = {picture.cpu_luma(), picture.cpu_chroma(), nullptr, nullptr};
    const int dst_stride[4] = {static_cast<int>(width_), static_cast<int>(picture.chroma_width() * 2), 0, 0};
    const int rows = sws_scale(ctx_->sws, src, src_stride, 0, static_cast<int>(frame.height), dst, dst_stride);
    if (rows <= 0) return std::unexpected(fmt::format("libswscale: Bild {}×{} nicht umgerechnet", frame.width, frame.height));
    picture.mark_cpu();
    return {};
}

}  // namespace reelvane::video::detail
