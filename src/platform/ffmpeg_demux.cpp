#include "platform/ffmpeg_demux.hpp"

#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "platform/regular_file.hpp"

namespace reelvane::platform {

namespace fs = std::filesystem;

void media_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

Result<FormatContextPtr> open_media_input(const fs::path& path, StreamInfo info) {
    return open_media_input(path, MediaInputOptions{.info = info});
}

Result<FormatContextPtr> open_media_input(const fs::path& path, const MediaInputOptions& options) {
    media_init_once();
    // FFmpeg's open() and read() of a FIFO or a device block in the kernel,
    // where neither the interrupt callback nor a signal reaches them: the
    // file is checked here, without waiting, to be a regular file. FFmpeg
    // then gets the path itself, whose extension its probing weighs.
    if (auto file = open_regular_file(path, {.max_bytes = UINT64_MAX, .links = Links::follow}); !file)
        return std::unexpected(std::move(file.error().text));
    // "file:" before an absolute path: a name such as "rtmp:x.mp4" or one
    // with a colon in it is then still a file name, never a protocol.
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    const std::string url = "file:" + absolute.string();

    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return std::unexpected(av_error_text(AVERROR(ENOMEM)));
    if (options.stop) {
        raw->interrupt_callback.callback = [](void* stop) -> int {
            return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
        };
        raw->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(options.stop);
    }
    AVDictionary* dict = nullptr;
    av_dict_set(&dict, "protocol_whitelist", "file", 0);
    if (!options.format_whitelist.empty()) av_dict_set(&dict, "format_whitelist", options.format_whitelist.c_str(), 0);
    const int rc = avformat_open_input(&raw, url.c_str(), nullptr, &dict);  // frees raw on failure
    av_dict_free(&dict);
    if (rc < 0) return std::unexpected(av_error_text(rc));
    FormatContextPtr format(raw);
    if (options.info == StreamInfo::probe) {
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

Result<CodecContextPtr> open_stream_decoder(const AVStream& stream, int threads,
                                            const std::function<Status(AVCodecContext&)>& configure) {
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec) return std::unexpected(fmt::format("kein Decoder für {}", avcodec_get_name(stream.codecpar->codec_id)));
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return std::unexpected(av_error_text(AVERROR(ENOMEM)));
    if (const int rc = avcodec_parameters_to_context(ctx.get(), stream.codecpar); rc < 0)
        return std::unexpected(av_error_text(rc));
    ctx->pkt_timebase = stream.time_base;
    ctx->thread_count = threads;
    if (configure) {
        if (auto ok = configure(*ctx); !ok) return std::unexpected(ok.error());
    }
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
