// h264_qsv: Intel's Quick Sync encoder. It gets its pictures through memory
// (libavcodec uploads them into its own session), so the "direkt GPU" rows
// refuse it; those rows take h264_vaapi on Intel devices.

#include <fmt/format.h>

#include "video/encoder_internal.hpp"

namespace reelvane::video::detail {
namespace {

// FF_QP2LAMBDA: libavcodec gives QPs in lambda units.
constexpr std::uint64_t kLambdaPerQp = 118;

Result<std::vector<AvOption>> options(CodecSetting setting, std::uint64_t value) {
    switch (setting) {
        case CodecSetting::rate_control_mode:
            switch (value) {
                case 0:
                case 1:
                case 2: return std::vector<AvOption>{};  // from the rates: maxrate = b is CBR, otherwise VBR
                case kRateControlQuality: return std::vector<AvOption>{{"flags", "+qscale"}};
                default: return std::unexpected(fmt::format("Modus {} gibt es bei Quick Sync nicht", value));
            }
        // Constant QP is global_quality in lambda units with the qscale flag.
        case CodecSetting::qp:
        case CodecSetting::frame_type_qp: {
            auto options = same_qp_for_every_picture_type();
            options.push_back({"flags", "+qscale"});
            options.push_back({"global_quality", std::to_string((value & 0xFFFF) * kLambdaPerQp)});
            return options;
        }
        // Without the qscale flag global_quality is the ICQ quality (1 … 51).
        case CodecSetting::common_quality:
            return std::vector<AvOption>{{"flags", "-qscale"}, {"global_quality", std::to_string(qp_scale_of_quality(value, 1))}};
        // Quick Sync's target usage: 1 best quality … 7 fastest.
        case CodecSetting::quality_vs_speed:
            return std::vector<AvOption>{{"preset", std::to_string(7 - std::min<std::uint64_t>(value, 100) * 6 / 100)}};
        case CodecSetting::low_latency: return std::vector<AvOption>{{"async_depth", value != 0 ? "1" : "4"}};
        default: break;
    }
    if (auto common = common_options(setting, value)) return *common;
    return std::unexpected(std::string("unbekannte Einstellung"));
}

std::vector<AvOption> fixed(const EncoderProfile&, const EncoderParams&) { return {{"profile", "high"}, {"forced_idr", "1"}}; }

}  // namespace

const Backend& qsv_backend() {
    static const Backend b{"h264_qsv", true, false, false, false, &options, &fixed, ""};
    return b;
}

}  // namespace reelvane::video::detail
