/*
 * Sets up how the player opens clips and turns decoded pictures into RGBA frames. to_rgba calls
 * prepare first, which keeps or rebuilds the scaler and settles the output size that to_rgba then
 * allocates. When prepare fails, the caller still gets a frame, a blank one. The scaler remembers
 * the last picture's properties, so a run of like pictures builds it once.
 */
#include "library/player_media.hpp"

#include <algorithm>

#include "library/player_internal.hpp"

namespace reelvane {

platform::MediaInputOptions player_input_options(const std::atomic<bool>& stop) {
    platform::MediaInputOptions options;
    options.info = platform::StreamInfo::probe;
    options.format_whitelist = kPlayerFormats;
    // The options hold just the address, so the flag has to outlive whatever reads with them.
    options.stop = &stop;
    options.regular_file_only = true;
    return options;
}

PlayerFrame blank_player_frame(int width, int height) {
    // Negative sizes become 0 before the unsigned cast, where -1 would turn into 4294967295.
    const auto [w, h] = player_requested_size(static_cast<std::uint32_t>(std::max(width, 0)),
                                              static_cast<std::uint32_t>(std::max(height, 0)));
    PlayerFrame out;
    out.width = w;
    out.height = h;
    out.pixels.assign(std::size_t(w) * h, 0);
    return out;
}

bool PlayerRgbaScaler::prepare(const AVFrame& picture) {
    const int range = picture.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    // A null sws_ fails this test too, so after a failed build the next picture tries again even
    // if its properties are the same.
    if (sws_ && picture.width == src_width_ && picture.height == src_height_ && picture.format == src_format_ &&
        picture.colorspace == src_colorspace_ && range == src_range_)
        return true;
    sws_.reset();
    src_width_ = picture.width;
    src_height_ = picture.height;
    src_format_ = picture.format;
    src_colorspace_ = picture.colorspace;
    src_range_ = range;
    if (picture.width <= 0 || picture.height <= 0) return false;
    const auto src_format = static_cast<AVPixelFormat>(picture.format);
    auto [w, h] = player_requested_size(static_cast<std::uint32_t>(picture.width),
                                        static_cast<std::uint32_t>(picture.height));
    SwsContext* sws = h > 0 ? sws_getContext(picture.width, picture.height, src_format, static_cast<int>(w),
                                             static_cast<int>(h), AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr)
                            : nullptr;
    if (!sws) {
        // As the decoder would: once more at the picture's own size.
        w = static_cast<std::uint32_t>(picture.width);
        h = static_cast<std::uint32_t>(picture.height);
        sws = sws_getContext(picture.width, picture.height, src_format, picture.width, picture.height, AV_PIX_FMT_RGBA,
                             SWS_BILINEAR, nullptr, nullptr, nullptr);
    }
    if (!sws) return false;
    // The stream's own matrix and range; an untagged stream gets swscale's
    // default, as FFmpeg's tools give it.
    const int* coefficients = sws_getCoefficients(picture.colorspace);
    // The output side is full range (1) with the default matrix. Brightness 0 and 1 << 16 for
    // contrast and saturation, 1.0 in 16.16 fixed point, leave the picture unadjusted.
    sws_setColorspaceDetails(sws, coefficients, range, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    sws_.reset(sws);
    out_width_ = w;
    out_height_ = h;
    return true;
}

PlayerFrame PlayerRgbaScaler::to_rgba(const AVFrame& picture) {
    if (!prepare(picture)) return blank_player_frame(picture.width, picture.height);
    PlayerFrame out;
    out.width = out_width_;
    out.height = out_height_;
    out.pixels.assign(std::size_t(out_width_) * out_height_, 0);
    std::uint8_t* dst[4] = {reinterpret_cast<std::uint8_t*>(out.pixels.data()), nullptr, nullptr, nullptr};
    // RGBA is packed into one plane of 4 bytes a pixel, so a width of 1280 gives rows of 5120
    // bytes and the other planes stay null.
    const int dst_stride[4] = {static_cast<int>(out_width_ * 4), 0, 0, 0};
    sws_scale(sws_.get(), picture.data, picture.linesize, 0, picture.height, dst, dst_stride);
    return out;
}

}  // namespace reelvane
