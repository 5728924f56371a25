// libx264, the ladder's last row: the CPU encoder. Quality through crf (which
// libx264 takes again while it runs), no B-frames, no scene-cut keyframes,
// keyframes on request as IDR pictures, the preset by quality versus speed.

#include <cmath>

#include <fmt/format.h>

#include "video/encoder_internal.hpp"

namespace reelvane::video::detail {
namespace {

// Common quality 0 … 100 (higher is better) on crf's 51 … 0.
std::string crf_of_quality(std::uint64_t quality) {
    const std::uint64_t q = std::min<std::uint64_t>(quality, 100);
    return std::to_string((100 - q) * 51 / 100);
}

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
        case CodecSetting::common_quality: return std::vector<AvOption>{{"crf", crf_of_quality(value)}};
        // Counts only in a bit-rate mode: with crf in force libx264 ignores it.
        case CodecSetting::mean_bitrate: return std::vector<AvOption>{{"b", v}};
        case CodecSetting::frame_type_qp:
            return std::vector<AvOption>{{"crf", "-1"}, {"qp", std::to_string(value & 0xFFFF)},
                                         {"x264-params", "ipratio=1:pbratio=1"}};
        case CodecSetting::min_qp: return std::vector<AvOption>{{"qmin", v}};
        case CodecSetting::max_qp: return std::vector<AvOption>{{"qmax", v}};
        case CodecSetting::max_bitrate:
            // One second of VBV buffer: the cap holds over any second.
            return std::vector<AvOption>{{"maxrate", v}, {"bufsize", v}};
        case CodecSetting::gop: return std::vector<AvOption>{{"g", v}};
        case CodecSetting::b_frames: return std::vector<AvOption>{{"bf", v}};
        case CodecSetting::quality_vs_speed: return std::vector<AvOption>{{"preset", std::string(x264_preset_for(value))}};
        case CodecSetting::low_latency:
            if (value != 0) return std::vector<AvOption>{{"tune", "zerolatency"}};
            return std::vector<AvOption>{};
    }
    return std::unexpected(std::string("unbekannte Einstellung"));
}

std::vector<AvOption> fixed(const EncoderProfile&) {
    return {{"profile", "high"}, {"forced-idr", "1"}, {"sc_threshold", "0"}, {"tune", "zerolatency"}};
}

}  // namespace

const Backend& x264_backend() {
    static const Backend b{"libx264", false, false, true, false, &options, &fixed, "crf"};
    return b;
}

}  // namespace reelvane::video::detail
