// The libavcodec H.264 encoder behind every ladder row and the AMD path:
// start-up with the backend's options, pictures in, packets out, forced
// keyframes, the QP that follows the bit rate, the drain and the delayed
// release of the codec.

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/threads.hpp"
#include "video/encoder_internal.hpp"

namespace reelvane::video::detail {

using namespace std::chrono_literals;

// Applies the options in order and stops at the first one libavcodec rejects; those before it stay
// set on the context. The child search lets one list mix generic fields such as "g" with the
// encoder's private options such as "rc_mode".
Status set_options(AVCodecContext* ctx, const std::vector<AvOption>& options) {
    for (const auto& o : options)
        if (const int rc = av_opt_set(ctx, o.name.c_str(), o.value.c_str(), AV_OPT_SEARCH_CHILDREN); rc < 0)
            return std::unexpected(fmt::format("{}={}: {}", o.name, o.value, platform::av_error_text(rc)));
    return {};
}

// Covers the settings that are plain AVCodecContext options and so carry the same name for each
// encoder. nullopt means there is no common name for the setting, which differs from an empty
// list.
std::optional<std::vector<AvOption>> common_options(CodecSetting setting, std::uint64_t value) {
    const std::string v = std::to_string(value);
    switch (setting) {
        case CodecSetting::mean_bitrate: return std::vector<AvOption>{{"b", v}};
        case CodecSetting::min_qp: return std::vector<AvOption>{{"qmin", v}};
        case CodecSetting::max_qp: return std::vector<AvOption>{{"qmax", v}};
        case CodecSetting::max_bitrate: return std::vector<AvOption>{{"maxrate", v}};
        case CodecSetting::gop: return std::vector<AvOption>{{"g", v}};
        case CodecSetting::b_frames: return std::vector<AvOption>{{"bf", v}};
        default: return std::nullopt;
    }
}

std::vector<AvOption> same_qp_for_every_picture_type() {
    return {{"i_qfactor", "1"}, {"i_qoffset", "0"}, {"b_qfactor", "1"}, {"b_qoffset", "0"}};
}

// Turns a 0–100 quality, higher being better, into the 0–51 QP scale, where lower is better.
// Quality 70 gives 30 * 51 / 100 = 15, quality 0 gives 51, and quality 100 gives 0, which is
// raised to `lowest`. The inner min keeps the unsigned subtraction from wrapping above 100, and
// multiplying before dividing keeps the integer division from ending at 0.
std::uint64_t qp_scale_of_quality(std::uint64_t quality, std::uint64_t lowest) {
    return std::max((100 - std::min<std::uint64_t>(quality, 100)) * 51 / 100, lowest);
}

std::string ladder_stats_line(const LadderStats& s) {
    std::string others;
    for (std::size_t i = 0; i < s.other_events.size(); ++i) {
        if (i > 0) others += ", ";
        others += std::to_string(s.other_events[i]);
    }
    return fmt::format("Encoder-Meldungen: {}× will Bild, {}× hat Ausgabe, andere [{}], Bilder übergeben {}, Eingabe-Fehler {}",
                       s.need_input, s.have_output, others, s.submitted, s.last_input_error);
}

std::string amd_stats_line(std::uint64_t submitted, std::uint64_t packets, std::uint64_t open, std::string_view last_error) {
    return fmt::format("AMD VA-API: {} Bilder übergeben, {} Pakete, {} offen, letzter Fehler {}", submitted, packets, open,
                       last_error.empty() ? "–" : last_error);
}

namespace {

// The codec's last references, freed on "tw-enc-ende".
struct Released {
    // Held through a shared_ptr so that both the release thread and the fallback for a failed
    // thread start can reach the context.
    platform::CodecContextPtr ctx;
};

// Wraps one opened codec context. Submitting a frame also collects whatever packets are ready into
// pending_, and take_packets and drain hand those out before asking the codec for more, so packets
// leave in the order the codec produced them. There is no locking: the state relies on all calls
// coming from one thread.
class AvEncoder final : public VideoEncoder {
public:
    AvEncoder(OpenRequest req, platform::CodecContextPtr ctx, std::vector<std::string> texts)
        : req_(std::move(req)), ctx_(std::move(ctx)), texts_(std::move(texts)) {
        // The packet duration used when the codec reports none, in 100-ns units and rounded down:
        // 60 fps gives 166666. The max guards against dividing by zero.
        frame_duration_ = 10'000'000 / std::max<std::uint32_t>(req_.params.fps, 1);
        // The QP is taken from the setting texts that configure returned. Without one there,
        // adaptive_qp_ stays false and adapt_qp does nothing.
        if (const auto qp = accepted_qp(texts_)) {
            qp_.base_qp = qp_.current_qp = *qp;
            qp_.last_raise = qp_.last_lower = std::chrono::steady_clock::now();
            adaptive_qp_ = true;
        }
    }

