/*
 * Turns the recording parameters into encoder settings and steers the QP while the encoder runs.
 * The default functions derive values from quality, frame rate and bitrate cap; apply_own_quality
 * offers them, or the values from the environment, to a SettingSink and collects the texts of
 * those accepted. Later decisions read these texts back, as accepted_qp does, so their wording is
 * part of the logic and must change together with the parsers. next_qp works on the state in
 * QpControl and leaves storing the new QP to its caller.
 */
#include "video/encoder_profile.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/numeric.hpp"

namespace reelvane::video {

std::string encoder_profile_text(const EncoderProfile& p) {
    std::string text = fmt::format("{}, {}, {}, {}", p.b_frames ? "B-Frames" : "ohne B-Frames",
                                   p.own_quality ? "eigene Qualität" : "ohne Einstellungen",
                                   p.via_system_memory ? "über Arbeitsspeicher" : "direkt GPU",
                                   p.low_latency ? "Low-Latency" : "normal");
    if (p.cpu_encoder) text += ", CPU (libx264)";
    return text;
}

// The singular matches both "2 B-Frames" and "1 B-Frame" from apply_own_quality, while its "keine
// B-Frames" is excluded.
bool text_says_b_frames(std::string_view text) {
    return text.find("B-Frame") != std::string_view::npos && text.find("keine B-Frames") == std::string_view::npos;
}

// Reverses the scale: 0 gives 100, 23 gives 28 * 100 / 51 = 54, and 50 gives 1. The early return
// keeps the unsigned subtraction from wrapping and the result at 1 or more.
std::uint32_t common_quality_default(std::uint32_t quality) {
    if (quality >= 51) return 1;
    return (51 - quality) * 100 / 51;
}

// Quality 23 gives QP 19, and anything up to 12 gives 8. The test against 4 prevents an unsigned
// wrap.
std::uint64_t qp_default(std::uint32_t quality) { return std::max<std::uint64_t>(quality < 4 ? 0 : quality - 4, 8); }

std::uint64_t mean_bitrate_mbps(std::uint32_t cap_mbps) { return cap_mbps / 3; }

// The division is done in whole Mbit/s, so a cap of 40 gives 13,000,000 with own quality and
// 10,000,000 without.
std::uint64_t expected_bitrate_bps(std::uint32_t cap_mbps, bool own_quality) {
    return std::uint64_t{own_quality ? cap_mbps / 3 : cap_mbps / 4} * 1'000'000;
}

std::uint32_t gop_default(std::uint32_t fps) { return 4 * fps; }

// A higher result favours quality. At 60 fps a hardware row gets 70, which NVENC turns into preset
// p5; at 120 fps it gets 33 and p2.
std::uint32_t quality_vs_speed_default(std::uint32_t fps, bool cpu_encoder) {
    if (cpu_encoder || fps >= 145) return 0;
    if (fps >= 91) return 33;
    return 70;
}

std::string_view x264_preset_for(std::uint64_t qvs) {
    // The fastest preset that still uses the 8×8 transform, so that the
    // stream is High profile as the tags say.
    if (qvs <= 20) return "superfast";
    if (qvs <= 40) return "veryfast";
    if (qvs <= 60) return "faster";
    if (qvs <= 80) return "fast";
    return "medium";
}

NativeSwitches NativeSwitches::from_env() {
    NativeSwitches s;
    // Kept as text, unlike the others: merely being set makes apply_own_quality skip the fixed QP,
    // even if the text is not a number and the default quality is used.
    s.q = env_text("TW_NATIVE_Q");
    s.qp = env_u64("TW_NATIVE_QP");
    s.ftqp = env_u64("TW_NATIVE_FTQP");
    s.minqp = env_u64("TW_NATIVE_MINQP");
    s.maxqp = env_u64("TW_NATIVE_MAXQP");
    s.rc = env_u64("TW_NATIVE_RC");
    s.mean = env_u64("TW_NATIVE_MEAN");
    s.gop = env_u64("TW_NATIVE_GOP");
    s.qvs = env_u64("TW_NATIVE_QVS");
    return s;
}

std::vector<std::string> apply_own_quality(SettingSink& sink, const EncoderInputs& in, const NativeSwitches& sw,
                                           const std::function<void(const std::string&)>& log) {
    std::vector<std::string> texts;
    // A refusal is logged and reported as false, and its text is left out, so the returned list
    // describes only what the sink accepted.
    const auto set = [&](CodecSetting setting, std::uint64_t value, std::string text) {
        auto done = sink.set(setting, value);
        if (!done) {
            log(fmt::format("  {}: nicht unterstützt ({})", text, done.error()));
            return false;
        }
        texts.push_back(std::move(text));
        return true;
    };

    std::uint32_t common_quality = common_quality_default(in.quality);
    if (sw.q) common_quality = parse_u32(*sw.q).value_or(common_quality);
    const bool quality_mode = set(CodecSetting::rate_control_mode, kRateControlQuality, "Qualitäts-Modus");
    const std::uint64_t qp = sw.qp.value_or(qp_default(in.quality));
    bool quality_set = false;
    if (quality_mode) {
        // A fixed QP is preferred; common quality is the second choice when the QP is refused or
        // TW_NATIVE_Q is set.
        if (!sw.q) quality_set = set(CodecSetting::qp, qp, fmt::format("QP {}", qp));
        if (!quality_set) quality_set = set(CodecSetting::common_quality, common_quality, fmt::format("Qualität {}", common_quality));
    }
    // Without quality mode, or with neither quality value accepted, the bitrate has to govern: a
    // cap of 40 gives a mean of 13 Mbit/s.
    if (!quality_mode || !quality_set) {
        set(CodecSetting::rate_control_mode, kRateControlVbrPeak, "VBR mit Obergrenze");
        const std::uint64_t mean = mean_bitrate_mbps(in.cap_mbps);
        set(CodecSetting::mean_bitrate, mean * 1'000'000, fmt::format("Ø {} Mbit/s", mean));
    }
    if (sw.ftqp) {
        // The same QP is packed into three 16-bit fields, so it must stay below 65536 or it spills
        // into the next one.
        const std::uint64_t v = *sw.ftqp;
        set(CodecSetting::frame_type_qp, v + (v << 16) + (v << 32), fmt::format("Bildtyp-QP {}", v));
    }
    if (sw.minqp) set(CodecSetting::min_qp, *sw.minqp, fmt::format("min QP {}", *sw.minqp));
    if (sw.maxqp) set(CodecSetting::max_qp, *sw.maxqp, fmt::format("max QP {}", *sw.maxqp));
    // The overrides for mode and mean come after the defaults above, so that they replace them;
    // both texts then appear in the list.
    if (sw.rc) set(CodecSetting::rate_control_mode, *sw.rc, fmt::format("RC-Modus {}", *sw.rc));
    if (sw.mean) set(CodecSetting::mean_bitrate, *sw.mean * 1'000'000, fmt::format("Ø {} Mbit/s", *sw.mean));
    set(CodecSetting::max_bitrate, std::uint64_t{in.cap_mbps} * 1'000'000, fmt::format("max {} Mbit/s", in.cap_mbps));
    const std::uint64_t gop = sw.gop.value_or(gop_default(in.fps));
    set(CodecSetting::gop, gop, fmt::format("Keyframe alle {} Bilder", gop));
    if (in.profile.b_frames) {
        // One B-frame is tried only when two are refused; if both are, the encoder keeps its own
        // setting.
        if (!set(CodecSetting::b_frames, 2, "2 B-Frames")) set(CodecSetting::b_frames, 1, "1 B-Frame");
    } else {
        set(CodecSetting::b_frames, 0, "keine B-Frames");
    }
    const std::uint64_t qvs = sw.qvs.value_or(quality_vs_speed_default(in.fps, in.profile.cpu_encoder));
    set(CodecSetting::quality_vs_speed, qvs, fmt::format("Qualität vor Tempo {}", qvs));
    set(CodecSetting::low_latency, in.profile.low_latency ? 1 : 0, in.profile.low_latency ? "Low-Latency" : "kein Low-Latency");
    return texts;
}

std::string defaults_settings_text(std::uint32_t cap_mbps, bool low_latency) {
    return fmt::format("ohne Einstellungen, Ø {} Mbit/s{}", cap_mbps / 4, low_latency ? ", Low-Latency" : "");
}

// "QP 19" gives 19. "min QP 18" and "Bildtyp-QP 20" do not start with the prefix, and a number
// with a plus sign is rejected. No value means that no fixed QP was accepted.
std::optional<std::uint64_t> accepted_qp(const std::vector<std::string>& texts) {
    for (const auto& t : texts)
        if (t.starts_with("QP "))
            if (const auto n = parse_u64(std::string_view(t).substr(3)); n && !t.substr(3).starts_with('+')) return n;
    return std::nullopt;
}

std::optional<std::uint64_t> next_qp(QpControl& qp, std::uint64_t measured, std::uint64_t target,
                                     std::chrono::steady_clock::time_point now) {
    using namespace std::chrono_literals;
    if (target == 0) return std::nullopt;
    if (measured > target) {
        // Noted even when the QP is already at its ceiling, so the wait before lowering counts
        // from the last overshoot.
        qp.last_raise = now;
        const double ratio = static_cast<double>(measured) / static_cast<double>(target);
        // Six QP steps are taken per doubling of the rate, limited to 1 to 3 at a time: 1.2 times
        // the target gives 1.58, rounded up to 2, and 1.5 times gives 4, cut to 3.
        const auto step = std::clamp<std::uint64_t>(saturating_cast<std::uint64_t>(std::ceil(6 * std::log2(ratio))), 1, 3);
        // The ceiling is 16 above the base and at most 45: base 19 stops at 35, base 30 at 45.
        const std::uint64_t raised = std::min({qp.current_qp + step, qp.base_qp + 16, std::uint64_t{45}});
        if (raised == qp.current_qp) return std::nullopt;
        return raised;
    }
    // Between 70 and 100 percent of the target nothing changes, which prevents swinging back and
    // forth. Below that the QP falls by one at a time, not under the base, once 1.5 s have passed
    // since the last overshoot and 0.5 s since the last lowering.
    if (measured < target * 35 / 50 && qp.current_qp > qp.base_qp && now - qp.last_raise > 1500ms &&
        now - qp.last_lower > 500ms) {
        qp.last_lower = now;
        return qp.current_qp - 1;
    }
    return std::nullopt;
}

}  // namespace reelvane::video
