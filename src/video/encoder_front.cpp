// The choice and start of the encoder: the candidates of a ladder row for
// the device, the start of a row, the AMD path, and the walk down the ladder
// past rows whose encoder does not start.

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/log.hpp"
#include "platform/vaapi.hpp"
#include "video/encoder_internal.hpp"

namespace reelvane::video {
namespace detail {

namespace {

// The name goes through a std::string because the codec field is a string_view and libavcodec
// expects a terminated C string. A hit only shows that this libavcodec has the encoder, not that
// the GPU or driver can run it; that comes out when the candidate is opened.
bool libavcodec_has(const Backend& b) { return avcodec_find_encoder_by_name(std::string(b.codec).c_str()) != nullptr; }

}  // namespace

std::vector<const Backend*> h264_candidates(const GpuDevice& gpu, bool cpu, const std::filesystem::path& log_path) {
    std::vector<const Backend*> out;
    if (cpu) {
        if (libavcodec_has(x264_backend())) out.push_back(&x264_backend());
        return out;
    }
    // Stays false without a render node or when the display cannot be opened. That removes only
    // h264_vaapi; the vendor's own encoder remains a candidate.
    bool vaapi = false;
    if (!gpu.render_node.empty()) {
        if (auto display = platform::VaDisplay::open(gpu.render_node)) vaapi = (*display)->encodes_h264();
        else recorder_log(log_path, fmt::format("Encoder-Suche: FEHLER {}", display.error()));
    }
    std::vector<const Backend*> wanted;
    switch (gpu.vendor) {
        case GpuVendor::nvidia: wanted = {&nvenc_backend(), &vaapi_backend()}; break;
        case GpuVendor::intel: wanted = {&qsv_backend(), &vaapi_backend()}; break;
        case GpuVendor::software: break;  // a CPU rasteriser has no encoder of its own
        default: wanted = {&vaapi_backend()}; break;
    }
    // The order of wanted survives the filter, so the vendor's encoder is tried before VA-API. An
    // NVIDIA device whose VA-API offers no H.264 encoding ends up with h264_nvenc alone, or with
    // an empty list if libavcodec lacks that too. The address comparison relies on vaapi_backend()
    // returning the same object each time.
    for (const Backend* b : wanted)
        if ((b != &vaapi_backend() || vaapi) && libavcodec_has(*b)) out.push_back(b);
    return out;
}

namespace {

// The settings of one candidate as libavcodec options.
class OptionSink final : public SettingSink {
public:
    OptionSink(AVCodecContext* ctx, const Backend& b) : ctx_(ctx), b_(b) {}
    // Fails either because the backend has no counterpart for the setting or because libavcodec
    // refuses the option. apply_own_quality logs such an error and goes on, so a refused setting
    // does not by itself stop the start.
    Status set(CodecSetting setting, std::uint64_t value) override {
        auto options = b_.options_for(setting, value);
        if (!options) return std::unexpected(options.error());
        return set_options(ctx_, *options);
    }

private:
    // Borrowed, like the backend below; the sink lives only for one configure call.
    AVCodecContext* ctx_;
    const Backend& b_;
};

Result<std::unique_ptr<VideoEncoder>> open_candidate(const Backend& b, const GpuDevice& gpu, const EncoderParams& params,
                                                     const EncoderProfile& profile, const std::filesystem::path& log_path) {
    recorder_log(log_path, fmt::format("  asynchron: {} · GPU-Bilder: {}", b.hardware, b.takes_gpu_pictures));
    if (!profile.cpu_encoder && !b.hardware) return std::unexpected(std::string("Encoder ist nicht asynchron (kein Hardware-Encoder?)"));
    // For example, h264_nvenc counts as hardware but takes no GPU pictures: it passes the check
    // above, is turned down here on a "direkt GPU" row, and the caller moves on to the next
    // candidate.
    if (!profile.via_system_memory && !b.takes_gpu_pictures) return std::unexpected(std::string("Encoder kann keine GPU-Bilder annehmen"));
    OpenRequest req;
    req.backend = &b;
    req.gpu = &gpu;
    req.params = params;
    req.profile = profile;
    req.kind = VideoEncoderKind::ladder;
    req.log_path = log_path;
    // The lambda holds references to this function's arguments, so it must be run before
    // open_candidate returns and must not be kept for later.
    req.configure = [&](AVCodecContext* ctx) -> Result<std::vector<std::string>> {
        // Nothing is set on the context in this branch; only the descriptive text is returned.
        // With a bitrate of 40 it reads "ohne Einstellungen, Ø 10 Mbit/s".
        if (!profile.own_quality) return std::vector<std::string>{defaults_settings_text(params.bitrate_mbps, profile.low_latency)};
        OptionSink sink(ctx, b);
        const EncoderInputs in{params.fps, params.quality, params.bitrate_mbps, profile};
        return apply_own_quality(sink, in, NativeSwitches::from_env(), [&](const std::string& line) { recorder_log(log_path, line); });
    };
    return open_avcodec_encoder(std::move(req));
}

}  // namespace
}  // namespace detail

// Tries the candidates of one ladder row in order and returns the first that starts. Each failure
// is logged, but only the last one reaches the caller inside the returned error.
Result<std::unique_ptr<VideoEncoder>> open_profile_encoder(const GpuDevice& gpu, const EncoderParams& params, std::size_t row,
                                                           const std::filesystem::path& log_path) {
    // Must come before the table is indexed; open_video_encoder passes its first_row on without
    // checking it.
    if (row >= kEncoderProfiles.size()) return std::unexpected(fmt::format("Encoder-Profil {} gibt es nicht", row));
    if (params.fps == 0) return std::unexpected(std::string("Bildrate 0"));
    const EncoderProfile& profile = kEncoderProfiles[row];
    const auto candidates = detail::h264_candidates(gpu, profile.cpu_encoder, log_path);
    // Kept apart from the failures below: here no encoder was even tried, so there is no cause to
    // report.
    if (candidates.empty()) {
        if (profile.cpu_encoder) return std::unexpected(std::string("libavcodec hat kein libx264"));
        return std::unexpected(fmt::format("Kein Hardware-H.264-Encoder für {} gefunden", gpu.description));
    }
    std::string last_error;
    for (std::size_t n = 0; n < candidates.size(); ++n) {
        const detail::Backend& b = *candidates[n];
        recorder_log(log_path, fmt::format("Encoder-Versuch {}: \"{}\" · Profil: {}", n, b.codec, encoder_profile_text(profile)));
        auto encoder = detail::open_candidate(b, gpu, params, profile, log_path);
        if (encoder) {
            recorder_log(log_path, fmt::format("Encoder bereit: \"{}\" ({}) {}×{} @ {} · {} · liefert Speicher selbst: true", b.codec,
                                               gpu_vendor_name(gpu.vendor), params.width, params.height, params.fps,
                                               (*encoder)->settings_text()));
            return encoder;
        }
        last_error = encoder.error();
        recorder_log(log_path, fmt::format("Encoder \"{}\" geht nicht: {}", b.codec, last_error));
    }
    if (profile.cpu_encoder) return std::unexpected(fmt::format("libx264 ließ sich nicht starten ({})", last_error));
    return std::unexpected(fmt::format("Kein Hardware-Encoder ließ sich starten ({})", last_error));
}

// Setting TW_PROFILE also switches the AMD path off, so that the ladder is used on such a device.
bool amd_path_wanted(const GpuDevice& gpu, bool amd_disabled) {
    return gpu.vendor_id == 0x1002 && !amd_disabled && !env_set("TW_NO_AMF") && !env_set("TW_PROFILE");
}

// amd_disabled is read and written: after one failed AMD start it becomes true, and a caller that
// passes the same flag again goes straight to the ladder.
Result<OpenedEncoder> open_video_encoder(const GpuDevice& gpu, const EncoderParams& params, std::size_t first_row,
                                         bool& amd_disabled, const std::filesystem::path& log_path) {
    if (amd_path_wanted(gpu, amd_disabled)) {
        auto amd = open_amd_encoder(gpu, params, log_path);
        // The AMD path uses no ladder row; first_row is handed back unchanged.
        if (amd) return OpenedEncoder{std::move(*amd), first_row};
        recorder_log(log_path, fmt::format("AMD VA-API nicht nutzbar ({}) – nehme Standard-Encoder", amd.error()));
        amd_disabled = true;
    }
    // The loop has no condition of its own and ends through the returns. The row in the result is
    // the one that started, which can be later than first_row.
    for (std::size_t row = first_row;; ++row) {
        auto encoder = open_profile_encoder(gpu, params, row, log_path);
        if (encoder) return OpenedEncoder{std::move(*encoder), row};
        // Has to precede the log lines, which read the entry at row + 1. It also ends the walk
        // when first_row is already past the table, and the error returned is that of the last row
        // tried.
        if (row + 1 >= kEncoderProfiles.size()) return std::unexpected(encoder.error());
        recorder_log(log_path, fmt::format("Profil {}: {}", row, encoder.error()));
        recorder_log(log_path, fmt::format("Profil {} liefert keine Bilder – versuche Profil {} ({})", row, row + 1,
                                           encoder_profile_text(kEncoderProfiles[row + 1])));
    }
}

}  // namespace reelvane::video
