// h264_nvenc: NVIDIA's hardware encoder. It gets its pictures through memory
// (libavcodec uploads them into its own CUDA context); GL pictures are not
// shared with CUDA here, so the "direkt GPU" rows refuse it.

#include <fmt/format.h>

#include "video/encoder_internal.hpp"

namespace reelvane::video::detail {
namespace {

Result<std::vector<AvOption>> options(CodecSetting setting, std::uint64_t value) {
    switch (setting) {
        case CodecSetting::rate_control_mode:
            switch (value) {
                case 0: return std::vector<AvOption>{{"rc", "cbr"}};
                case 1:
                case 2: return std::vector<AvOption>{{"rc", "vbr"}};
                case kRateControlQuality: return std::vector<AvOption>{{"rc", "constqp"}};
                default: return std::unexpected(fmt::format("Modus {} gibt es bei NVENC nicht", value));
            }
        case CodecSetting::qp: return std::vector<AvOption>{{"qp", std::to_string(value)}};
        // Constant quality is NVENC's VBR with a target quality.
        case CodecSetting::common_quality:
            return std::vector<AvOption>{{"rc", "vbr"}, {"cq", std::to_string(qp_scale_of_quality(value))}};
        case CodecSetting::frame_type_qp: {
            const std::string qp = std::to_string(value & 0xFFFF);
            return std::vector<AvOption>{{"rc", "constqp"}, {"init_qpI", qp}, {"init_qpP", qp}, {"init_qpB", qp}};
        }
        // p1 is the fastest preset, p7 the best.
        case CodecSetting::quality_vs_speed:
            return std::vector<AvOption>{{"preset", fmt::format("p{}", 1 + std::min<std::uint64_t>(value, 100) * 6 / 100)}};
        case CodecSetting::low_latency:
            if (value != 0) return std::vector<AvOption>{{"tune", "ll"}, {"zerolatency", "1"}};
            return std::vector<AvOption>{};
        default: break;
    }
    if (auto common = common_options(setting, value)) return *common;
    return std::unexpected(std::string("unbekannte Einstellung"));
}

std::vector<AvOption> fixed(const EncoderProfile&, const EncoderParams&) { return {{"profile", "high"}, {"forced-idr", "1"}}; }

}  // namespace

const Backend& nvenc_backend() {
    static const Backend b{"h264_nvenc", true, false, false, false, &options, &fixed, ""};
    return b;
}

}  // namespace reelvane::video::detail
