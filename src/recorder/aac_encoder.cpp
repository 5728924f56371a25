/*
 * Turns blocks of interleaved stereo float audio into AAC packets for one track or three.
 * aac_thread receives blocks, fills holes in their positions with silence, collects about 100 ms
 * per track and passes it to that track's encoder. aac_encode cuts this into codec frames, keeps
 * the remainder for its next call, and drain_packets collects the results, which the thread pushes
 * into the ring. Timestamps come from the count of encoded samples rather than from a clock, so
 * missing sound has to be replaced or later sound would move forward.
 */
#include "recorder/aac_encoder.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/threads.hpp"
#include "platform/ffmpeg.hpp"

namespace reelvane {

using namespace std::chrono_literals;

class AacEncoder {
public:
    platform::CodecContextPtr codec;
    platform::FramePtr frame;
    platform::PacketPtr packet;
    std::vector<float> pending;  // interleaved, fewer than one codec frame after each call
    // Stereo frames accepted by aac_encode, counted before encoding, so those still waiting in
    // pending are included.
    std::uint64_t frames_sent = 0;
    std::int64_t next_pts = 0;  // in samples
    std::uint32_t sample_rate = 48000;
};

// Defined here because delete needs the complete AacEncoder type.
void AacEncoderDelete::operator()(AacEncoder* encoder) const { delete encoder; }

std::int16_t aac_sample_to_s16(float x) {
    if (!std::isfinite(x)) return 0;
    const float scaled = std::clamp(x, -1.0f, 1.0f) * 32767.0f;
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

Result<AacEncoderPtr> aac_encoder_create(std::uint32_t sample_rate, const std::filesystem::path& log_path) {
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec) return std::unexpected(std::string("Kein AAC-Encoder in FFmpeg gefunden (libavcodec ohne „aac“)"));
    AacEncoderPtr e(new AacEncoder());
    e->sample_rate = sample_rate;
    e->codec.reset(avcodec_alloc_context3(codec));
    if (!e->codec) return std::unexpected(std::string("AAC aktivieren: kein Speicher"));
    AVCodecContext* c = e->codec.get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = static_cast<int>(sample_rate);
    c->bit_rate = 160000;
    // One tick is one sample, so pts values are plain sample counts.
    c->time_base = AVRational{1, static_cast<int>(sample_rate)};
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (int rc = av_channel_layout_copy(&c->ch_layout, &stereo); rc < 0)
        return std::unexpected(stage_error("AAC-Typ", platform::av_error_text(rc)));
    if (int rc = avcodec_open2(c, codec, nullptr); rc < 0)
        return std::unexpected(stage_error("AAC-Typ", platform::av_error_text(rc)));
    e->frame.reset(av_frame_alloc());
    e->packet.reset(av_packet_alloc());
    if (!e->frame || !e->packet) return std::unexpected(std::string("AAC aktivieren: kein Speicher"));
    // frame_size is known only once avcodec_open2 has succeeded. Sample count, format and layout
    // must all be set before av_frame_get_buffer, which sizes the planes from them.
    e->frame->nb_samples = c->frame_size;
    e->frame->format = c->sample_fmt;
    e->frame->sample_rate = c->sample_rate;
    if (int rc = av_channel_layout_copy(&e->frame->ch_layout, &c->ch_layout); rc < 0)
        return std::unexpected(stage_error("AAC-Typ", platform::av_error_text(rc)));
    if (int rc = av_frame_get_buffer(e->frame.get(), 0); rc < 0)
        return std::unexpected(stage_error("AAC-Typ", platform::av_error_text(rc)));
    recorder_log(log_path, fmt::format("AAC-Encoder bereit: {} Hz, Stereo, 160 kbit/s", sample_rate));
    return e;
}

std::uint64_t aac_frames_sent(const AacEncoder& encoder) { return encoder.frames_sent; }

namespace {

// Takes every finished packet out of the codec.
Status drain_packets(AacEncoder& e, std::vector<EncodedPacket>& out) {
    for (;;) {
        const int rc = avcodec_receive_packet(e.codec.get(), e.packet.get());
        // EAGAIN means that the codec wants more input first, which is the normal end of a drain.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
        if (rc < 0) return std::unexpected(platform::av_error_text(rc));
        const AVPacket* p = e.packet.get();
        const std::int64_t length = p->duration > 0 ? p->duration : 1024;
        // A packet's pts is the time of the sound it decodes to. The
        // encoder's first packet lies wholly before 0: it holds nothing but
        // the encoder's priming delay, and a track that kept it would play
        // every sound that much later than its picture. Without it the track
        // starts at 0 and runs on packet by packet, as every packet carries
        // 1024 frames.
        if (p->size > 0 && p->pts + length > 0) {
            const std::int64_t start = p->pts;
            EncodedPacket packet;
            packet.data.assign(p->data, p->data + p->size);
            // Times are in units of 100 ns. Each is computed from the absolute pts, so rounding
            // does not add up: at 48000 Hz pts 3072 gives 640000, whereas three truncated
            // durations of 213333 would give 639999.
            packet.ts = start * 10'000'000 / e.sample_rate;
            packet.duration = length * 10'000'000 / e.sample_rate;
            packet.keyframe = true;
            out.push_back(std::move(packet));
        }
        av_packet_unref(e.packet.get());
    }
}

}  // namespace

Status aac_encode(AacEncoder& e, std::span<const float> samples, std::vector<EncodedPacket>& out) {
    if (samples.empty()) return {};
    // Drops an odd last value, so that left and right cannot swap in later calls.
    const std::size_t n = samples.size() & ~std::size_t{1};
    e.pending.reserve(e.pending.size() + n);
    // Rounds every sample to a 16-bit step before encoding: 1.0 becomes 32767 / 32768.
    for (std::size_t i = 0; i < n; ++i) e.pending.push_back(static_cast<float>(aac_sample_to_s16(samples[i])) / 32768.0f);
    e.frames_sent += n / 2;

    const auto codec_frame = static_cast<std::size_t>(e.codec->frame_size);
    std::size_t at = 0;
    // A codec frame takes two floats per sample position. With a frame size of 1024, 9600 waiting
    // floats make four frames (8192 floats) and leave 1408 for the next call.
    while (e.pending.size() - at >= 2 * codec_frame) {
        // The codec may still hold a reference to the buffer sent last. This call may swap in a
        // new one, so the plane pointers are fetched after it.
        if (int rc = av_frame_make_writable(e.frame.get()); rc < 0) return std::unexpected(platform::av_error_text(rc));
        auto* left = reinterpret_cast<float*>(e.frame->data[0]);
        auto* right = reinterpret_cast<float*>(e.frame->data[1]);
        for (std::size_t f = 0; f < codec_frame; ++f) {
            // The codec takes planar floats, one plane per channel, so the interleaved pairs are
            // split.
            left[f] = e.pending[at + 2 * f];
            right[f] = e.pending[at + 2 * f + 1];
        }
        at += 2 * codec_frame;
        e.frame->pts = e.next_pts;
        e.next_pts += static_cast<std::int64_t>(codec_frame);
        if (int rc = avcodec_send_frame(e.codec.get(), e.frame.get()); rc < 0)
            return std::unexpected(platform::av_error_text(rc));
        // Emptying the codec after each frame keeps it ready to accept the next one.
        if (auto ok = drain_packets(e, out); !ok) return ok;
    }
    e.pending.erase(e.pending.begin(), e.pending.begin() + static_cast<std::ptrdiff_t>(at));
    return {};
}

// Returns how many frames of silence belong before a block. If the last block ended at 4800 and
// this one starts at 5280, the gap is 480. The first block never has a gap, and neither does one
// that starts early or overlaps.
std::uint64_t GapFiller::before(std::uint64_t position, std::uint64_t frames) {
    std::uint64_t gap = 0;
    if (started_ && position > expected_) {
        // Limits one fill to ten seconds, which bounds the memory it takes. expected_ still
        // follows the real position, so the part cut off is not made up later.
        gap = std::min<std::uint64_t>(position - expected_, std::uint64_t{rate_} * 10);
        total_ += gap;
    }
    started_ = true;
    expected_ = position + frames;
    return gap;
}

void aac_thread(AacThreadArgs args, std::stop_token stop_request, const std::function<void()>& ready) {
    const std::size_t tracks = args.three_tracks ? 3 : 1;
    std::vector<AacEncoderPtr> encoders;
    for (std::size_t t = 0; t < tracks; ++t) {
        auto e = aac_encoder_create(args.sample_rate, args.log_path);
        if (!e) {
            recorder_log(args.log_path, fmt::format("Ton aus: {}", e.error()));
            return;
        }
        encoders.push_back(std::move(*e));
    }
    // Reached only when every track has its encoder; a failure above returns without this call.
    if (ready) ready();
    if (args.three_tracks) recorder_log(args.log_path, "Getrennte Tonspuren: 1 Spiel + Mikro, 2 Spiel, 3 Mikrofon");

    std::vector<std::vector<float>> pending(tracks);
    for (auto& p : pending) p.reserve(args.sample_rate / 5 + 4096);
    GapFiller gaps(args.sample_rate);
    std::vector<EncodedPacket> packets;
    AudioBlock block;
    // Either the shared flag or the thread's own stop token ends the loop.
    const auto stopped = [&] { return args.stop->load() || stop_request.stop_requested(); };
    while (!stopped()) {
        // The timeout makes the loop look at the stop signals about every 100 ms even when no
        // sound arrives.
        const RecvStatus got = args.receiver.recv_for(block, 100ms);
        if (got == RecvStatus::disconnected) return;
        if (got == RecvStatus::timeout) continue;
        if (stopped()) return;

        if (const std::uint64_t gap = gaps.before(block.position, block.frames()); gap > 0) {
            // A gap counts stereo frames, hence two floats each. Every track gets the same
            // silence, so they stay aligned.
            for (auto& p : pending) p.insert(p.end(), 2 * gap, 0.0f);
            recorder_log(args.log_path, fmt::format("Ton: Lücke von {} ms mit Stille gefüllt (insgesamt {} ms)",
                                                    gap * 1000 / args.sample_rate, gaps.total() * 1000 / args.sample_rate));
        }
        // The order fixes the track numbers: index 0 is pushed as track 1. With a single track
        // only the mix is read.
        const std::vector<float>* sources[3] = {&block.mix, &block.game, &block.mic};
        for (std::size_t t = 0; t < tracks; ++t) {
            const auto& src = *sources[t];
            // A source without data still has to advance by the length of the mix, or its track
            // would fall behind the others.
            if (src.empty())
                pending[t].insert(pending[t].end(), block.mix.size(), 0.0f);
            else
                pending[t].insert(pending[t].end(), src.begin(), src.end());
        }
        // Counts floats, not frames: at 48000 Hz the limit of 9600 is 4800 stereo frames, or 100
        // ms.
        if (pending[0].size() < args.sample_rate / 5) continue;
        for (std::size_t t = 0; t < tracks; ++t) {
            packets.clear();
            if (auto ok = aac_encode(*encoders[t], pending[t], packets); !ok) {
                recorder_log(args.log_path, fmt::format("AAC-Fehler (Spur {}): {}", t + 1, ok.error()));
                return;
            }
            // Nothing is lost here, since the encoder has copied the samples and keeps an
            // incomplete codec frame itself.
            pending[t].clear();
            (void)args.ring->push_all(static_cast<std::uint8_t>(t + 1), packets);
        }
    }
}

Result<OwnedThread> start_aac_thread(AacThreadArgs args) {
    // Capturing a shared_ptr keeps the lambda copyable even if the arguments are not. Running it
    // moves them out, so it serves for one run only.
    return start_owned_thread("tw-aac", [a = std::make_shared<AacThreadArgs>(std::move(args))](std::stop_token st,
                                                                                              const std::function<void()>& ready) {
        aac_thread(std::move(*a), st, ready);
    });
}

}  // namespace reelvane
