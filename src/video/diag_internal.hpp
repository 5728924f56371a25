#pragma once
// The AMD section's encoder settings and the run of one of them, shared with
// the tests (which run the same loop on libx264 where no AMD device exists).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "video/convert.hpp"
#include "video/encoder_internal.hpp"
#include "video/gpu.hpp"

namespace reelvane::video::detail {

struct VariantProperty {
    std::string name;               // "Usage", "QPI", "BPicturesPattern" …
    std::vector<AvOption> options;  // what it becomes on the libavcodec encoder
    bool supported = true;          // false: the encoder has nothing for it
};

struct EncoderVariant {
    std::string label;      // "H.264 · Transcoding · CQP"
    std::string component;  // libavcodec's encoder name ("h264_vaapi")
    bool vaapi_frames = true;  // takes VA-API surfaces (uploads the converted pictures)
    std::vector<VariantProperty> properties;
};

// The six settings of the AMD section, in their order.
std::vector<EncoderVariant> amd_variants();

inline constexpr std::uint32_t kVariantWidth = 1920;
inline constexpr std::uint32_t kVariantHeight = 1080;
inline constexpr std::uint32_t kVariantFrames = 120;

// Runs one setting: "· Test {} ({})", its property and init lines, 120
// converted frames, the drain, and "  ERGEBNIS {}: {}" or "  FEHLER {}: {}".
void run_encoder_variant(const EncoderVariant& variant, const GpuDevice& gpu, GpuConverter& converter,
                         const CapturedFrame& picture, const std::filesystem::path& log_path);

// "{}/{} eingegeben, {} Pakete, {} MB ({} Mbit/s bei {} FPS), Keyframes {}, {} Bilder/s, Drain {} · {}".
struct VariantSummary {
    std::uint32_t accepted = 0;
    std::uint32_t tried = 0;
    std::uint64_t packets = 0;
    std::uint64_t bytes = 0;
    std::uint64_t keyframes = 0;
    double seconds = 0;         // from the first input to the end of the drain
    std::string drain;          // "EOF" or what the drain ended with
    bool has_first = false;
    std::uint32_t first_after = 0;  // inputs accepted when the first packet came
    std::uint64_t first_bytes = 0;
    std::vector<std::uint8_t> first_head;  // the first packet's first bytes (up to 8)
};
std::string variant_summary_text(const VariantSummary& s);

}  // namespace reelvane::video::detail
