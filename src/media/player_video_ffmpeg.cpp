// The player's video decoder on FFmpeg: demuxing with the clip formats only,
// VA-API decoding where a device exists; the pictures go to the window as
// YUV planes, or through libswscale to RGBA at the player's size when their
// layout is one the window's shader does not take or the window's GL runs on
// the CPU.

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

#include <chrono>

#include "base/env.hpp"
#include "media/player_internal.hpp"
#include "media/player_media.hpp"
#include "platform/ffmpeg_demux.hpp"

namespace reelvane {

namespace fs = std::filesystem;
using platform::BufferRefPtr;
using platform::FramePtr;

namespace {

std::uint64_t elapsed_ns(std::chrono::steady_clock::time_point since) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - since).count());
}

// Picks VA-API surfaces when the decoder offers them, else what it decodes
// to in software.
AVPixelFormat pick_vaapi(AVCodecContext*, const AVPixelFormat* offered) {
    for (const AVPixelFormat* f = offered; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == AV_PIX_FMT_VAAPI) return *f;
    for (const AVPixelFormat* f = offered; *f != AV_PIX_FMT_NONE; ++f) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(*f);
        if (d && !(d->flags & AV_PIX_FMT_FLAG_HWACCEL)) return *f;
    }
    return AV_PIX_FMT_NONE;
}

bool decoder_has_vaapi(const AVCodec* codec) {
    for (int i = 0;; ++i) {
        const AVCodecHWConfig* config = avcodec_get_hw_config(codec, i);
        if (!config) return false;
        if (config->device_type == AV_HWDEVICE_TYPE_VAAPI && (config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX))
            return true;
    }
}

class FfmpegVideoDecoder final : public PlayerVideoDecoder {
public:
    FfmpegVideoDecoder(PlayerStreamReader reader, BufferRefPtr device, const std::atomic<bool>* rgba_pictures)
        : reader_(std::move(reader)),
          device_(std::move(device)),
          memory_frame_(av_frame_alloc()),
          rgba_pictures_(rgba_pictures) {}

    bool usable() const { return memory_frame_ != nullptr; }

    void seek(double seconds) override { reader_.seek(seconds); }

    PlayerRead read(PlayerVideoSample& sample) override {
        switch (reader_.next()) {
            case PlayerStreamReader::Got::frame: break;
            case PlayerStreamReader::Got::again: return PlayerRead::again;
            default: return PlayerRead::end;
        }
        const AVFrame& f = reader_.frame();
        sample.time = reader_.seconds_of(f, last_end_);
        // A picture without a duration lasts 166666 × 100 ns.
        sample.duration = f.pkt_duration > 0 ? reader_.seconds_of_duration(f.pkt_duration) : 0.0166666;
        last_end_ = sample.time + sample.duration;
        return PlayerRead::sample;
    }

    PlayerFrame convert(std::uint64_t& fetch_ns, std::uint64_t& convert_ns) override {
        const AVFrame* picture = &reader_.frame();
        if (picture->format == AV_PIX_FMT_VAAPI) {
            const auto t0 = std::chrono::steady_clock::now();
            av_frame_unref(memory_frame_.get());
            const int rc = av_hwframe_transfer_data(memory_frame_.get(), picture, 0);
            fetch_ns += elapsed_ns(t0);
            if (rc < 0) return blank_player_frame(picture->width, picture->height);
            picture = memory_frame_.get();
        }
        const auto t0 = std::chrono::steady_clock::now();
        PlayerFrame out = rgba_pictures_ && rgba_pictures_->load() ? scaler_.to_rgba(*picture)
                                                                   : player_picture(*picture, scaler_);
        convert_ns += elapsed_ns(t0);
        return out;
    }

private:
    PlayerStreamReader reader_;
    BufferRefPtr device_;  // held while the decoder may hand out its surfaces
    FramePtr memory_frame_;
    PlayerRgbaScaler scaler_;
    const std::atomic<bool>* rgba_pictures_;
    double last_end_ = 0;
};

}  // namespace

AVBufferRef* open_vaapi_device() {
    AVBufferRef* device = nullptr;
    if (av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) < 0) return nullptr;
    return device;
}

Result<std::unique_ptr<PlayerVideoDecoder>> open_ffmpeg_video_decoder(const fs::path& path,
                                                                      const std::atomic<bool>& stop,
                                                                      const PlayerHwDeviceOpener& hw,
                                                                      const std::atomic<bool>* rgba_pictures) {
    BufferRefPtr device;
    std::function<Status(AVCodecContext&)> configure;
    if (hw) {
        configure = [&device, &hw](AVCodecContext& ctx) -> Status {
            if (!ctx.codec || !decoder_has_vaapi(ctx.codec)) return std::unexpected(std::string("keine VA-API-Dekodierung"));
            device.reset(hw());
            if (!device) return std::unexpected(std::string("kein VA-API-Gerät"));
            ctx.hw_device_ctx = av_buffer_ref(device.get());
            if (!ctx.hw_device_ctx) return std::unexpected(platform::av_error_text(AVERROR(ENOMEM)));
            ctx.get_format = pick_vaapi;
            return {};
        };
    }
    // Hardware decoding wants one thread; software decodes on all cores.
    auto reader = open_player_stream(path, stop, AVMEDIA_TYPE_VIDEO, hw ? 1 : 0, configure);
    if (!reader) return std::unexpected(reader.error());
    auto decoder = std::make_unique<FfmpegVideoDecoder>(std::move(*reader), std::move(device), rgba_pictures);
    if (!decoder->usable()) return std::unexpected(platform::av_error_text(AVERROR(ENOMEM)));
    return decoder;
}

std::unique_ptr<PlayerVideoDecoder> open_player_video(const fs::path& path, PlayerShared& shared,
                                                      const PlayerHwDeviceOpener& hw) {
    if (!env_set("TW_PLAYER_SW") && hw) {
        if (auto decoder = open_ffmpeg_video_decoder(path, shared.stop, hw, &shared.rgba_pictures))
            return std::move(*decoder);
        // Any failure of the hardware path falls back to software without a word.
    }
    auto decoder = open_ffmpeg_video_decoder(path, shared.stop, nullptr, &shared.rgba_pictures);
    return decoder ? std::move(*decoder) : nullptr;
}

}  // namespace reelvane
