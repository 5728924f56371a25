#include "media/player_media.hpp"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <thread>

#include "base/numeric.hpp"
#include "media/player_internal.hpp"

namespace reelvane {

namespace fs = std::filesystem;

platform::MediaInputOptions player_input_options(const std::atomic<bool>& stop) {
    platform::MediaInputOptions options;
    options.info = platform::StreamInfo::probe;
    options.format_whitelist = kPlayerFormats;
    options.stop = &stop;
    return options;
}

PlayerStreamReader::PlayerStreamReader(platform::FormatContextPtr format, platform::CodecContextPtr codec, int stream)
    : format_(std::move(format)),
      codec_(std::move(codec)),
      stream_(stream),
      time_base_(format_->streams[stream]->time_base),
      packet_(av_packet_alloc()),
      frame_(av_frame_alloc()) {}

PlayerStreamReader::Got PlayerStreamReader::next() {
    av_frame_unref(frame_.get());
    while (true) {
        const int got = avcodec_receive_frame(codec_.get(), frame_.get());
        if (got == 0) return Got::frame;
        if (got == AVERROR_EOF) return Got::ended;
        if (got != AVERROR(EAGAIN) || draining_) return Got::failed;
        const int rc = av_read_frame(format_.get(), packet_.get());
        if (rc == AVERROR_EXIT) return Got::failed;  // stop was set
        if (rc < 0) {
            // The end of the file, or a damaged tail: what the decoder holds still comes out.
            avcodec_send_packet(codec_.get(), nullptr);
            draining_ = true;
            continue;
        }
        if (packet_->stream_index == stream_) avcodec_send_packet(codec_.get(), packet_.get());  // a damaged packet is skipped
        av_packet_unref(packet_.get());
        return Got::again;
    }
}

void PlayerStreamReader::seek(double seconds) {
    const double ticks = std::max(seconds, 0.0) * time_base_.den / time_base_.num;
    av_seek_frame(format_.get(), stream_, saturating_cast<std::int64_t>(ticks), AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codec_.get());
    draining_ = false;
}

double PlayerStreamReader::seconds_of(const AVFrame& f, double fallback) const {
    const std::int64_t pts = f.best_effort_timestamp != AV_NOPTS_VALUE ? f.best_effort_timestamp : f.pts;
    return pts != AV_NOPTS_VALUE ? static_cast<double>(pts) * av_q2d(time_base_) : fallback;
}

double PlayerStreamReader::seconds_of_duration(std::int64_t duration) const {
    return static_cast<double>(duration) * av_q2d(time_base_);
}

namespace {

int first_stream(const AVFormatContext& format, AVMediaType type) {
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream* s = format.streams[i];
        if (s->codecpar->codec_type != type) continue;
        // A cover picture is a video stream of one picture, not the clip's picture.
        if (type == AVMEDIA_TYPE_VIDEO && (s->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
        return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

Result<PlayerStreamReader> open_player_stream(const fs::path& path, const std::atomic<bool>& stop, AVMediaType type,
                                              int threads, const std::function<Status(AVCodecContext&)>& configure) {
    auto format = platform::open_media_input(path, player_input_options(stop));
    if (!format) return std::unexpected(format.error());
    const int stream = first_stream(**format, type);
    if (stream < 0)
        return std::unexpected(std::string(type == AVMEDIA_TYPE_VIDEO ? "kein Videostrom" : "kein Tonstrom"));
    platform::keep_only_stream(**format, stream);
    auto codec = platform::open_stream_decoder(*(*format)->streams[stream], threads, configure);
    if (!codec) return std::unexpected(codec.error());
    PlayerStreamReader reader(std::move(*format), std::move(*codec), stream);
    if (!reader.usable()) return std::unexpected(platform::av_error_text(AVERROR(ENOMEM)));
    return reader;
}

PlayerFrame blank_player_frame(int width, int height) {
    const auto [w, h] = player_requested_size(static_cast<std::uint32_t>(std::max(width, 0)),
                                              static_cast<std::uint32_t>(std::max(height, 0)));
    PlayerFrame out;
    out.width = w;
    out.height = h;
    out.pixels.assign(std::size_t(w) * h, 0);
    return out;
}

namespace {

void keep_pixels(void*, std::uint8_t*) {}

// A single thread takes longer to turn a 1080p picture into RGBA than the
// decoder's threads take to decode it, so the picture is cut into slices —
// one per two cores: the decoder's frame threads keep the other half busy,
// and a picture cut into one slice per core waits for the slowest of them
// (on 15 cores, 15 slices came to 0.92× ffmpeg's time, 7 to 0.82×, 3 to 0.98×).
int scaler_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores / 2), 1, 8);
}

// What libswscale's vector code may write past a picture's last pixel.
constexpr std::size_t kScalerSpillPixels = 64;

SwsContext* make_scaler(const AVFrame& picture, std::uint32_t width, std::uint32_t height) {
    platform::SwsPtr sws(sws_alloc_context());
    const bool made = sws && av_opt_set_int(sws.get(), "srcw", picture.width, 0) >= 0 &&
                      av_opt_set_int(sws.get(), "srch", picture.height, 0) >= 0 &&
                      av_opt_set_int(sws.get(), "src_format", picture.format, 0) >= 0 &&
                      av_opt_set_int(sws.get(), "dstw", width, 0) >= 0 && av_opt_set_int(sws.get(), "dsth", height, 0) >= 0 &&
                      av_opt_set_int(sws.get(), "dst_format", AV_PIX_FMT_RGBA, 0) >= 0 &&
                      av_opt_set_int(sws.get(), "sws_flags", SWS_BILINEAR, 0) >= 0 &&
                      av_opt_set_int(sws.get(), "threads", scaler_threads(), 0) >= 0 && sws_init_context(sws.get(), nullptr, nullptr) >= 0;
    return made ? sws.release() : nullptr;
}

}  // namespace

bool PlayerRgbaScaler::prepare(const AVFrame& picture) {
    const int range = picture.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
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
    auto [w, h] = player_requested_size(static_cast<std::uint32_t>(picture.width),
                                        static_cast<std::uint32_t>(picture.height));
    SwsContext* sws = h > 0 ? make_scaler(picture, w, h) : nullptr;
    if (!sws) {
        // As the decoder would: once more at the picture's own size.
        w = static_cast<std::uint32_t>(picture.width);
        h = static_cast<std::uint32_t>(picture.height);
        sws = make_scaler(picture, w, h);
    }
    if (!sws) return false;
    // The stream's own matrix and range; an untagged stream gets swscale's
    // default, as FFmpeg's tools give it.
    const int* coefficients = sws_getCoefficients(picture.colorspace);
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
    // Not cleared: the scaler writes every pixel. Its vector code may write
    // a little past the last row, into spare capacity that keeps the
    // picture's own size (on a tiny picture glibc caught the overrun).
    const std::size_t count = std::size_t(out_width_) * out_height_;
    out.pixels.reserve(count + kScalerSpillPixels);
    out.pixels.resize(count);
    // The picture's own pixels as the scaler's target; the frame only borrows them.
    const platform::FramePtr target(av_frame_alloc());
    if (!target) return blank_player_frame(picture.width, picture.height);
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.pixels.data());
    target->format = AV_PIX_FMT_RGBA;
    target->width = static_cast<int>(out_width_);
    target->height = static_cast<int>(out_height_);
    target->data[0] = bytes;
    target->linesize[0] = static_cast<int>(out_width_ * 4);
    target->buf[0] = av_buffer_create(bytes, out.pixels.size() * 4, &keep_pixels, nullptr, 0);
    if (!target->buf[0] || sws_scale_frame(sws_.get(), target.get(), &picture) < 0)
        return blank_player_frame(picture.width, picture.height);
    return out;
}

}  // namespace reelvane
