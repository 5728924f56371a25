#pragma once
// The H.264 encoder ladder and the values derived from the recording's
// quality, bit-rate cap and frame rate. No encoder is touched here: the
// settings sequence talks to a SettingSink, which a backend implements with
// its libavcodec options.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"

namespace reelvane::video {

struct EncoderProfile {
    bool b_frames = false;           // ask for B-frames
    bool own_quality = false;        // rate control, quality, QP limits, rates, GOP and speed of our own
    bool via_system_memory = false;  // the picture goes to the encoder through memory, not as a GPU surface
    bool low_latency = false;
    bool cpu_encoder = false;        // libx264 instead of a hardware encoder
};

// Tried from row 0 down; row 6 is the software encoder.
inline constexpr std::array<EncoderProfile, 7> kEncoderProfiles = {{
    {true, true, false, false, false},
    {false, true, false, false, false},
    {false, true, false, true, false},
    {false, false, false, true, false},
    {false, true, true, true, false},
    {false, false, true, true, false},
    {false, true, true, true, true},
}};

// "B-Frames, eigene Qualität, direkt GPU, normal" and so on; ", CPU (libx264)" for the software row.
std::string encoder_profile_text(const EncoderProfile& profile);

// The text mentions "B-Frame" and not "keine B-Frames".
bool text_says_b_frames(std::string_view text);

// ---- derived values (q = quality on the QP scale 0–51, r = cap in Mbit/s) ----

std::uint32_t common_quality_default(std::uint32_t quality);  // floor((51 − q) × 100 / 51), 1 from 51 on
std::uint64_t qp_default(std::uint32_t quality);              // max(q − 4, 8)
std::uint64_t mean_bitrate_mbps(std::uint32_t cap_mbps);      // floor(r / 3)
// The bit rate the encoder is told to expect: floor(r / 3) with own quality, floor(r / 4) without (bit/s).
std::uint64_t expected_bitrate_bps(std::uint32_t cap_mbps, bool own_quality);
std::uint32_t gop_default(std::uint32_t fps);                 // 4 × fps
// 70 below 91 fps, 33 up to 144 fps, 0 from 145 fps on or for the CPU encoder.
std::uint32_t quality_vs_speed_default(std::uint32_t fps, bool cpu_encoder);
// libx264's preset for a quality-versus-speed value (0 fastest … 100 best).
std::string_view x264_preset_for(std::uint64_t quality_vs_speed);

// ---- the settings sequence of an encoder with its own quality ----

enum class CodecSetting {
    rate_control_mode,  // 0 CBR, 1 peak-constrained VBR, 2 unconstrained VBR, 3 quality, …
    qp,                 // constant QP of P frames (I and B alike unless told otherwise)
    common_quality,     // 0 … 100, higher is better
    mean_bitrate,       // bit/s
    frame_type_qp,      // v + v × 2^16 + v × 2^32: the same QP for I, P and B
    min_qp,
    max_qp,
    max_bitrate,        // bit/s
    gop,                // pictures from one keyframe to the next
    b_frames,           // B-frames between references
    quality_vs_speed,   // 0 … 100
    low_latency,        // 0 or 1
};

inline constexpr std::uint64_t kRateControlVbrPeak = 1;
inline constexpr std::uint64_t kRateControlQuality = 3;

class SettingSink {
public:
    virtual ~SettingSink() = default;
    // Applies one setting, or says why this encoder cannot.
    virtual Status set(CodecSetting setting, std::uint64_t value) = 0;
};

// The TW_NATIVE_* switches as the sequence reads them.
struct NativeSwitches {
    std::optional<std::string> q;  // TW_NATIVE_Q: set is what counts; a bad number gives the default quality
    std::optional<std::uint64_t> qp, ftqp, minqp, maxqp, rc, mean, gop, qvs;
    static NativeSwitches from_env();
};

struct EncoderInputs {
    std::uint32_t fps = 60;
    std::uint32_t quality = 23;
    std::uint32_t cap_mbps = 0;
    EncoderProfile profile;
};

// Runs the settings in their order; a refused one is logged
// "  {}: nicht unterstützt ({})" and skipped. The result is the list of texts
// of the accepted ones.
std::vector<std::string> apply_own_quality(SettingSink& sink, const EncoderInputs& in, const NativeSwitches& sw,
                                           const std::function<void(const std::string&)>& log);

// The settings text of an encoder left to its defaults:
// "ohne Einstellungen, Ø {} Mbit/s" and ", Low-Latency" when asked for.
std::string defaults_settings_text(std::uint32_t cap_mbps, bool low_latency);

// n when a text reads exactly "QP n" (the QP setting was accepted): the
// encoder's QP then follows the bit rate.
std::optional<std::uint64_t> accepted_qp(const std::vector<std::string>& texts);

// ---- adaptive QP ----

struct QpControl {
    std::uint64_t base_qp = 0;
    std::uint64_t current_qp = 0;
    std::chrono::steady_clock::time_point last_raise{};
    std::chrono::steady_clock::time_point last_lower{};
};

// The QP the bit rate asks for (measured and target in the same unit), or
// none when it stays. Updates the raise and lower times; the caller makes
// the new QP current once the encoder took it.
std::optional<std::uint64_t> next_qp(QpControl& qp, std::uint64_t measured, std::uint64_t target,
                                     std::chrono::steady_clock::time_point now);

}  // namespace reelvane::video
