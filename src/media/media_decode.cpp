/*
 * Demuxes one stream of a file, decodes it and hands the result to a callback, either as mono
 * float blocks or as pictures. open_first opens the input and a decoder for the first stream of
 * the wanted type, and run_decoder then drives packets through that decoder until the file ends,
 * an error comes or the callback returns false. A stop by the callback counts as success. The
 * sound path puts a resampler between decoder and callback, and flushes it only after the decoder
 * itself has been drained.
 */
#include "media/media_decode.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <vector>

#include <fmt/format.h>

#include "platform/ffmpeg_demux.hpp"

namespace reelvane {

namespace fs = std::filesystem;
using platform::av_error_text;

namespace {

// Feeds the packets of one stream through its decoder and hands every frame
// to on_frame (false stops). Damaged packets are skipped, as players do.
Status run_decoder(AVFormatContext& in, int stream, AVCodecContext& dec, const std::function<bool(AVFrame&)>& on_frame) {
    // One packet and one frame serve the whole run, so each must be unreferenced before it is
    // filled again.
    platform::PacketPtr pkt(av_packet_alloc());
    platform::FramePtr frame(av_frame_alloc());
    if (!pkt || !frame) return std::unexpected(av_error_text(AVERROR(ENOMEM)));
    // 1: more input wanted, 0: stopped by the callback, <0: error.
    auto receive = [&]() -> int {
        for (;;) {
            // One packet may yield several frames or none, so this loops until the decoder asks
            // for more input or has ended.
            const int rc = avcodec_receive_frame(&dec, frame.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 1;
            if (rc == AVERROR_INVALIDDATA) continue;
            if (rc < 0) return rc;
            const bool more = on_frame(*frame);
            // The frame is only lent to the callback: its buffers are released here, so whatever
            // must outlive the call has to be copied or referenced inside it.
            av_frame_unref(frame.get());
            if (!more) return 0;
        }
    };
    for (;;) {
        const int rc = av_read_frame(&in, pkt.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0) return std::unexpected(fmt::format("Lesen: {}", av_error_text(rc)));
        if (pkt->stream_index != stream) {
            av_packet_unref(pkt.get());
            continue;
        }
        const int sent = avcodec_send_packet(&dec, pkt.get());
        // The decoder keeps its own reference to the data, so the packet can be released before
        // the result is looked at.
        av_packet_unref(pkt.get());
        if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN))
            return std::unexpected(fmt::format("Dekodieren: {}", av_error_text(sent)));
        // Taking out every ready frame after each packet leaves the decoder able to accept the
        // next one.
        const int got = receive();
        if (got < 0) return std::unexpected(fmt::format("Dekodieren: {}", av_error_text(got)));
        if (got == 0) return {};
    }
    // A null packet starts draining: frames the decoder held back, such as pictures waiting for
    // reordering, come out now. Without it the end of the stream would be lost.
    avcodec_send_packet(&dec, nullptr);
    const int got = receive();
    if (got < 0) return std::unexpected(fmt::format("Dekodieren: {}", av_error_text(got)));
    return {};
}

// Keeps the input and the decoder of one of its streams together. Members are destroyed in reverse
// order, so the decoder goes before the input.
struct OpenedStream {
    platform::FormatContextPtr in;
    int index = -1;
    platform::CodecContextPtr dec;
};

// Each failing step returns its own text, and `missing` is the one for a file without a stream of
// this type. `threads` is passed on to the decoder.
Result<OpenedStream> open_first(const fs::path& path, AVMediaType type, int threads, const char* missing) {
    OpenedStream s;
    auto in = platform::open_media_input(path, platform::StreamInfo::probe);
    if (!in) return std::unexpected(fmt::format("Datei öffnen: {}", in.error()));
    s.in = std::move(*in);
    s.index = platform::first_stream_of(*s.in, type);
    if (s.index < 0) return std::unexpected(std::string(missing));
    platform::keep_only_stream(*s.in, s.index);
    auto dec = platform::open_stream_decoder(*s.in->streams[s.index], threads);
    if (!dec) return std::unexpected(fmt::format("Decoder öffnen: {}", dec.error()));
    s.dec = std::move(*dec);
    return s;
}

// Returns a layout the caller must uninit. An unspecified or invalid layout is replaced by the
// default for its channel count, so 2 channels become stereo and a count of 0 is treated as mono.
AVChannelLayout layout_of(const AVFrame& frame) {
    AVChannelLayout l{};
    if (frame.ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && av_channel_layout_check(&frame.ch_layout))
        av_channel_layout_copy(&l, &frame.ch_layout);
    else
        av_channel_layout_default(&l, std::max(1, frame.ch_layout.nb_channels));
    return l;
}

}  // namespace

