#pragma once
// What the encoder files share: the backends of the ladder (one libavcodec
// encoder each, in its own file), the libavcodec encoder that runs any of
// them, and the AMD path's settings.

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "platform/ffmpeg.hpp"
#include "video/encoder.hpp"

namespace reelvane::video::detail {

// One libavcodec option (set with av_opt_set on the codec context and its
// private options).
struct AvOption {
    std::string name;
    std::string value;
    bool operator==(const AvOption&) const = default;
};

Status set_options(AVCodecContext* ctx, const std::vector<AvOption>& options);

// The settings that every libavcodec encoder takes through the codec
// context's own options (mean and maximum bit rate, QP limits, GOP,
// B-frames); none for the others.
std::optional<std::vector<AvOption>> common_options(CodecSetting setting, std::uint64_t value);
// The quant factors and offsets that put I and B pictures at the P pictures' QP.
std::vector<AvOption> same_qp_for_every_picture_type();
// Common quality 0 … 100 (higher is better) on the QP scale 51 … 0, at least `lowest`.
std::uint64_t qp_scale_of_quality(std::uint64_t quality, std::uint64_t lowest = 0);

struct Backend {
    std::string_view codec;       // libavcodec's name of the encoder
    bool hardware = false;        // runs on the GPU (and is asynchronous to us)
    bool takes_gpu_pictures = false;  // reads VA-API surfaces without a copy
    bool runtime_qp = false;      // its quality can change while it runs
    bool vaapi_frames = false;    // takes only VA-API surfaces (uploads what comes through memory)
    // The options of one setting; an error when this encoder has no counterpart.
    Result<std::vector<AvOption>> (*options_for)(CodecSetting setting, std::uint64_t value) = nullptr;
    // Options of every start of this encoder.
    std::vector<AvOption> (*fixed_options)(const EncoderProfile& profile) = nullptr;
    // The option that carries the quality while the encoder runs.
    std::string_view runtime_qp_option;
};

const Backend& x264_backend();
const Backend& vaapi_backend();
const Backend& nvenc_backend();
const Backend& qsv_backend();

// The hardware encoders for the device's vendor in the order they are tried
// (libx264 alone for the CPU row). A failing VA-API look-up is logged
// "Encoder-Suche: FEHLER {}" and leaves h264_vaapi out.
std::vector<const Backend*> h264_candidates(const GpuDevice& gpu, bool cpu, const std::filesystem::path& log_path);

// ---- VA-API pictures (encoder_vaapi.cpp) ----

// Device and frame pool on the device's render node.
Status vaapi_prepare(AVCodecContext* ctx, const GpuDevice& gpu, std::uint32_t width, std::uint32_t height);
// The surface for one converted picture: the picture's own VA-API surface
// mapped without a copy when it has one (its in_use flag is cleared when the
// encoder lets go of it), else an upload of its bytes (in_use cleared at once).
Result<platform::FramePtr> vaapi_input_frame(AVCodecContext* ctx, const ConvertedFrame& frame);

// ---- the AMD path's settings ----

struct AmdProperty {
    std::string name;                 // "QPI", "IDRPeriod", …
    std::string value;                // as the text shows it
    std::vector<AvOption> options;    // what it becomes on h264_vaapi
    bool supported = true;            // false: nothing stands for it there
};
std::vector<AmdProperty> amd_properties(const EncoderParams& params, std::uint64_t qp);
// QP of the AMD path: TW_NATIVE_QP, else max(quality − 4, 8).
std::uint64_t amd_qp(std::uint32_t quality, std::optional<std::uint64_t> native_qp);
// "AMD VA-API {} · H.264 High, feste Qualität QP {}, Keyframe alle {} Bilder, direkt GPU{}".
std::string amd_ready_line(std::string_view driver, std::uint64_t qp, std::uint32_t fps,
                           const std::vector<std::string>& refused);

// ---- statistics lines ----

struct LadderStats {
    std::uint64_t need_input = 0;    // times the encoder asked for more pictures
    std::uint64_t have_output = 0;   // packets it gave
    std::vector<int> other_events;   // distinct other results, at most 8, in order of first appearance
    std::uint64_t submitted = 0;
    std::string last_input_error;
};
std::string ladder_stats_line(const LadderStats& s);
std::string amd_stats_line(std::uint64_t submitted, std::uint64_t packets, std::uint64_t open, std::string_view last_error);

// ---- the libavcodec encoder ----

struct OpenRequest {
    const Backend* backend = nullptr;
    const GpuDevice* gpu = nullptr;
    EncoderParams params;
    EncoderProfile profile;
    VideoEncoderKind kind = VideoEncoderKind::ladder;
    // Applies the settings to the allocated context and returns their texts.
    std::function<Result<std::vector<std::string>>(AVCodecContext*)> configure;
    std::filesystem::path log_path;
};

// Allocates, configures and starts the encoder; the error is "{stage}: {cause}".
Result<std::unique_ptr<VideoEncoder>> open_avcodec_encoder(OpenRequest request);

}  // namespace reelvane::video::detail
