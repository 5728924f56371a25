// The player's video decoder on FFmpeg: demuxing with the clip formats only,
// VA-API decoding where a device exists, libswscale straight to RGBA at the
// player's size.

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

#include <chrono>

#include "core/env.hpp"
#include "core/numeric.hpp"
#include "library/player_internal.hpp"
#include "library/player_media.hpp"
#include "platform/ffmpeg_demux.hpp"

namespace reelvane {

namespace fs = std::filesystem;
using platform::CodecContextPtr;
using platform::FormatContextPtr;
using platform::FramePtr;
using platform::PacketPtr;
using platform::SwsPtr;

namespace {

// Drops one reference, not the buffer itself, which lives until the last holder lets go.
// av_buffer_unref nulls the pointer it is given, here the by-value copy.
struct BufferUnref {
    void operator()(AVBufferRef* b) const { av_buffer_unref(&b); }
};
using BufferPtr = std::unique_ptr<AVBufferRef, BufferUnref>;

std::uint64_t elapsed_ns(std::chrono::steady_clock::time_point since) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - since).count());
}

// Picks VA-API surfaces when the decoder offers them, else what it decodes
// to in software.
AVPixelFormat pick_vaapi(AVCodecContext*, const AVPixelFormat* offered) {
    // A full pass for VA-API comes first, so it wins wherever it stands in the list, which ends at
    // AV_PIX_FMT_NONE.
    for (const AVPixelFormat* f = offered; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == AV_PIX_FMT_VAAPI) return *f;
    // Other hardware formats are passed over: the decoder was given a VA-API device and nothing
    // for them to work on.
    for (const AVPixelFormat* f = offered; *f != AV_PIX_FMT_NONE; ++f) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(*f);
        if (d && !(d->flags & AV_PIX_FMT_FLAG_HWACCEL)) return *f;
    }
    return AV_PIX_FMT_NONE;
}

// Walks the decoder's hardware configurations until FFmpeg returns null. The device-context method
// is required because the decoder is handed its device through hw_device_ctx.
bool decoder_has_vaapi(const AVCodec* codec) {
    for (int i = 0;; ++i) {
        const AVCodecHWConfig* config = avcodec_get_hw_config(codec, i);
        if (!config) return false;
        if (config->device_type == AV_HWDEVICE_TYPE_VAAPI && (config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX))
            return true;
    }
}

// read leaves the decoded picture in frame_ and reports its times; convert turns that same picture
// into RGBA. A caller that wants the picture has to convert it before the next read or it is gone.
class FfmpegVideoDecoder final : public PlayerVideoDecoder {
public:
    // Members are initialised in the order they are declared, so format_ already holds the demuxer
    // when time_base_ is read through it.
    FfmpegVideoDecoder(FormatContextPtr format, CodecContextPtr codec, int stream, BufferPtr device)
        : format_(std::move(format)),
          codec_(std::move(codec)),
          device_(std::move(device)),
          stream_(stream),
          time_base_(format_->streams[stream]->time_base),
          packet_(av_packet_alloc()),
          frame_(av_frame_alloc()),
          memory_frame_(av_frame_alloc()) {}

    // The constructor cannot report a failed allocation, so the opener asks here before it hands
    // the decoder out.
    bool usable() const { return packet_ && frame_ && memory_frame_; }

    void seek(double seconds) override {
        // Seconds become stream ticks: 2.5 s at a time base of 1/90000 is 225000.
        const double ticks = std::max(seconds, 0.0) * time_base_.den / time_base_.num;
        // Lands on a keyframe at or before the target, so the first samples after a seek can be
        // earlier than the time asked for.
        av_seek_frame(format_.get(), stream_, saturating_cast<std::int64_t>(ticks), AVSEEK_FLAG_BACKWARD);
        // Drops pictures and references from the old position and also takes the decoder out of
        // draining, which is why draining_ is cleared with it.
        avcodec_flush_buffers(codec_.get());
        draining_ = false;
    }

    // Takes at most one packet from the file before it returns again, so the caller gets control
    // back between packets instead of waiting for a whole picture.
    PlayerRead read(PlayerVideoSample& sample) override {
        av_frame_unref(frame_.get());
        while (true) {
            const int got = avcodec_receive_frame(codec_.get(), frame_.get());
            if (got == 0) {
                sample = sample_of(*frame_);
                return PlayerRead::sample;
            }
            // EAGAIN means the decoder wants more input, which no longer exists once it is
            // draining. Other codes, such as end of stream after draining, finish the playback
            // here.
            if (got != AVERROR(EAGAIN) || draining_) return PlayerRead::end;
            const int rc = av_read_frame(format_.get(), packet_.get());
            if (rc == AVERROR_EXIT) return PlayerRead::end;  // stop was set
            if (rc < 0) {
                // End of file or a damaged tail: what the decoder holds still plays.
                avcodec_send_packet(codec_.get(), nullptr);
                // Keeps the null packet from being sent twice; the loop then hands out the
                // remaining pictures one per call until the decoder reports its end.
                draining_ = true;
                continue;
            }
            const bool ours = packet_->stream_index == stream_;
            if (ours) avcodec_send_packet(codec_.get(), packet_.get());  // a damaged packet is skipped
            av_packet_unref(packet_.get());
            return PlayerRead::again;
        }
    }

