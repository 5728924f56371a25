/*
 * Turns raw device bytes into interleaved stereo float in two steps: samples_to_float scales
 * integer samples to [−1, 1] and copies float ones as they are, then downmix_to_stereo folds each
 * frame into a left and a right value. Both replace the contents of the caller's vector, so its
 * memory can be reused from call to call. No state is kept between calls.
 */
#include "recorder/audio_convert.hpp"

#include <algorithm>
#include <cstring>

namespace reelvane {

std::string_view sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::s16: return "16-Bit";
        case SampleFormat::s32: return "32-Bit";
        case SampleFormat::u16: return "16-Bit vorzeichenlos";
        case SampleFormat::f32: return "32-Bit Float";
    }
    return "?";
}

std::size_t sample_format_bytes(SampleFormat format) {
    return format == SampleFormat::s16 || format == SampleFormat::u16 ? 2 : 4;
}

void samples_to_float(SampleFormat format, std::span<const std::uint8_t> bytes, std::vector<float>& out) {
    const std::size_t width = sample_format_bytes(format);
    // The division drops an incomplete last sample: 10 bytes of s32 give 2 values.
    const std::size_t count = bytes.size() / width;
    out.resize(count);
    const std::uint8_t* p = bytes.data();
    // memcpy per sample: device buffers carry no alignment promise.
    switch (format) {
        case SampleFormat::f32:
            std::memcpy(out.data(), p, count * 4);
            break;
        case SampleFormat::s32:
            for (std::size_t i = 0; i < count; ++i) {
                std::int32_t v;
                std::memcpy(&v, p + 4 * i, 4);
                out[i] = static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0));
            }
            break;
        case SampleFormat::s16:
            for (std::size_t i = 0; i < count; ++i) {
                std::int16_t v;
                std::memcpy(&v, p + 2 * i, 2);
                out[i] = static_cast<float>(v) * (1.0f / 32768.0f);
            }
            break;
        case SampleFormat::u16:
            for (std::size_t i = 0; i < count; ++i) {
                std::uint16_t v;
                std::memcpy(&v, p + 2 * i, 2);
                // Moves the midpoint to zero before scaling: 0 becomes −1.0, 32768 becomes 0.0 and
                // 49152 becomes 0.5.
                out[i] = static_cast<float>(static_cast<int>(v) - 32768) * (1.0f / 32768.0f);
            }
            break;
    }
}

std::pair<float, float> downmix_frame(std::span<const float> frame, std::size_t channels) {
    float s[8] = {};
    const std::size_t n = std::min<std::size_t>(channels, 8);
    for (std::size_t i = 0; i < n && i < frame.size(); ++i) s[i] = frame[i];
    const float g = kDownmixGain;
    // The channel count picks the fold. With six channels index 3, the LFE, is left out, and a
    // frame of 0.5 everywhere gives 0.5 + 2 × 0.707 × 0.5 ≈ 1.207 on each side. Seven channels
    // take the default row too, where s[7] is still 0.
    switch (n) {
        case 0: return {0.0f, 0.0f};
        case 1: return {s[0], s[0]};
        case 2: return {s[0], s[1]};
        case 3: return {s[0] + g * s[2], s[1] + g * s[2]};
        case 4: return {s[0] + g * s[2], s[1] + g * s[3]};
        case 5: return {s[0] + g * s[2] + g * s[3], s[1] + g * s[2] + g * s[4]};
        case 6: return {s[0] + g * s[2] + g * s[4], s[1] + g * s[2] + g * s[5]};
        default: return {s[0] + g * s[2] + g * s[4] + g * s[6], s[1] + g * s[2] + g * s[5] + g * s[7]};
    }
}

void downmix_to_stereo(std::span<const float> samples, std::size_t channels, std::vector<float>& out) {
    out.clear();
    // Without this check the next line would divide by zero.
    if (channels == 0) return;
    const std::size_t frames = samples.size() / channels;
    out.reserve(2 * frames);
    for (std::size_t f = 0; f < frames; ++f) {
        const auto [l, r] = downmix_frame(samples.subspan(f * channels, channels), channels);
        out.push_back(l);
        out.push_back(r);
    }
}

}  // namespace reelvane