// Only the first usable frame's timestamp is read. Later block times are counted from the values
// already handed out, so they run on without gaps. `rate` must be positive, since emit divides by
// it.
Status decode_first_audio_mono(const fs::path& path, int rate, const MonoBlockFn& on_block) {
    auto s = open_first(path, AVMEDIA_TYPE_AUDIO, 1, "keine Tonspur in der Datei");
    if (!s) return std::unexpected(s.error());
    const AVRational tb = s->in->streams[s->index]->time_base;

    platform::SwrPtr swr;
    int in_format = -1, in_rate = 0;
    AVChannelLayout in_layout{};
    std::vector<float> out;
    std::int64_t first_time = 0;
    std::uint64_t emitted = 0;
    bool started = false;
    // The frame callback can only answer true or false, and run_decoder takes false as a normal
    // stop. A resampler error is therefore kept here and turned into the result afterwards.
    std::string failure;

    auto emit = [&](int count) -> bool {
        if (count <= 0) return true;
        // Computed from the running total, so rounding does not add up over the blocks. At a rate
        // of 48000, after 24000 values the next block starts 24000 * 10000000 / 48000 = 5000000
        // ticks, or half a second, after first_time.
        const std::int64_t start =
            first_time + static_cast<std::int64_t>(emitted * 10000000ull / static_cast<std::uint64_t>(rate));
        emitted += static_cast<std::uint64_t>(count);
        return on_block(std::span<const float>(out.data(), static_cast<std::size_t>(count)), start);
    };
    // Makes the resampler on the first frame and again whenever sample format, rate or channel
    // layout changes within the stream. Returns false with `failure` set when that does not work.
    auto ensure_resampler = [&](const AVFrame& frame) -> bool {
        AVChannelLayout layout = layout_of(frame);
        const bool same = swr && frame.format == in_format && frame.sample_rate == in_rate &&
                          av_channel_layout_compare(&layout, &in_layout) == 0;
        if (same) {
            av_channel_layout_uninit(&layout);
            return true;
        }
        av_channel_layout_uninit(&in_layout);
        // The plain copy hands the layout's storage to in_layout, so `layout` must not be
        // uninitialised on this path.
        in_layout = layout;
        in_format = frame.format;
        in_rate = frame.sample_rate;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        SwrContext* raw = nullptr;
        int rc = swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, rate, &in_layout, static_cast<AVSampleFormat>(in_format),
                                     in_rate, 0, nullptr);
        // Takes ownership before rc is looked at, so the context is freed on failure too.
        swr.reset(raw);
        if (rc >= 0) rc = swr_init(swr.get());
        if (rc < 0) {
            failure = fmt::format("Tonformat umstellen: {}", av_error_text(rc));
            return false;
        }
        return true;
    };

    auto status = run_decoder(*s->in, s->index, *s->dec, [&](AVFrame& frame) {
        // A frame without a rate or without samples is skipped, and decoding goes on.
        if (frame.sample_rate <= 0 || frame.nb_samples <= 0) return true;
        if (!ensure_resampler(frame)) return false;
        if (!started) {
            started = true;
            const std::int64_t ts = frame.best_effort_timestamp;
            first_time = ts == AV_NOPTS_VALUE ? 0 : platform::to_ticks(ts, tb);
        }
        // The count asked for is an upper bound that includes samples still buffered in the
        // resampler. Only the first `got` values are filled, which is why emit takes the count and
        // not the size of `out`.
        out.resize(static_cast<std::size_t>(swr_get_out_samples(swr.get(), frame.nb_samples)));
        std::uint8_t* dst[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
        const int got = swr_convert(swr.get(), dst, static_cast<int>(out.size()),
                                    const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
        if (got < 0) {
            failure = fmt::format("Tonformat umstellen: {}", av_error_text(got));
            return false;
        }
        if (!emit(got)) {
            failure.clear();
            swr.reset();  // stopped by the caller: nothing more to flush
            return false;
        }
        return true;
    });
    // Released before the returns below, so errors and normal ends both free it.
    av_channel_layout_uninit(&in_layout);
    if (!status) return status;
    if (!failure.empty()) return std::unexpected(failure);
    if (swr) {
        // The resampler may still hold a tail of samples, which a null input brings out. The
        // result of emit no longer matters, as nothing follows.
        out.resize(static_cast<std::size_t>(std::max(0, swr_get_out_samples(swr.get(), 0))));
        if (!out.empty()) {
            std::uint8_t* dst[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
            const int got = swr_convert(swr.get(), dst, static_cast<int>(out.size()), nullptr, 0);
            if (got > 0) emit(got);
        }
    }
    return {};
}

Status decode_first_video(const fs::path& path, const PictureFn& on_picture) {
    // A few threads: a thumbnail decodes up to a second of pictures.
    auto s = open_first(path, AVMEDIA_TYPE_VIDEO, 4, "keine Videospur in der Datei");
    if (!s) return std::unexpected(s.error());
    const AVRational tb = s->in->streams[s->index]->time_base;
    // The picture goes to the callback as decoded, without conversion. best_effort_timestamp is
    // FFmpeg's estimate, so a picture lacking its own timestamp can still get a time.
    return run_decoder(*s->in, s->index, *s->dec, [&](AVFrame& frame) {
        const std::int64_t ts = frame.best_effort_timestamp;
        return on_picture(frame, ts == AV_NOPTS_VALUE ? 0 : platform::to_ticks(ts, tb));
    });
}

}  // namespace reelvane
