/*
 * Opens the file with stream probing and turns FFmpeg's duration in microseconds into seconds:
 * 2500000 gives 2.5.
 */
#include "media/media_probe.hpp"

#include "platform/ffmpeg_demux.hpp"

namespace reelvane {

std::optional<double> media_duration(const std::filesystem::path& path) {
    auto in = platform::open_media_input(path, platform::StreamInfo::probe);
    if (!in || (*in)->duration == AV_NOPTS_VALUE || (*in)->duration <= 0) return std::nullopt;
    return static_cast<double>((*in)->duration) / AV_TIME_BASE;
}

}  // namespace reelvane
