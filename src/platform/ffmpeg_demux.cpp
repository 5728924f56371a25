#include "platform/ffmpeg_demux.hpp"

#include <mutex>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace reelvane::platform {

namespace fs = std::filesystem;

void media_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

Result<FormatContextPtr> open_media_input(const fs::path& path, StreamInfo info) {
    media_init_once();
    // "file:" before an absolute path: a name such as "rtmp:x.mp4" or one
    // with a colon in it is then still a file name, never a protocol.
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    const std::string url = "file:" + absolute.string();

    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    const int rc = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) return std::unexpected(av_error_text(rc));
    FormatContextPtr format(raw);
    if (info == StreamInfo::probe) {
        if (const int found = avformat_find_stream_info(format.get(), nullptr); found < 0)
            return std::unexpected(av_error_text(found));
    }
    return format;
}

int first_stream_of(const AVFormatContext& format, AVMediaType type) {
    for (unsigned i = 0; i < format.nb_streams; ++i)
        if (format.streams[i]->codecpar->codec_type == type) return static_cast<int>(i);
    return -1;
}

Result<CodecContextPtr> open_stream_decoder(const AVStream& stream, int threads) {
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec) return std::unexpected(fmt::format("kein Decoder für {}", avcodec_get_name(stream.codecpar->codec_id)));
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return std::unexpected(av_error_text(AVERROR(ENOMEM)));
    if (const int rc = avcodec_parameters_to_context(ctx.get(), stream.codecpar); rc < 0)
        return std::unexpected(av_error_text(rc));
    ctx->pkt_timebase = stream.time_base;
    ctx->thread_count = threads;
    if (const int rc = avcodec_open2(ctx.get(), codec, nullptr); rc < 0)
        return std::unexpected(fmt::format("{}: {}", codec->name, av_error_text(rc)));
    return ctx;
}

void keep_only_stream(AVFormatContext& format, int stream_index) {
    for (unsigned i = 0; i < format.nb_streams; ++i)
        format.streams[i]->discard = static_cast<int>(i) == stream_index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}

std::int64_t to_ticks(std::int64_t ts, AVRational time_base) {
    if (ts == AV_NOPTS_VALUE) return ts;
    return av_rescale_q(ts, time_base, kTicks100ns);
}

}  // namespace reelvane::platform