    ~AvEncoder() override {
        // Skipped when the owner has already called drain, since the flush must be sent just once.
        if (!drained_) {
            std::vector<EncodedPacket> discard;
            (void)drain(discard, req_.kind == VideoEncoderKind::amd ? 500ms : 1000ms);
        }
        // The release thread ends 2 s from now; it is kept, not detached, and
        // joined once it has ended.
        auto held = std::make_shared<Released>(Released{std::move(ctx_)});
        // Starting a thread can throw std::system_error, and an exception leaving a destructor
        // would end the program.
        try {
            keep_until_ended(OwnedThread("tw-enc-ende", [held](std::stop_token st) mutable {
                (void)sleep_unless_stopped(st, 2s);  // a stop at the program's end releases at once
                held->ctx.reset();
            }));
        } catch (const std::system_error&) {
            held->ctx.reset();  // no thread to spare: released here
        }
    }

    VideoEncoderKind kind() const override { return req_.kind; }
    std::string name() const override { return std::string(req_.backend->codec); }
    std::string settings_text() const override { return fmt::format("{}", fmt::join(texts_, ", ")); }
    std::optional<std::uint64_t> current_qp() const override {
        // Zero stands for "no QP of ours", so the status line shows none.
        if (qp_.current_qp == 0) return std::nullopt;
        return qp_.current_qp;
    }

    std::string stats_line() const override {
        // The open count is submitted minus packets, clamped so the unsigned difference cannot
        // wrap: 120 submitted and 118 packets leave 2 open.
        if (req_.kind == VideoEncoderKind::amd)
            return amd_stats_line(stats_.submitted, packets_, stats_.submitted - std::min(stats_.submitted, packets_),
                                  stats_.last_input_error);
        return ladder_stats_line(stats_);
    }

    // Only notes the wish; the next submit_frame marks its picture. The request survives a frame
    // the encoder refuses and is cleared once one is accepted.
    bool force_keyframe() override {
        keyframe_requested_ = true;
        return true;
    }

    // Builds the input frame, sends it, then collects finished packets at once so that the codec's
    // output does not pile up and block later input. Each path on which the frame is not taken
    // clears in_use, because otherwise the picture would stay marked as busy.
    Result<bool> submit_frame(const ConvertedFrame& frame, std::int64_t ts) override {
        auto input = make_input(frame);
        if (!input) {
            frame.in_use->store(false);
            return fail_input(input.error());
        }
        AVFrame* f = input->get();
        // The codec's time base is 1/10,000,000 s, so the 100-ns stamp goes in unscaled and comes
        // back the same way in to_packet.
        f->pts = ts;
        if (keyframe_requested_) {
            f->pict_type = AV_PICTURE_TYPE_I;
            f->key_frame = 1;
        }
        const int rc = avcodec_send_frame(ctx_.get(), f);
        input->reset();  // a mapped surface not taken is free again now
        // The codec takes no input until output has been received. This frame is dropped, not
        // queued, and the caller sees false rather than an error.
        if (rc == AVERROR(EAGAIN)) {
            frame.in_use->store(false);
            return false;
        }
        if (rc < 0) {
            frame.in_use->store(false);
            return fail_input(platform::av_error_text(rc));
        }
        keyframe_requested_ = false;
        ++stats_.submitted;
        // A failure here concerns the output, so it is returned without the input prefix even
        // though the frame itself was taken and counted.
        if (auto pulled = pull(pending_); !pulled) return std::unexpected(pulled.error());
        return true;
    }

    Status take_packets(std::vector<EncodedPacket>& out) override {
        for (auto& p : pending_) out.push_back(std::move(p));
        pending_.clear();
        return pull(out);
    }

    // Asks next_qp for a new value and applies it to the running encoder. If the backend cannot
    // change its QP in the run, or the option is refused, this is logged once and steering stays
    // off for the life of this encoder.
    void adapt_qp(std::uint64_t measured, std::uint64_t target, const std::filesystem::path& log_path) override {
        if (!adaptive_qp_) return;
        const auto wanted = next_qp(qp_, measured, target, std::chrono::steady_clock::now());
        if (!wanted) return;
        const std::string prefix = req_.kind == VideoEncoderKind::amd ? "AMD VA-API: " : "";
        if (!req_.backend->runtime_qp) {
            recorder_log(log_path, fmt::format("{}QP-Regelung nicht möglich ({} ändert die Qualität nicht im Lauf) – Bitrate ohne Deckel",
                                               prefix, req_.backend->codec));
            adaptive_qp_ = false;
            return;
        }
        const std::string value = std::to_string(*wanted);
        // Set on the encoder's private data without a child search, so runtime_qp_option has to
        // name a private option of that encoder.
        if (const int rc = av_opt_set(ctx_->priv_data, std::string(req_.backend->runtime_qp_option).c_str(), value.c_str(), 0);
            rc < 0) {
            recorder_log(log_path, fmt::format("{}QP-Regelung nicht möglich ({}) – Bitrate ohne Deckel", prefix,
                                               platform::av_error_text(rc)));
            adaptive_qp_ = false;
            return;
        }
        // Updated only after the encoder accepted the value, so current_qp and the next decision
        // start from the QP last set.
        qp_.current_qp = *wanted;
    }

