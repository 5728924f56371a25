// The AMD path: h264_vaapi on an AMD device with the fixed-QP settings of the
// AMD encoder, property by property. What h264_vaapi has no counterpart for
// is listed as not set in the ready line.

#include <fmt/format.h>

#include "base/log.hpp"
#include "platform/vaapi.hpp"
#include "video/encoder_internal.hpp"

namespace reelvane::video::detail {

std::uint64_t amd_qp(std::uint32_t quality, std::optional<std::uint64_t> native_qp) {
    return native_qp.value_or(qp_default(quality));
}

std::vector<AmdProperty> amd_properties(const EncoderParams& p, std::uint64_t qp) {
    const std::string idr = std::to_string(gop_default(p.fps));
    return {
        // VA-API knows no usage presets.
        {"Usage", "0", {}, false},
        {"Profile", "100", {{"profile", "high"}}, true},
        // Size and rate are the codec context's own fields.
        {"FrameSize", fmt::format("{}×{}", p.width, p.height), {}, true},
        {"FrameRate", fmt::format("{}/1", p.fps), {}, true},
        // The best of the driver's quality levels.
        {"QualityPreset", "2", {{"compression_level", "1"}}, true},
        {"RateControlMethod", "0", {{"rc_mode", "CQP"}}, true},
        // I pictures at the P pictures' QP, B pictures 2 above it.
        {"QPI", std::to_string(qp), {{"i_qfactor", "1"}, {"i_qoffset", "0"}}, true},
        {"QPP", std::to_string(qp), {{"qp", std::to_string(qp)}}, true},
        {"QPB", std::to_string(qp + 2), {{"b_qfactor", "1"}, {"b_qoffset", "2"}}, true},
        // Every I picture an IDR picture.
        {"IDRPeriod", idr, {{"g", idr}, {"idr_interval", "0"}}, true},
        // h264_vaapi writes SPS and PPS before every IDR picture, which comes every IDRPeriod.
        {"HeaderInsertionSpacing", idr, {}, true},
        {"BPicturesPattern", "0", {{"bf", "0"}}, true},
        {"LowLatencyInternal", "false", {}, false},
    };
}

std::string amd_ready_line(std::string_view driver, std::uint64_t qp, std::uint32_t fps,
                           const std::vector<std::string>& refused) {
    std::string unset;
    for (std::size_t i = 0; i < refused.size(); ++i) unset += (i == 0 ? "" : ", ") + refused[i];
    return fmt::format("AMD VA-API {} · H.264 High, feste Qualität QP {}, Keyframe alle {} Bilder, direkt GPU{}", driver, qp,
                       gop_default(fps), unset.empty() ? "" : " · nicht gesetzt: " + unset);
}

}  // namespace reelvane::video::detail

namespace reelvane::video {

Result<std::unique_ptr<VideoEncoder>> open_amd_encoder(const GpuDevice& gpu, const EncoderParams& params,
                                                       const std::filesystem::path& log_path) {
    using namespace detail;
    if (gpu.render_node.empty()) return std::unexpected(std::string("VA-API-Gerät: kein DRM-Gerät"));
    auto display = platform::VaDisplay::open(gpu.render_node);
    if (!display) return std::unexpected("VA-API-Kontext: " + display.error());
    if (!(*display)->encodes_h264()) return std::unexpected(std::string("VA-API H.264-Encoder: nicht vorhanden"));
    const std::string driver = (*display)->vendor();

    const std::uint64_t qp = amd_qp(params.quality, NativeSwitches::from_env().qp);
    std::vector<std::string> refused;
    OpenRequest req;
    req.backend = &vaapi_backend();
    req.gpu = &gpu;
    req.params = params;
    req.profile = kEncoderProfiles[1];  // no B-frames, own quality, straight from the GPU
    req.kind = VideoEncoderKind::amd;
    req.log_path = log_path;
    req.configure = [&](AVCodecContext* ctx) -> Result<std::vector<std::string>> {
        for (const auto& prop : amd_properties(params, qp)) {
            if (!prop.supported) {
                refused.push_back(prop.name + ": nicht unterstützt");
                continue;
            }
            if (auto set = set_options(ctx, prop.options); !set) refused.push_back(fmt::format("{}: {}", prop.name, set.error()));
        }
        return std::vector<std::string>{fmt::format("QP {}", qp), fmt::format("Keyframe alle {} Bilder", gop_default(params.fps)),
                                        "keine B-Frames"};
    };
    auto encoder = open_avcodec_encoder(std::move(req));
    if (!encoder) return std::unexpected("VA-API Init: " + encoder.error());
    recorder_log(log_path, amd_ready_line(driver, qp, params.fps, refused));
    return encoder;
}

}  // namespace reelvane::video
