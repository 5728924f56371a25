// The AMD section of the diagnosis: the AMD device's VA-API encoders in the
// six settings of the AMD encoder's own diagnosis, each fed 120 converted
// test frames, each ending with its result line.

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/log.hpp"
#include "platform/vaapi.hpp"
#include "video/diag.hpp"
#include "video/diag_internal.hpp"

namespace reelvane::video {
namespace detail {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The exact value is 166666.67. Cutting the fraction off puts frame 60 at 9999960 instead of
// 10000000, four microseconds early, which does not matter for a test this short.
constexpr std::int64_t kVariantTicks = 166666;  // 100-ns units per frame at 60 fps
constexpr std::size_t kHeadBytes = 8;
// Counts only the polls that find nothing. With 2 ms of sleep after each, an encoder that stays
// silent is given up after about 40 ms.
constexpr int kDrainTries = 20;

// What can differ between the H.264 settings; everything else in h264_properties is fixed.
struct H264Choice {
    std::string b_frames = "0";
    bool low_latency = false;
};

std::vector<VariantProperty> h264_properties(const H264Choice& c) {
    return {
        // VA-API has no usage presets.
        {"Usage", {}, false},
        {"Profile", {{"profile", "high"}}, true},
        {"FrameSize", {}, true},
        {"FrameRate", {}, true},
        {"QualityPreset", {{"compression_level", "1"}}, true},
        {"RateControlMethod", {{"rc_mode", "CQP"}}, true},
        {"QPI", {{"i_qfactor", "1"}, {"i_qoffset", "-2"}}, true},
        {"QPP", {{"qp", "16"}}, true},
        {"QPB", {{"b_qfactor", "1"}, {"b_qoffset", "2"}}, true},
        {"IDRPeriod", {{"g", "240"}, {"idr_interval", "0"}}, true},
        {"HeaderInsertionSpacing", {}, true},
        {"BPicturesPattern", {{"bf", c.b_frames}}, true},
        {"LowLatencyInternal", {{"async_depth", c.low_latency ? "1" : "2"}}, true},
    };
}

// The shorter list for HEVC and AV1, with one quantiser and no B-frame settings. The prefix only
// shapes the logged names, as in "Hevc" + "QP" = "HevcQP"; the codec options have no prefix.
std::vector<VariantProperty> other_properties(const std::string& prefix, const std::string& profile) {
    return {
        {prefix + "Usage", {}, false},
        {prefix + "Profile", {{"profile", profile}}, true},
        {prefix + "FrameSize", {}, true},
        {prefix + "FrameRate", {}, true},
        {prefix + "QualityPreset", {{"compression_level", "1"}}, true},
        {prefix + "RateControlMethod", {{"rc_mode", "CQP"}}, true},
        {prefix + "QP", {{"qp", "16"}}, true},
        {prefix + "GOPSize", {{"g", "240"}}, true},
    };
}

struct BufferUnref {
    void operator()(AVBufferRef* b) const { av_buffer_unref(&b); }
};

// The converted picture as the encoder's input: a VA-API surface (uploaded)
// or an NV12 frame in memory.
Result<platform::FramePtr> input_frame(AVCodecContext* ctx, const EncoderVariant& v, const ConvertedFrame& frame) {
    if (v.vaapi_frames) return vaapi_input_frame(ctx, frame);
    platform::FramePtr f(av_frame_alloc());
    f->format = AV_PIX_FMT_NV12;
    f->width = ctx->width;
    f->height = ctx->height;
    // The 0 lets libavutil choose the alignment, so linesize can be larger than the width and the
    // planes are copied row by row. On failure the converted picture is given back first, or the
    // pool would lose it.
    if (const int rc = av_frame_get_buffer(f.get(), 0); rc < 0) {
        frame.in_use->store(false);
        return std::unexpected(platform::av_error_text(rc));
    }
    auto copied = frame.picture->read([&](const Nv12Planes& p) {
        av_image_copy_plane(f->data[0], f->linesize[0], p.luma, static_cast<int>(p.luma_pitch), static_cast<int>(p.width),
                            static_cast<int>(p.height));
        // A chroma row holds width / 2 pairs of two bytes: 1920 pixels give 960 pairs, so 1920
        // bytes, over 540 rows for a height of 1080. An odd width would be rounded down to whole
        // pairs.
        av_image_copy_plane(f->data[1], f->linesize[1], p.chroma, static_cast<int>(p.chroma_pitch),
                            static_cast<int>(p.width / 2 * 2), static_cast<int>(p.height / 2));
    });
    // The frame now has its own copy, so the pool picture is free again whether or not the read
    // succeeded.
    frame.in_use->store(false);
    if (!copied) return std::unexpected(copied.error());
    return f;
}

// One test of one setting. The codec context, the packet and the counters belong to a single run,
// so each setting needs a fresh object. The variant and the log path are held by reference and
// must outlive it.
class VariantRun {
public:
    VariantRun(const EncoderVariant& v, const std::filesystem::path& log) : v_(v), log_(log) {}

