// libx264, the ladder's last row: the CPU encoder. Quality through crf (which
// libx264 takes again while it runs), no B-frames, no scene-cut keyframes,
// keyframes on request as IDR pictures, the preset by quality versus speed.
//
// Frame threads rather than zerolatency's slice threads: a picture is
// encoded by one thread while the next one starts, so a thread that the busy
// machine holds back delays one picture instead of stopping every slice of
// each. Measured on the recording benchmark (1080p60, llvmpipe machine)
// they cost a quarter less CPU per picture than 15 slice threads. Each frame
// thread holds a picture of its own (about 15 MB at 1080p) and one picture
// of delay, so their number follows the picture rate and stays small; the
// save waits for the pictures in flight (VideoProgress).

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "video/encoder_internal.hpp"

namespace reelvane::video::detail {
namespace {

Result<std::vector<AvOption>> options(CodecSetting setting, std::uint64_t value) {
    const std::string v = std::to_string(value);
    switch (setting) {
        case CodecSetting::rate_control_mode:
            // crf is the quality mode; the bit-rate modes are libx264's ABR
            // (peak-constrained through the VBV, CBR with the VBV at the mean).
            switch (value) {
                case 0: return std::vector<AvOption>{{"crf", "-1"}, {"nal-hrd", "cbr"}};
                case 1:
                case 2: return std::vector<AvOption>{{"crf", "-1"}};
                case kRateControlQuality: return std::vector<AvOption>{};
                default: return std::unexpected(fmt::format("Modus {} gibt es bei libx264 nicht", value));
            }
        case CodecSetting::qp: return std::vector<AvOption>{{"crf", v}};
        case CodecSetting::common_quality: return std::vector<AvOption>{{"crf", std::to_string(qp_scale_of_quality(value))}};
        case CodecSetting::frame_type_qp:
            return std::vector<AvOption>{{"crf", "-1"}, {"qp", std::to_string(value & 0xFFFF)},
                                         {"x264-params", "ipratio=1:pbratio=1"}};
        // One second of VBV buffer: the cap holds over any second.
        case CodecSetting::max_bitrate: return std::vector<AvOption>{{"maxrate", v}, {"bufsize", v}};
        case CodecSetting::quality_vs_speed: return std::vector<AvOption>{{"preset", std::string(x264_preset_for(value))}};
        case CodecSetting::low_latency:
            if (value != 0) return std::vector<AvOption>{{"tune", "zerolatency"}};
            return std::vector<AvOption>{};
        default: break;
    }
    // The mean bit rate counts only in a bit-rate mode: with crf in force libx264 ignores it.
    if (auto common = common_options(setting, value)) return *common;
    return std::unexpected(std::string("unbekannte Einstellung"));
}

std::vector<AvOption> fixed(const EncoderProfile&, const EncoderParams& params) {
    return {{"profile", "high"},
            {"forced-idr", "1"},
            {"sc_threshold", "0"},
            {"tune", "zerolatency"},
            // x264opts, so that x264-params stays free for the settings.
            {"x264opts", "sliced-threads=0"},
            {"threads", std::to_string(x264_frame_threads(params.width, params.height, params.fps))}};
}

}  // namespace

unsigned x264_frame_threads(std::uint32_t width, std::uint32_t height, std::uint32_t fps) {
    constexpr std::uint64_t k1080p60 = 1920ULL * 1080 * 60;
    const std::uint64_t rate = std::uint64_t{width} * height * fps;
    return static_cast<unsigned>(std::clamp<std::uint64_t>((rate + k1080p60 - 1) / k1080p60 + 1, 2, 4));
}

const Backend& x264_backend() {
    static const Backend b{"libx264", false, false, true, false, &options, &fixed, "crf"};
    return b;
}

}  // namespace reelvane::video::detail