    // Hands out pending packets, sends the flush on the first call, then polls until the codec
    // reports its end or the time is up. Running out of time also returns success, with the
    // packets received so far; a later call goes on receiving without flushing again. After the
    // flush the encoder takes no more frames.
    Status drain(std::vector<EncodedPacket>& out, std::chrono::milliseconds limit) override {
        for (auto& p : pending_) out.push_back(std::move(p));
        pending_.clear();
        if (!drained_) {
            // Set before sending, so a failed flush is not repeated by the destructor.
            drained_ = true;
            const int rc = avcodec_send_frame(ctx_.get(), nullptr);
            // AVERROR_EOF means the codec was already flushed, and its remaining packets can still
            // be received.
            if (rc < 0 && rc != AVERROR_EOF) return std::unexpected(platform::av_error_text(rc));
        }
        const auto until = std::chrono::steady_clock::now() + limit;
        platform::PacketPtr pkt(av_packet_alloc());
        while (std::chrono::steady_clock::now() < until) {
            const int rc = avcodec_receive_packet(ctx_.get(), pkt.get());
            if (rc == AVERROR_EOF) return {};
            if (rc == AVERROR(EAGAIN)) {
                // The encoder is still working on earlier pictures; the pause keeps the loop from
                // spinning.
                std::this_thread::sleep_for(2ms);
                continue;
            }
            if (rc < 0) return std::unexpected(platform::av_error_text(rc));
            out.push_back(to_packet(*pkt));
            av_packet_unref(pkt.get());
        }
        return {};
    }

private:
    // VA-API backends get a frame made from the converted picture by vaapi_input_frame. The others
    // get a fresh system-memory NV12 frame, which the picture is copied into.
    Result<platform::FramePtr> make_input(const ConvertedFrame& frame) {
        if (req_.backend->vaapi_frames) return vaapi_input_frame(ctx_.get(), frame);
        platform::FramePtr f(av_frame_alloc());
        f->format = AV_PIX_FMT_NV12;
        f->width = static_cast<int>(req_.params.width);
        f->height = static_cast<int>(req_.params.height);
        if (const int rc = av_frame_get_buffer(f.get(), 0); rc < 0) return std::unexpected(platform::av_error_text(rc));
        // The frame's buffer is sized from the parameters while the copy below uses the picture's
        // own size, so a larger picture would write past the buffer.
        if (frame.picture->width() != req_.params.width || frame.picture->height() != req_.params.height)
            return std::unexpected(fmt::format("Bild {}×{} statt {}×{}", frame.picture->width(), frame.picture->height(),
                                               req_.params.width, req_.params.height));
        // Copied row by row, since the pitch on either side may exceed the visible width.
        auto copied = frame.picture->read([&](const Nv12Planes& p) {
            av_image_copy_plane(f->data[0], f->linesize[0], p.luma, static_cast<int>(p.luma_pitch),
                                static_cast<int>(p.width), static_cast<int>(p.height));
            // NV12 interleaves U and V at half resolution, so a chroma row has as many bytes as a
            // luma row but there are half as many rows: 1920×1080 gives 1920 bytes by 540 rows. An
            // odd width is rounded down to whole pairs.
            av_image_copy_plane(f->data[1], f->linesize[1], p.chroma, static_cast<int>(p.chroma_pitch),
                                static_cast<int>((p.width / 2) * 2), static_cast<int>(p.height / 2));
        });
        // The bytes are ours now: the picture can be drawn into again.
        frame.in_use->store(false);
        if (!copied) return std::unexpected(copied.error());
        return f;
    }

    // Keeps the bare cause for the statistics line and returns it with the prefix callers expect.
    Result<bool> fail_input(std::string cause) {
        stats_.last_input_error = cause;
        return std::unexpected(fmt::format("Encoder-Eingabe: {}", cause));
    }

    // Copies the bytes out, so the caller can unref the AVPacket straight away. It also does the
    // packet counting, so each received packet must pass through here once.
    EncodedPacket to_packet(const AVPacket& pkt) {
        ++packets_;
        ++stats_.have_output;
        EncodedPacket p;
        p.data.assign(pkt.data, pkt.data + pkt.size);
        p.ts = pkt.pts == AV_NOPTS_VALUE ? 0 : pkt.pts;
        p.duration = pkt.duration > 0 ? pkt.duration : frame_duration_;
        p.keyframe = (pkt.flags & AV_PKT_FLAG_KEY) != 0;
        return p;
    }

