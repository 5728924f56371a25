#pragma once
// Reading media files with FFmpeg: the once-per-process set-up, owners of the
// demuxer, bitstream-filter, resampler and scaler objects, and the one way
// the program opens a media file and its decoders. Files come from users and
// from disk, so only the file protocol is allowed: a crafted file that names
// a network address or another protocol is refused instead of followed.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/errors.hpp"
#include "platform/ffmpeg.hpp"

namespace reelvane::platform {

struct FormatContextClose {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct BsfFree {
    void operator()(AVBSFContext* b) const { av_bsf_free(&b); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextClose>;
using BsfPtr = std::unique_ptr<AVBSFContext, BsfFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;

// Process-wide set-up before the first FFmpeg call of a thread; cheap after
// the first call, safe from any thread. FFmpeg's own messages would go to
// stderr of a desktop program, so only its errors stay.
void media_init_once();

enum class StreamInfo {
    header,  // what the container header says (enough for copying packets)
    probe,   // also read and decode the first packets (formats without a full header)
};

// Opens a local regular file for demuxing (media_init_once included); a
// FIFO, a device or a socket is refused before FFmpeg sees it. The error is
// FFmpeg's text of the failure.
Result<FormatContextPtr> open_media_input(const std::filesystem::path& path, StreamInfo info = StreamInfo::probe);

struct MediaInputOptions {
    StreamInfo info = StreamInfo::probe;
    // FFmpeg's demuxer names that may read the file ("mov,mp4,m4a,3gp,3g2,mj2");
    // empty: any. Probing then never hands a clip to a rarely used demuxer.
    std::string format_whitelist;
    // Once it holds, every FFmpeg read of this input gives up (AVERROR_EXIT),
    // so a thread that is told to stop leaves its read at once. Must outlive
    // the returned context.
    const std::atomic<bool>* stop = nullptr;
};

Result<FormatContextPtr> open_media_input(const std::filesystem::path& path, const MediaInputOptions& options);

// Index of the first stream of that type in index order, or -1.
int first_stream_of(const AVFormatContext& format, AVMediaType type);

// An opened decoder for the stream. threads 0 lets FFmpeg choose.
// `configure` may set up the context before it opens (a hardware device).
Result<CodecContextPtr> open_stream_decoder(const AVStream& stream, int threads = 1,
                                            const std::function<Status(AVCodecContext&)>& configure = {});

// Leaves only that stream to the demuxer; the others are skipped without
// reading their packets where the format allows.
void keep_only_stream(AVFormatContext& format, int stream_index);

inline constexpr AVRational kTicks100ns{1, 10000000};

// A stream time stamp in 100-ns units; AV_NOPTS_VALUE stays as it is.
std::int64_t to_ticks(std::int64_t ts, AVRational time_base);

}  // namespace reelvane::platform