    // Ends with exactly one closing line: FEHLER with the step that failed, or ERGEBNIS with the
    // counters. After an error the counters collected so far are not logged.
    void run(const GpuDevice& gpu, GpuConverter& converter, const CapturedFrame& picture) {
        recorder_log(log_, fmt::format("· Test {} ({})", v_.label, v_.component));
        if (auto ok = steps(gpu, converter, picture); !ok) {
            recorder_log(log_, fmt::format("  FEHLER {}: {}", v_.label, ok.error()));
            return;
        }
        recorder_log(log_, fmt::format("  ERGEBNIS {}: {}", v_.label, variant_summary_text(sum_)));
    }

private:
    // The order is fixed by libavcodec: size, pixel format, hardware frames and options must all
    // be on the context before avcodec_open2, and frames can be sent only after it.
    Status steps(const GpuDevice& gpu, GpuConverter& converter, const CapturedFrame& picture) {
        const AVCodec* codec = avcodec_find_encoder_by_name(v_.component.c_str());
        if (codec == nullptr) return std::unexpected(fmt::format("Encoder: libavcodec kennt {} nicht", v_.component));
        ctx_.reset(avcodec_alloc_context3(codec));
        if (!ctx_) return std::unexpected("Kontext: " + platform::av_error_text(AVERROR(ENOMEM)));
        ctx_->width = static_cast<int>(kVariantWidth);
        ctx_->height = static_cast<int>(kVariantHeight);
        // A tick is 100 ns, the same unit as kVariantTicks, so the timestamps need no conversion.
        ctx_->time_base = AVRational{1, 10'000'000};
        ctx_->framerate = AVRational{60, 1};
        ctx_->pix_fmt = v_.vaapi_frames ? AV_PIX_FMT_VAAPI : AV_PIX_FMT_NV12;
        // Without this flag the encoder puts its stream headers into the packets instead of into
        // extradata, where the first bytes logged for the first packet can show them.
        ctx_->flags &= ~AV_CODEC_FLAG_GLOBAL_HEADER;
        // Has to come before the open call, because a VA-API encoder needs its hardware frames by
        // then.
        if (v_.vaapi_frames) {
            if (auto ready = vaapi_prepare(ctx_.get(), gpu, kVariantWidth, kVariantHeight); !ready)
                return std::unexpected("VA-API-Gerät: " + ready.error());
        }
        std::vector<std::string> results;
        // An option that is refused only puts its error text into the line; the test goes on with
        // the remaining ones. Unsupported properties are named without being tried.
        for (const auto& p : v_.properties) {
            std::string result = "OK";
            if (!p.supported) result = "nicht unterstützt";
            else if (auto set = set_options(ctx_.get(), p.options); !set) result = set.error();
            results.push_back(fmt::format("{}={}", p.name, result));
        }
        recorder_log(log_, fmt::format("  Eigenschaften: {}", fmt::join(results, ", ")));
        const auto init_start = Clock::now();
        const int rc = avcodec_open2(ctx_.get(), codec, nullptr);
        const auto init_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - init_start).count();
        // Logged before the result is checked, so a failed open shows its duration as well.
        recorder_log(log_, fmt::format("  Init NV12 {}×{}: {} in {} ms", kVariantWidth, kVariantHeight,
                                       rc < 0 ? platform::av_error_text(rc) : std::string("OK"), init_ms));
        if (rc < 0) return std::unexpected("Init: " + platform::av_error_text(rc));