    // Receives until the codec has nothing ready, without waiting as drain does. Both EAGAIN and
    // the end of the stream are normal ends; need_input counts the former.
    Status pull(std::vector<EncodedPacket>& out) {
        platform::PacketPtr pkt(av_packet_alloc());
        for (;;) {
            const int rc = avcodec_receive_packet(ctx_.get(), pkt.get());
            if (rc == AVERROR(EAGAIN)) {
                ++stats_.need_input;
                return {};
            }
            if (rc == AVERROR_EOF) return {};
            if (rc < 0) {
                // Keeps at most eight distinct error codes, so a repeating error cannot lengthen
                // the statistics line.
                if (stats_.other_events.size() < 8 &&
                    std::find(stats_.other_events.begin(), stats_.other_events.end(), rc) == stats_.other_events.end())
                    stats_.other_events.push_back(rc);
                return std::unexpected(platform::av_error_text(rc));
            }
            out.push_back(to_packet(*pkt));
            av_packet_unref(pkt.get());
        }
    }

    OpenRequest req_;
    platform::CodecContextPtr ctx_;
    std::vector<std::string> texts_;
    std::int64_t frame_duration_ = 0;
    // Packets collected while submitting, waiting for take_packets or drain.
    std::vector<EncodedPacket> pending_;
    LadderStats stats_;
    std::uint64_t packets_ = 0;
    QpControl qp_;
    bool adaptive_qp_ = false;
    bool keyframe_requested_ = false;
    bool drained_ = false;
};

}  // namespace

// Fills the context, prepares VA-API where needed, applies the options and opens the codec. The
// order matters: the encoder reads its settings in avcodec_open2, so they must be in place before
// it. On failure the context is freed by its owner and the error names the stage.
Result<std::unique_ptr<VideoEncoder>> open_avcodec_encoder(OpenRequest req) {
    const Backend& b = *req.backend;
    const std::string name(b.codec);
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (codec == nullptr) return std::unexpected(stage_error("Aktivieren", "libavcodec kennt " + name + " nicht"));
    platform::CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return std::unexpected(stage_error("Aktivieren", platform::av_error_text(AVERROR(ENOMEM))));

    const auto& p = req.params;
    ctx->width = static_cast<int>(p.width);
    ctx->height = static_cast<int>(p.height);
    ctx->time_base = AVRational{1, 10'000'000};  // time stamps are 100-ns units throughout
    ctx->framerate = AVRational{static_cast<int>(p.fps), 1};
    ctx->sample_aspect_ratio = AVRational{1, 1};
    ctx->pix_fmt = b.vaapi_frames ? AV_PIX_FMT_VAAPI : AV_PIX_FMT_NV12;
    ctx->profile = FF_PROFILE_H264_HIGH;
    ctx->color_primaries = AVCOL_PRI_BT709;
    ctx->color_trc = AVCOL_TRC_BT709;
    ctx->colorspace = AVCOL_SPC_BT709;
    ctx->color_range = AVCOL_RANGE_MPEG;
    ctx->field_order = AV_FIELD_PROGRESSIVE;
    ctx->thread_count = 0;  // libavcodec's default is one thread; the software encoder needs them all
    ctx->bit_rate = static_cast<std::int64_t>(expected_bitrate_bps(p.bitrate_mbps, req.profile.own_quality));
    // SPS and PPS stay in the stream before every keyframe: a clip cut from
    // the ring must decode on its own.
    ctx->flags &= ~AV_CODEC_FLAG_GLOBAL_HEADER;

    if (b.vaapi_frames) {
        if (auto ready = vaapi_prepare(ctx.get(), *req.gpu, p.width, p.height); !ready)
            return std::unexpected(stage_error("VA-API-Gerät", ready.error()));
    }
    // The backend's fixed options go in before configure runs, so configure can override them.
    if (auto fixed = set_options(ctx.get(), b.fixed_options(req.profile)); !fixed)
        return std::unexpected(stage_error("Einstellungen", fixed.error()));
    // The only place configure is called. The AMD path's callback captures its caller's locals by
    // reference, so it must not be called later from the request the encoder keeps.
    auto texts = req.configure(ctx.get());
    if (!texts) return std::unexpected(texts.error());
    if (const int rc = avcodec_open2(ctx.get(), codec, nullptr); rc < 0)
        return std::unexpected(stage_error("Start", platform::av_error_text(rc)));
    return std::unique_ptr<VideoEncoder>(new AvEncoder(std::move(req), std::move(ctx), std::move(*texts)));
}

}  // namespace reelvane::video::detail
