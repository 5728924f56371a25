// h264_nvenc: NVIDIA's hardware encoder. It gets its pictures through memory
// (libavcodec uploads them into its own CUDA context); GL pictures are not
// shared with CUDA here, so the "direkt GPU" rows refuse it.

#include <fmt/format.h>

#include "video/encoder_internal.hpp"

namespace reelvane::video::detail {
namespace {

Result<std::vector<AvOption>> options(CodecSetting setting, std::uint64_t value) {
    const std::string v = std::to_string(value);
    switch (setting) {
        case CodecSetting::rate_control_mode:
            switch (value) {
                case 0: return std::vector<AvOption>{{"rc", "cbr"}};
                case 1:
                case 2: return std::vector<AvOption>{{"rc", "vbr"}};
                case kRateControlQuality: return std::vector<AvOption>{{"rc", "constqp"}};
                default: return std::unexpected(fmt::format("Modus {} gibt es bei NVENC nicht", value));
            }
        case CodecSetting::qp: return std::vector<AvOption>{{"qp", v}};
        // Constant quality is NVENC's VBR with a target quality.
        case CodecSetting::common_quality:
            return std::vector<AvOption>{{"rc", "vbr"}, {"cq", std::to_string((100 - std::min<std::uint64_t>(value, 100)) * 51 / 100)}};
        case CodecSetting::mean_bitrate: return std::vector<AvOption>{{"b", v}};
        case CodecSetting::frame_type_qp:
            return std::vector<AvOption>{{"rc", "constqp"}, {"qp", std::to_string(value & 0xFFFF)}, {"init_qpI", std::to_string(value & 0xFFFF)},
                                         {"init_qpP", std::to_string(value & 0xFFFF)}, {"init_qpB", std::to_string(value & 0xFFFF)}};
        case CodecSetting::min_qp: return std::vector<AvOption>{{"qmin", v}};
        case CodecSetting::max_qp: return std::vector<AvOption>{{"qmax", v}};
        case CodecSetting::max_bitrate: return std::vector<AvOption>{{"maxrate", v}};
        case CodecSetting::gop: return std::vector<AvOption>{{"g", v}};
        case CodecSetting::b_frames: return std::vector<AvOption>{{"bf", v}};
        // p1 is the fastest preset, p7 the best.
        case CodecSetting::quality_vs_speed:
            return std::vector<AvOption>{{"preset", fmt::format("p{}", 1 + std::min<std::uint64_t>(value, 100) * 6 / 100)}};
        case CodecSetting::low_latency:
            if (value != 0) return std::vector<AvOption>{{"tune", "ll"}, {"zerolatency", "1"}};
            return std::vector<AvOption>{};
    }
    return std::unexpected(std::string("unbekannte Einstellung"));
}

std::vector<AvOption> fixed(const EncoderProfile&) { return {{"profile", "high"}, {"forced-idr", "1"}}; }

}  // namespace

const Backend& nvenc_backend() {
    static const Backend b{"h264_nvenc", true, false, false, false, &options, &fixed, ""};
    return b;
}

}  // namespace reelvane::video::detail