        pkt_.reset(av_packet_alloc());
        const auto start = Clock::now();
        for (std::uint32_t i = 0; i < kVariantFrames; ++i) {
            ++sum_.tried;
            // The same source picture is converted anew for each frame, so the measured rate
            // covers conversion and encoding together.
            auto converted = converter_convert(converter, picture, nullptr, log_);
            if (!converted) return std::unexpected("Umrechnung " + converted.error());
            if (!*converted) return std::unexpected(std::string("Umrechnung kein freier Platz"));
            auto input = input_frame(ctx_.get(), v_, **converted);
            if (!input) return std::unexpected("VA-API-Oberfläche " + input.error());
            (*input)->pts = static_cast<std::int64_t>(i) * kVariantTicks;
            for (;;) {
                // On EAGAIN the encoder has not taken the frame, so the same one is sent again
                // once output was collected. Skipping the drain could keep it full for good.
                const int sent = avcodec_send_frame(ctx_.get(), input->get());
                if (sent == AVERROR(EAGAIN)) {
                    // The encoder is full: take its output, then try again.
                    if (auto drained = drain_output(); !drained) return drained;
                    std::this_thread::sleep_for(1ms);
                    continue;
                }
                if (sent < 0) return std::unexpected("Eingabe " + platform::av_error_text(sent));
                break;
            }
            // Raised before the drain, so that first_after includes the frame just sent: if the
            // first packet appears after the third frame, it reads 3.
            ++sum_.accepted;
            if (auto drained = drain_output(); !drained) return drained;
        }
        // Stays in the summary if the tries below run out before the encoder reports its end.
        sum_.drain = "offen";
        // A null frame tells the encoder that no more input follows and makes it give out what it
        // holds back. EOF here means that it was already told.
        if (const int flush = avcodec_send_frame(ctx_.get(), nullptr); flush < 0 && flush != AVERROR_EOF)
            return std::unexpected("Eingabe " + platform::av_error_text(flush));
        for (int tries = 0; tries < kDrainTries; ++tries) {
            const int got = receive();
            if (got == AVERROR_EOF) {
                sum_.drain = "EOF";
                break;
            }
            if (got == AVERROR(EAGAIN)) {
                std::this_thread::sleep_for(2ms);
                continue;
            }
            if (got < 0) {
                // A failure while draining is noted in the summary but does not fail the test, so
                // the counters are still logged.
                sum_.drain = platform::av_error_text(got);
                break;
            }
            // Cancels the loop's increment, so any number of packets can arrive without using up
            // the tries.
            --tries;  // a packet is progress, not a try
        }
        // Covers conversion, encoding, draining and the sleeps in between, but not the opening of
        // the encoder, which is timed on its own.
        sum_.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return {};
    }

    // One packet into the summary; the codec's result otherwise.
    int receive() {
        const int rc = avcodec_receive_packet(ctx_.get(), pkt_.get());
        if (rc < 0) return rc;
        ++sum_.packets;
        sum_.bytes += static_cast<std::uint64_t>(pkt_->size);
        if ((pkt_->flags & AV_PKT_FLAG_KEY) != 0) ++sum_.keyframes;
        if (!sum_.has_first) {
            sum_.has_first = true;
            sum_.first_after = sum_.accepted;
            sum_.first_bytes = static_cast<std::uint64_t>(pkt_->size);
            // A packet shorter than eight bytes is copied only as far as it goes.
            sum_.first_head.assign(pkt_->data, pkt_->data + std::min<std::size_t>(kHeadBytes, pkt_->size));
        }
        // Lets go of the data so that the same packet object can take the next output.
        av_packet_unref(pkt_.get());
        return 0;
    }

    // Takes packets until the encoder has none ready. EAGAIN and EOF are both a normal end here;
    // any other code stops the test.
    Status drain_output() {
        for (;;) {
            const int rc = receive();
            if (rc == 0) continue;
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
            return std::unexpected("Ausgabe " + platform::av_error_text(rc));
        }
    }

    const EncoderVariant& v_;
    const std::filesystem::path& log_;
    platform::CodecContextPtr ctx_;
    platform::PacketPtr pkt_;
    VariantSummary sum_;
};

}  // namespace

// Each row has the log label, the encoder's name, whether it takes VA-API surfaces, and its
// properties. In the H.264 rows {"2"} changes only the B-frames and leaves low latency off.
std::vector<EncoderVariant> amd_variants() {
    return {
        {"H.264 · Transcoding · CQP", "h264_vaapi", true, h264_properties({})},
        {"H.264 · Transcoding · 2 B-Frames", "h264_vaapi", true, h264_properties({"2"})},
        {"H.264 · Low-Latency", "h264_vaapi", true, h264_properties({"0", true})},
        {"H.264 · High-Quality", "h264_vaapi", true, h264_properties({})},
        {"HEVC · Transcoding", "hevc_vaapi", true, other_properties("Hevc", "main")},
        {"AV1 · Transcoding", "av1_vaapi", true, other_properties("Av1", "main")},
    };
}