    // Adds to both counters rather than setting them, so the caller can total them over many
    // pictures; fetch_ns grows just for VA-API surfaces.
    PlayerFrame convert(std::uint64_t& fetch_ns, std::uint64_t& convert_ns) override {
        const AVFrame* picture = frame_.get();
        if (frame_->format == AV_PIX_FMT_VAAPI) {
            const auto t0 = std::chrono::steady_clock::now();
            // With an empty target frame FFmpeg picks the format and allocates the memory for the
            // transfer itself.
            av_frame_unref(memory_frame_.get());
            const int rc = av_hwframe_transfer_data(memory_frame_.get(), frame_.get(), 0);
            fetch_ns += elapsed_ns(t0);
            if (rc < 0) return blank_player_frame(frame_->width, frame_->height);
            picture = memory_frame_.get();
        }
        const auto t0 = std::chrono::steady_clock::now();
        PlayerFrame out = scaler_.to_rgba(*picture);
        convert_ns += elapsed_ns(t0);
        return out;
    }

private:
    PlayerVideoSample sample_of(const AVFrame& f) {
        PlayerVideoSample s;
        // Without either time stamp the picture starts where the last one ended: after one at 2.0
        // s lasting 0.04 s it gets 2.04 s.
        const std::int64_t pts = f.best_effort_timestamp != AV_NOPTS_VALUE ? f.best_effort_timestamp : f.pts;
        s.time = pts != AV_NOPTS_VALUE ? static_cast<double>(pts) * av_q2d(time_base_) : last_end_;
        // A picture without a duration lasts 166666 × 100 ns.
        s.duration = f.pkt_duration > 0 ? static_cast<double>(f.pkt_duration) * av_q2d(time_base_) : 0.0166666;
        last_end_ = s.time + s.duration;
        return s;
    }

    FormatContextPtr format_;
    CodecContextPtr codec_;
    BufferPtr device_;  // held while the decoder may hand out its surfaces
    int stream_;
    AVRational time_base_;
    PacketPtr packet_;
    FramePtr frame_;
    FramePtr memory_frame_;
    PlayerRgbaScaler scaler_;
    bool draining_ = false;
    double last_end_ = 0;
};

// Cover art is a video stream as well, marked as an attached picture; without the test a lone
// still image could be taken for the clip.
int first_picture_stream(const AVFormatContext& format) {
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream* s = format.streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

// The caller owns the returned reference. A null device name leaves the choice of device to
// FFmpeg.
AVBufferRef* open_vaapi_device() {
    AVBufferRef* device = nullptr;
    if (av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) < 0) return nullptr;
    return device;
}

// With hw set, VA-API is a condition and its lack an error; the fallback to software is left to
// open_player_video.
Result<std::unique_ptr<PlayerVideoDecoder>> open_ffmpeg_video_decoder(const fs::path& path,
                                                                      const std::atomic<bool>& stop,
                                                                      const PlayerHwDeviceOpener& hw) {
    auto format = platform::open_media_input(path, player_input_options(stop));
    if (!format) return std::unexpected(format.error());
    const int stream = first_picture_stream(**format);
    if (stream < 0) return std::unexpected(std::string("kein Videostrom"));
    platform::keep_only_stream(**format, stream);
    const AVStream& st = *(*format)->streams[stream];

    BufferPtr device;
    std::function<Status(AVCodecContext&)> configure;
    if (hw) {
        const AVCodec* codec = avcodec_find_decoder(st.codecpar->codec_id);
        if (!codec || !decoder_has_vaapi(codec)) return std::unexpected(std::string("keine VA-API-Dekodierung"));
        device.reset(hw());
        if (!device) return std::unexpected(std::string("kein VA-API-Gerät"));
        // Capturing device by reference works because the decoder is opened in this scope, before
        // device is moved away below. The codec context gets a reference of its own.
        configure = [&device](AVCodecContext& ctx) -> Status {
            ctx.hw_device_ctx = av_buffer_ref(device.get());
            if (!ctx.hw_device_ctx) return std::unexpected(platform::av_error_text(AVERROR(ENOMEM)));
            ctx.get_format = pick_vaapi;
            return {};
        };
    }
    // Hardware decoding wants one thread; software decodes on all cores.
    auto codec = platform::open_stream_decoder(st, hw ? 1 : 0, configure);
    if (!codec) return std::unexpected(codec.error());
    auto decoder = std::make_unique<FfmpegVideoDecoder>(std::move(*format), std::move(*codec), stream, std::move(device));
    if (!decoder->usable()) return std::unexpected(platform::av_error_text(AVERROR(ENOMEM)));
    return decoder;
}

std::unique_ptr<PlayerVideoDecoder> open_player_video(const fs::path& path, PlayerShared& shared,
                                                      const PlayerHwDeviceOpener& hw) {
    if (!env_set("TW_PLAYER_SW") && hw) {
        if (auto decoder = open_ffmpeg_video_decoder(path, shared.stop, hw)) return std::move(*decoder);
        // Any failure of the hardware path falls back to software without a word.
    }
    // The null opener turns into an empty function, so the opener takes its software branch. If
    // that fails too, the caller gets null.
    auto decoder = open_ffmpeg_video_decoder(path, shared.stop, nullptr);
    return decoder ? std::move(*decoder) : nullptr;
}

}  // namespace reelvane