// Bitrate is taken over the video's length, not the time spent: 120 frames are 2 s, so 5000000
// bytes give 20.0 Mbit/s and, with 1048576 bytes to the MB, 4.8 MB. Frames per second use the
// measured time, so 120 frames in 0.5 s give 240.0. Both fall back to 0 when nothing was accepted
// or no time was measured.
std::string variant_summary_text(const VariantSummary& s) {
    const double mb = static_cast<double>(s.bytes) / 1048576.0;
    const double video_seconds = s.accepted / 60.0;
    const double mbps = video_seconds > 0 ? static_cast<double>(s.bytes) * 8 / video_seconds / 1e6 : 0;
    const double rate = s.seconds > 0 ? s.accepted / s.seconds : 0;
    std::string first = "kein Paket";
    if (s.has_first) {
        std::vector<std::string> hex;
        for (const auto b : s.first_head) hex.push_back(fmt::format("{:02X}", b));
        first = fmt::format("erstes Paket nach {} Eingaben, {} Bytes, Anfang {}", s.first_after, s.first_bytes,
                            fmt::join(hex, " "));
    }
    return fmt::format("{}/{} eingegeben, {} Pakete, {:.1f} MB ({:.1f} Mbit/s bei 60 FPS), Keyframes {}, {:.1f} Bilder/s, "
                       "Drain {} · {}",
                       s.accepted, s.tried, s.packets, mb, mbps, s.keyframes, rate, s.drain, first);
}

void run_encoder_variant(const EncoderVariant& variant, const GpuDevice& gpu, GpuConverter& converter,
                         const CapturedFrame& picture, const std::filesystem::path& log_path) {
    VariantRun(variant, log_path).run(gpu, converter, picture);
}

}  // namespace detail

void amf_diagnosis(const std::filesystem::path& log_path) {
    recorder_log(log_path, "--- AMD VA-API (direkter AMD-Encoder) ---");
    // The AMD path's "runtime": VA-API on an AMD-type device.
    const auto adapters = enumerate_adapters();
    std::string amd_node;
    if (adapters)
        for (const auto& a : *adapters)
            if (a.vendor == GpuVendor::amd && !a.render_node.empty()) {
                amd_node = a.render_node;
                break;
            }
    if (amd_node.empty()) {
        recorder_log(log_path, adapters ? "AMD VA-API: kein AMD-Gerät gefunden" : "AMD VA-API: " + adapters.error());
        return;
    }
    // Opened to log the driver's name and version, and to end the section early when VA-API does
    // not work on this node.
    auto display = platform::VaDisplay::open(amd_node);
    if (!display) {
        recorder_log(log_path, "AMD VA-API: " + display.error());
        return;
    }
    recorder_log(log_path, fmt::format("AMD VA-API geladen: {} · Version {}", (*display)->vendor(), (*display)->version()));

    const auto primary = find_monitor("");
    auto gpu = detect_gpu(primary ? primary->handle : 0, log_path);
    if (!gpu) {
        recorder_log(log_path, "GPU-Gerät: " + gpu.error());
        return;
    }
    // The encoders run on the AMD device, fed by the capture device's converter.
    GpuDevice device = *gpu;
    device.render_node = amd_node;
    // One converter serves all the settings in turn, which works only if each test gives its
    // pictures back to the pool.
    auto converter = converter_new(*gpu, detail::kVariantWidth, detail::kVariantHeight, 60, false, log_path);
    if (!converter) {
        recorder_log(log_path, "Umrechnung: " + converter.error());
        return;
    }
    // The test texture: a mid-grey 1920×1080 picture.
    std::vector<std::uint8_t> pixels(std::size_t{detail::kVariantWidth} * detail::kVariantHeight * 4, 128);
    const CapturedFrame picture{pixels.data(), detail::kVariantWidth, detail::kVariantHeight, detail::kVariantWidth * 4, 1,
                                nullptr};
    // A failed setting is logged inside its own run and does not keep the next from being tried.
    for (const auto& v : detail::amd_variants()) detail::run_encoder_variant(v, device, **converter, picture, log_path);
}

}  // namespace reelvane::video
